/*
 * Wires the application together and runs its window until it closes. Requests from the page are
 * checked, parsed and sent to one of two dispatchers; replies and hub events travel back through a
 * single mutex-guarded channel that can be detached from the window. Page files come from the
 * embedded asset table. Worker threads use objects that live on the stack of run, so declaration
 * order there is the shutdown order: whatever is declared later is destroyed, and its threads
 * joined, first.
 */
#include "host/app.hpp"

#include <filesystem>
#include <iostream>
#include <mutex>

#include "host/assets.hpp"
#include "host/bridge.hpp"
#include "host/commands.hpp"
#include "host/config.hpp"
#include "host/facilities.hpp"
#include "host/page_policy.hpp"
#include "platform/credentials.hpp"
#include "platform/system.hpp"
#if VANTOR_WITH_RADIO
#include "platform/audio.hpp"
#include "radio/model/downloader.hpp"
#include "radio/service.hpp"
#endif

namespace vantor::app {

namespace {

// The page side of the bridge as background threads see it: replies and events
// reach the shell while it exists and are dropped after the window has gone.
class PageChannel {
public:
    // Takes the same lock as send, so detaching with null waits for a send in progress. Once it
    // returns, no thread is still using the old shell through this channel.
    void attach(platform::Shell* shell) {
        std::lock_guard lock(m_mutex);
        m_shell = shell;
    }
    void send(std::string text) {
        std::lock_guard lock(m_mutex);
        // The lock is held across the call so that the shell cannot be detached between the check
        // and its use.
        if (m_shell) m_shell->send_to_page(std::move(text));
    }

private:
    std::mutex m_mutex;
    platform::Shell* m_shell = nullptr;
};

// Answers nothing for a URL the page policy does not map, for a path the table cannot resolve and
// for a file that fails to unpack; only the last is logged, as it points to a damaged or
// unsupported asset.
std::optional<platform::ServedFile> serve(std::string_view url) {
    const auto path = page_policy::served_path(url);
    if (!path) return std::nullopt;
    const assets::Asset* a = assets::embedded().resolve(*path);
    if (!a) return std::nullopt;
    auto body = assets::decompress(*a);
    if (!body) {
        std::cerr << "[vantor] " << body.error() << "\n";
        return std::nullopt;
    }
    platform::ServedFile file{std::move(*body), std::string(a->mime), {}};
    // A prefix test, because the type may carry a charset after it, as in "text/html;
    // charset=utf-8". Other kinds of file go out without the policy header.
    if (file.mime.starts_with("text/html")) {
        file.headers.emplace_back("Content-Security-Policy", std::string(page_policy::content_security_policy()));
    }
    return file;
}

mv::Detector system_mv_detector() {
    const mv::Seams seams{
        .run_capture = platform::run_capture,
        .is_regular_file = platform::is_regular_file,
        .get_env = platform::get_env,
        .process_names = platform::process_names,
        .spawn_detached = platform::spawn_detached,
    };
    // Every system other than Windows gets the Linux flavour.
    return {seams, platform::current_os() == platform::Os::windows ? mv::Flavour::windows : mv::Flavour::linux};
}

}  // namespace

std::optional<std::filesystem::path> data_dir() {
    return platform::user_data_dir(config::app_id);
}

void ensure_model_folder() {
    auto dir = data_dir();
    if (!dir) return;
    std::error_code ec;
    std::filesystem::create_directories(*dir / "whisper", ec);
}

// Answers the shell's own exit code, or 1 when the shell reports an error. Many callbacks below
// capture locals by reference, which holds because run_app returns before any of those locals is
// destroyed.
int run(const Options& options) {
    PageChannel page;
    bridge::Dispatcher commands;
    bridge::Dispatcher host_ops;
    bridge::EventHub events;
    const auto credentials = platform::open_system_credentials(config::app_id, config::product_name);
    // Declared after the channel, the dispatchers and the store: their threads
    // are joined first.
    facilities::HttpFetcher fetcher;
    // A single worker, so credential tasks do not overlap one another.
    facilities::WorkerPool credential_worker(1);
    commands::register_mv_commands(commands, system_mv_detector());
#if VANTOR_WITH_RADIO
    const radio::Emit emit = [&events](std::string_view event, const bridge::Json& payload) {
        events.emit(event, payload);
    };
    // Closing the window joins the radio threads (at most one recognition) before
    // the event hub they report to goes away.
    // The radio and voice questions share a loaded model when they use the same one.
    radio::SharedModels models(options.load_model.value_or(radio::load_whisper_model));
    // Both states below load through this one wrapper, which is what lets them share models. It
    // refers to the local cache, so the cache has to be declared before them.
    const radio::LoadModel load_model = [&models](const std::filesystem::path& p) { return models.load(p); };
    radio::RadioState radio_state(
        {.data_dir = data_dir, .load_model = load_model, .audio = &platform::system_audio(), .emit = emit});
    radio::VoiceState voice_state(
        {.data_dir = data_dir, .load_model = load_model, .audio = &platform::system_audio(), .emit = emit});
    radio::model::Downloader downloads(
        data_dir,
        options.model_source.value_or(radio::model::Source{.base_url = std::string(config::model_repository)}), emit);
    // One thread per model of the catalog: every download may run at once.
    facilities::WorkerPool background(3);  // last: downloads still running are joined first

    // The commands see only a way to post a task, not the pool itself. The pool is captured by
    // reference, so posting is valid only while run is active.
    commands::register_radio_commands(
        commands, radio_state, downloads,
        [&background](std::function<void(std::stop_token)> task) { background.post(std::move(task)); });
    commands::register_voice_commands(commands, voice_state);
#else
    commands::register_radio_unavailable(commands);
#endif
    // Forwards hub events to the page as encoded text. The number returned is kept to end the
    // subscription after the window closes.
    const int event_sink = events.subscribe([&page](std::string_view event, const bridge::Json& payload) {
        page.send(bridge::encode_event(event, payload));
    });

    platform::AppSpec spec;
    spec.app_id = config::app_id;
    spec.scheme = config::app_scheme;
    spec.start_url = std::string(config::app_origin) + options.start_path;
    spec.data_dir = data_dir();
    spec.window = {.title = std::string(config::main_window.title),
                   .width = config::main_window.width,
                   .height = config::main_window.height,
                   .min_width = config::main_window.min_width,
                   .min_height = config::main_window.min_height};
    spec.single_instance = options.single_instance;
    spec.echo_console = options.echo_console;
    spec.serve = serve;
    spec.bridge_script = bridge::bridge_script;
    spec.decide_navigation = page_policy::decide_navigation;
    // Host operations are registered here and not with the other commands because they need the
    // shell, which does not exist earlier. The channel is attached first so that replies have
    // somewhere to go. The pointers handed over are borrowed; run keeps ownership.
    spec.on_ready = [&](platform::Shell& shell) {
        page.attach(&shell);
        facilities::register_host_facilities(host_ops, {.shell = &shell,
                                                        .credentials = credentials.get(),
                                                        .fetcher = &fetcher,
                                                        .credential_worker = &credential_worker});
        ensure_model_folder();
    };
    // The hook is set only when the caller gave one, since calling an empty std::function throws.
    if (options.on_first_load) {
        spec.on_first_load = [&](platform::Shell& shell) { options.on_first_load(shell, events); };
    }
    // A message passes three steps: the sender is checked before its text is parsed, a parse
    // failure is answered if an id could be read, and a good request is dispatched by kind. A
    // refused sender gets no reply, only a line in the log.
    spec.on_page_message = [&](const platform::PageMessage& message) {
        if (!page_policy::accepts_message(message)) {
            std::cerr << "[vantor] refused a bridge message from "
                      << (message.main_frame ? message.page_url : "a frame inside " + message.page_url) << "\n";
            return;
        }
        auto req = bridge::parse_request(message.text);
        if (!req) {
            std::cerr << "[vantor] bad bridge message: " << req.error().error << "\n";
            // Every call of our page is answered, even one we cannot take.
            if (!req.error().id.empty())
                page.send(bridge::encode_reply(req.error().id, std::unexpected(req.error().error)));
            return;
        }
        // The reply may be sent later from another thread, when the request is gone, so it carries
        // its own copy of the id. The channel it refers to outlives the worker threads.
        const std::string id = req->id;
        auto reply = [&page, id](bridge::Result r) { page.send(bridge::encode_reply(id, r)); };
        // Both choices are objects of the same type, so this binds to the chosen dispatcher
        // without copying it. Any kind other than invoke goes to the host operations.
        const auto& target = req->kind == bridge::RequestKind::invoke ? commands : host_ops;
        target.dispatch(req->name, req->args, reply);
    };
    // Background threads can still finish work after this point; their replies and events are then
    // dropped by the channel.
    spec.on_shutdown = [&] { page.attach(nullptr); };

    // Blocks for the whole life of the window. The event forwarding ends right after it, before
    // the destructors join the threads that may still emit.
    auto result = platform::run_app(spec);
    events.unsubscribe(event_sink);
    if (!result) {
        std::cerr << "error while running Vantor: " << result.error() << "\n";
        return 1;
    }
    return *result;
}

}  // namespace vantor::app
