/*
 * Binds command names to the detector, radio, downloader and voice objects. The handlers take
 * their arguments from JSON that the dispatcher has already checked, call one method and turn the
 * outcome into JSON or an error text. The radio, downloads and voice objects are captured by
 * reference, so they must outlive the use of these handlers; only a model download leaves the
 * dispatch call, through run_task. A build without the radio can register the same names with a
 * fixed refusal.
 */
#include "host/commands.hpp"

#include <memory>

namespace vantor::commands {

void register_mv_commands(bridge::Dispatcher& commands, mv::Detector detector) {
    // One detector serves the three handlers and lives as long as the last of them.
    auto d = std::make_shared<const mv::Detector>(std::move(detector));
    commands.add_sync("mv_status", {}, [d](const bridge::Json&) -> bridge::Result { return d->status().to_json(); });
    commands.add_sync("mv_launch", {}, [d](const bridge::Json&) -> bridge::Result { return d->launch().to_json(); });
    commands.add_sync("mv_installed", {},
                      [d](const bridge::Json&) -> bridge::Result { return bridge::Json(d->installed()); });
}

#if VANTOR_WITH_RADIO
void register_radio_commands(bridge::Dispatcher& commands, radio::RadioState& radio,
                             radio::model::Downloader& downloads, RunTask run_task) {
    const std::vector<bridge::ArgSpec> label_arg{{"modelLabel", bridge::ArgType::string}};
    commands.add_sync("radio_status", {},
                      [&radio](const bridge::Json&) -> bridge::Result { return radio.status().to_json(); });
    commands.add_sync("radio_start", label_arg, [&radio](const bridge::Json& args) -> bridge::Result {
        auto s = radio.start(args.at("modelLabel").get<std::string>());
        if (!s) return std::unexpected(s.error());
        return s->to_json();
    });
    commands.add_sync("radio_stop", {},
                      [&radio](const bridge::Json&) -> bridge::Result { return radio.stop().to_json(); });
    commands.add_async("radio_download_model", label_arg,
                       [&downloads, run_task](const bridge::Json& args, bridge::Reply reply) {
                           // The label is copied out now because args may be gone once dispatch
                           // returns, while the task can run later. The reply is moved in and
                           // called from the task, after the download ends or fails.
                           run_task([&downloads, label = args.at("modelLabel").get<std::string>(),
                                     reply = std::move(reply)](const std::stop_token& stop) {
                               auto info = downloads.download(label, stop);
                               if (!info) {
                                   reply(std::unexpected(info.error()));
                               } else {
                                   reply(info->to_json());
                               }
                           });
                       });
}

void register_voice_commands(bridge::Dispatcher& commands, radio::VoiceState& voice) {
    commands.add_sync("voice_status", {},
                      [&voice](const bridge::Json&) -> bridge::Result { return voice.status().to_json(); });
    commands.add_sync(
        "voice_start", {{"modelLabel", bridge::ArgType::string}, {"continuous", bridge::ArgType::boolean}},
        [&voice](const bridge::Json& args) -> bridge::Result {
            auto s = voice.start(args.at("modelLabel").get<std::string>(), args.at("continuous").get<bool>());
            if (!s) return std::unexpected(s.error());
            return s->to_json();
        });
    commands.add_sync(
        "voice_stop", {{"session", bridge::ArgType::number, false}, {"discard", bridge::ArgType::boolean, false}},
        [&voice](const bridge::Json& args) -> bridge::Result {
            std::optional<std::uint64_t> session;
            if (const auto it = args.find("session"); it != args.end() && !it->is_null()) {
                // The dispatcher lets any number through, so -1 and 2.5 arrive here and are
                // refused; 7 is accepted. A missing or null session leaves the optional empty.
                if (!it->is_number_unsigned()) {
                    return std::unexpected(
                        std::string("invalid args for command voice_stop: session must be a session number"));
                }
                session = it->get<std::uint64_t>();
            }
            const auto discard = args.find("discard");
            // A null discard passes the dispatcher's check, so the type is tested before
            // get<bool>(), which would throw; absent and null both mean false.
            const bool drop = discard != args.end() && discard->is_boolean() && discard->get<bool>();
            return voice.stop(session, drop).to_json();
        });
}

#endif

// Arguments are still checked first, so radio_start without modelLabel gets the missing-key error
// and not this refusal. The download is synchronous here because its answer is ready at once.
void register_radio_unavailable(bridge::Dispatcher& commands) {
    const std::vector<bridge::ArgSpec> label_arg{{"modelLabel", bridge::ArgType::string}};
    const auto unavailable = [](const bridge::Json&) -> bridge::Result {
        return std::unexpected(std::string(radio_unavailable));
    };
    commands.add_sync("radio_status", {}, unavailable);
    commands.add_sync("radio_start", label_arg, unavailable);
    commands.add_sync("radio_stop", {}, unavailable);
    commands.add_sync("radio_download_model", label_arg, unavailable);
    commands.add_sync("voice_status", {}, unavailable);
    commands.add_sync("voice_start",
                      {{"modelLabel", bridge::ArgType::string}, {"continuous", bridge::ArgType::boolean}}, unavailable);
    commands.add_sync("voice_stop", {}, unavailable);
}

}  // namespace vantor::commands
