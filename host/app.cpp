#include "host/app.hpp"

#include <filesystem>
#include <iostream>
#include <mutex>

#include "host/assets.hpp"
#include "host/bridge.hpp"
#include "host/commands.hpp"
#include "host/config.hpp"
#include "host/facilities.hpp"
#include "platform/audio.hpp"
#include "platform/credentials.hpp"
#include "platform/system.hpp"
#include "radio/model/downloader.hpp"
#include "radio/service.hpp"

namespace vantor::app {

namespace {

// The page side of the bridge as background threads see it: replies and events
// reach the shell while it exists and are dropped after the window has gone.
class PageChannel {
public:
    void attach(platform::Shell* shell) {
        std::lock_guard lock(m_mutex);
        m_shell = shell;
    }
    void send(std::string text) {
        std::lock_guard lock(m_mutex);
        if (m_shell) m_shell->send_to_page(std::move(text));
    }

private:
    std::mutex m_mutex;
    platform::Shell* m_shell = nullptr;
};

std::optional<platform::ServedFile> serve(std::string_view path) {
    const auto& table = assets::embedded();
    const assets::Asset* a = table.resolve(path);
    if (!a) return std::nullopt;
    auto body = assets::decompress(*a);
    if (!body) {
        std::cerr << "[vantor] " << body.error() << "\n";
        return std::nullopt;
    }
    return platform::ServedFile{std::move(*body), std::string(a->mime)};
}

}  // namespace

void ensure_model_folder() {
    auto dir = platform::user_data_dir();
    if (!dir) return;
    std::error_code ec;
    std::filesystem::create_directories(*dir / "whisper", ec);
}

int run(const Options& options) {
    PageChannel page;
    bridge::Dispatcher commands;
    bridge::Dispatcher host_ops;
    bridge::EventHub events;
    // Declared after the channel and dispatchers: its threads are joined first.
    facilities::HttpFetcher fetcher;
    const radio::Emit emit = [&events](std::string_view event, const bridge::Json& payload) {
        events.emit(event, payload);
    };
    // Closing the window joins the radio threads (at most one recognition) before
    // the event hub they report to goes away.
    radio::RadioState radio_state(
        {.data_dir = platform::user_data_dir, .audio = &platform::system_audio(), .emit = emit});
    radio::model::Downloader downloads(
        platform::user_data_dir,
        options.model_source.value_or(radio::model::Source{.base_url = std::string(config::model_repository)}), emit);
    facilities::Background background;  // last: downloads still running are joined first

    commands::register_mv_commands(commands, mv::Detector(platform::mv_seams(), platform::mv_flavour()));
    commands::register_radio_commands(
        commands, radio_state, downloads,
        [&background](std::function<void(std::stop_token)> task) { background.run(std::move(task)); });
    const int event_sink = events.subscribe([&page](std::string_view event, const bridge::Json& payload) {
        page.send(bridge::encode_event(event, payload));
    });

    platform::AppSpec spec;
    spec.start_path = options.start_path;
    spec.single_instance = options.single_instance;
    spec.serve = serve;
    spec.bridge_script = bridge::bridge_script;
    spec.on_ready = [&](platform::Shell& shell) {
        page.attach(&shell);
        facilities::register_host_facilities(host_ops, {.shell = &shell,
                                                        .credentials = &platform::system_credentials(),
                                                        .fetcher = &fetcher,
                                                        .background = &background});
        ensure_model_folder();
    };
    if (options.on_first_load) {
        spec.on_first_load = [&](platform::Shell& shell) { options.on_first_load(shell, events); };
    }
    spec.on_page_message = [&](std::string_view text) {
        auto req = bridge::parse_request(text);
        if (!req) {
            std::cerr << "[vantor] dropped bridge message: " << req.error() << "\n";
            return;
        }
        const std::string id = req->id;
        auto reply = [&page, id](bridge::Result r) { page.send(bridge::encode_reply(id, r)); };
        const auto& target = req->kind == bridge::RequestKind::invoke ? commands : host_ops;
        target.dispatch(req->name, req->args, reply);
    };
    spec.on_shutdown = [&] { page.attach(nullptr); };

    auto result = platform::run_app(spec);
    events.unsubscribe(event_sink);
    if (!result) {
        std::cerr << "error while running Vantor: " << result.error() << "\n";
        return 1;
    }
    return *result;
}

}  // namespace vantor::app
