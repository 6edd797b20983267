/*
 * Runs the radio as a pair of threads joined by a window channel: capture sends, the worker
 * receives. start() prepares the model, device and threads without the lock, then swaps the new
 * pair in under it; stop() and the destructor take the pair down under the same lock. Status
 * events go out after the lock is released, so a listener that asks for the status does not
 * deadlock.
 */
#include "radio/service.hpp"

#include <system_error>

#include "platform/thread_name.hpp"
#include "radio/capture.hpp"
#include "radio/text.hpp"

namespace vantor::radio {

namespace {

bool valid_utf8(const std::string& s) {
    return to_valid_utf8(s) == s;
}

}  // namespace

nlohmann::ordered_json RadioStatus::to_json() const {
    nlohmann::ordered_json j;
    j["running"] = running;
    j["active_model"] = active_model ? nlohmann::ordered_json(*active_model) : nlohmann::ordered_json(nullptr);
    auto models = nlohmann::ordered_json::array();
    for (const auto& m : installed_models) models.push_back(m.to_json());
    j["installed_models"] = std::move(models);
    return j;
}

RadioState::RadioState(RecognitionDeps deps) : m_deps(std::move(deps)) {}

RadioState::~RadioState() {
    std::lock_guard lock(m_mutex);
    stop_threads_locked();
}

// The flag must be set before the join, or the join would wait on a loop nobody has told to end.
// The slot is emptied first, so a second call finds nothing to do.
void RadioState::stop_and_join(std::optional<Running>& slot) {
    if (!slot) return;
    Running r = std::move(*slot);
    slot.reset();
    r.stop->store(true);
    if (r.thread.joinable()) r.thread.join();
}

// The caller must hold m_mutex. It stays held during the joins, so the threads must not need it to
// finish.
void RadioState::stop_threads_locked() {
    stop_and_join(m_worker);
    stop_and_join(m_capture);
    m_active = nullptr;
}

RadioStatus RadioState::status_locked() const {
    RadioStatus s;
    s.running = m_capture.has_value();
    if (m_active) s.active_model = std::string(m_active->label);
    const auto dir = m_deps.data_dir();
    for (const auto& e : model::catalog) s.installed_models.push_back(model::info(e, dir));
    return s;
}

RadioStatus RadioState::status() const {
    std::lock_guard lock(m_mutex);
    return status_locked();
}

bool RadioState::consistent() const {
    std::lock_guard lock(m_mutex);
    return m_capture.has_value() == m_worker.has_value() && m_capture.has_value() == (m_active != nullptr);
}

RadioStatus RadioState::stop() {
    RadioStatus s;
    {
        std::lock_guard lock(m_mutex);
        stop_threads_locked();
        // Read under the same lock as the stop, so a start on another thread cannot slip in
        // between and show up in this result.
        s = status_locked();
    }
    m_deps.emit("radio:status", s.to_json());
    return s;
}

std::expected<RadioStatus, std::string> RadioState::start(std::string_view label) {
    const model::Entry* entry = model::find(label);
    if (!entry) return std::unexpected("unknown model: " + std::string(label));
    {
        std::lock_guard lock(m_mutex);
        // Asking for the model already in use restarts nothing and sends no event. Comparing
        // addresses works because find() returns pointers into one catalog.
        if (m_capture && m_active == entry) return status_locked();
        // The old pair ends before the new model is checked, so if a later step fails the radio is
        // left idle.
        if (m_capture) stop_threads_locked();
    }

    const auto dir = m_deps.data_dir();
    if (!dir) return std::unexpected(std::string(model::no_data_dir));
    const auto path = model::file_path(*dir, *entry);
    std::error_code ec;
    (void)std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(path, ec)) {
        return std::unexpected("whisper model " + std::string(entry->label) + " not installed (download first)");
    }
    if (!valid_utf8(path.string())) return std::unexpected(std::string("model path is not valid UTF-8"));
    // Loaded without the lock, so status() can answer in the meantime.
    auto speech = m_deps.load_model(path);
    if (!speech) return std::unexpected("loading whisper model: " + speech.error());

    auto channel = make_channel();
    // The capture thread keeps this reference, so the audio system must outlive that thread.
    platform::AudioSystem& audio = *m_deps.audio;
    const auto device = audio.default_device(platform::CaptureSource::output);
    if (!device)
        return std::unexpected(std::string("no default audio output device \u2014 connect headphones or speakers"));
    const auto config = audio.device_config(*device);
    if (!config) return std::unexpected(std::string("reading default output config for loopback"));

    // A fresh flag per run: stopping an older pair cannot stop this one.
    Running capture{std::make_shared<std::atomic<bool>>(false), {}};
    try {
        capture.thread = std::thread(
            [&audio, dev = *device, cfg = *config, tx = std::move(channel.sender), flag = capture.stop]() mutable {
                run_capture(audio, dev, cfg, std::move(tx), std::move(flag));
            });
    } catch (const std::system_error&) {
        return std::unexpected(std::string("spawning loopback thread"));
    }
    platform::name_thread(capture.thread, "vantor-loopback");
    Running worker{std::make_shared<std::atomic<bool>>(false), {}};
    try {
        worker.thread = std::thread([model = std::move(*speech), rx = std::move(channel.receiver), flag = worker.stop,
                                     emit = m_deps.emit, threads = m_deps.recognition_threads]() mutable {
            run_worker(std::move(model), std::move(rx), std::move(flag), std::move(emit), threads);
        });
    } catch (const std::system_error& e) {
        // Capture is already running here, and destroying a joinable std::thread terminates the
        // process, so it has to be stopped and joined before returning.
        std::optional<Running> undo(std::move(capture));
        stop_and_join(undo);
        return std::unexpected(std::string(e.what()));
    }
    platform::name_thread(worker.thread, "vantor-whisper");

    RadioStatus s;
    {
        std::lock_guard lock(m_mutex);
        // Another start may have finished meanwhile: the last one to get here wins.
        stop_and_join(m_capture);
        m_capture = std::move(capture);
        stop_and_join(m_worker);
        m_worker = std::move(worker);
        m_active = entry;
        s = status_locked();
    }
    m_deps.emit("radio:status", s.to_json());
    return s;
}

}  // namespace vantor::radio
