// The radio service: owns the capture and transcription threads while running,
// and answers start, stop and status. One lock guards the threads and the model
// in use; the invariant is that capture and worker are both present (running)
// or both absent (idle), with the active model set exactly while they are.
//
// Threads: every method from any thread. start and stop block until threads are
// joined (joining the worker can take one window's recognition). The threads
// report only on standard error; they never change the state.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/audio.hpp"
#include "radio/model/catalog.hpp"
#include "radio/speech.hpp"
#include "radio/worker.hpp"

namespace vantor::radio {

struct RadioStatus {
    bool running = false;
    std::optional<std::string> active_model;
    std::vector<model::ModelInfo> installed_models;

    nlohmann::ordered_json to_json() const;
};

class RadioState {
public:
    explicit RadioState(RecognitionDeps deps);
    ~RadioState();  // stops and joins whatever still runs
    RadioState(const RadioState&) = delete;
    RadioState& operator=(const RadioState&) = delete;

    RadioStatus status() const;
    std::expected<RadioStatus, std::string> start(std::string_view label);
    RadioStatus stop();

    // The invariant above, read under the lock; for checks in tests.
    bool consistent() const;

private:
    struct Running {
        std::shared_ptr<std::atomic<bool>> stop;
        std::thread thread;
    };
    // Worker first, so no window is recognised after capture has gone; then capture.
    void stop_threads_locked();
    static void stop_and_join(std::optional<Running>& slot);
    RadioStatus status_locked() const;

    RecognitionDeps m_deps;
    mutable std::mutex m_mutex;
    std::optional<Running> m_capture;
    std::optional<Running> m_worker;
    const model::Entry* m_active = nullptr;
};

}  // namespace vantor::radio
