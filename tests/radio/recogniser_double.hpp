// A recogniser double for the radio tests: answers scripted segments and result
// codes, records what it was asked, and can hold a recognition until released.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

#include "radio/speech.hpp"

namespace vantor::radio::doubles {

// Shared between a test and its doubles through a shared_ptr; the mutex guards every field. One
// condition variable serves both directions, the test waiting for in_full and full() waiting for
// hold to end, hence notify_all.
struct Script {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<int, std::vector<Segment>>> answers;  // per call: result code, segments
    int calls = 0;
    int last_threads = 0;
    std::size_t last_samples = 0;
    bool hold = false;     // full() waits while this is true
    bool in_full = false;  // a recognition is under way
    bool state_fails = false;
    int states_alive = 0;

    void release() {
        std::lock_guard lock(mutex);
        hold = false;
        changed.notify_all();
    }
    void wait_in_full() {
        std::unique_lock lock(mutex);
        // Set hold before the recognition starts. Without it, full() sets and clears in_full under
        // one lock, and a waiter would never see it true.
        changed.wait(lock, [this] { return in_full; });
    }
};

class DoubleRecogniser final : public Recogniser {
public:
    explicit DoubleRecogniser(std::shared_ptr<Script> s) : m_s(std::move(s)) {
        std::lock_guard lock(m_s->mutex);
        ++m_s->states_alive;
    }
    ~DoubleRecogniser() override {
        std::lock_guard lock(m_s->mutex);
        --m_s->states_alive;
    }
    int full(std::span<const float> samples, int threads) override {
        std::unique_lock lock(m_s->mutex);
        ++m_s->calls;
        m_s->last_threads = threads;
        m_s->last_samples = samples.size();
        m_s->in_full = true;
        m_s->changed.notify_all();
        // Waiting gives up the mutex, so the test can read the counters and call release() during
        // a held recognition.
        m_s->changed.wait(lock, [this] { return !m_s->hold; });
        m_s->in_full = false;
        // An exhausted script is no error: the call succeeds, and clearing m_last keeps the
        // previous answer's segments from being returned again.
        if (m_s->answers.empty()) {
            m_last.clear();
            return 0;
        }
        auto [code, segs] = std::move(m_s->answers.front());
        m_s->answers.pop_front();
        m_last = std::move(segs);
        return code;
    }
    std::vector<Segment> segments() override { return m_last; }

private:
    std::shared_ptr<Script> m_s;
    std::vector<Segment> m_last;
};

class DoubleModel final : public SpeechModel {
public:
    explicit DoubleModel(std::shared_ptr<Script> s) : m_s(std::move(s)) {}
    std::expected<std::unique_ptr<Recogniser>, std::string> new_state() override {
        {
            // The inner block ends the lock before the recogniser is built, because its
            // constructor takes the same non-recursive mutex and would deadlock.
            std::lock_guard lock(m_s->mutex);
            if (m_s->state_fails) return std::unexpected("InitError");
        }
        return std::make_unique<DoubleRecogniser>(m_s);
    }

private:
    std::shared_ptr<Script> m_s;
};

}  // namespace vantor::radio::doubles
