// Loopback capture: the device's audio as consecutive five-second windows of
// 16 kHz mono samples, each with its wall-clock span and loudness, sent over an
// unbounded channel to the transcription worker.
//
// The arithmetic (conversion, downmix, frame picking, window cutting) is pure and
// lives apart from the audio system so it can be checked sample by sample.
//
// Threads: run_capture on the "vantor-loopback" thread; the Windower only on the
// audio system's stream thread; the channel ends from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/audio.hpp"

namespace vantor::radio {

inline constexpr std::uint32_t model_rate = 16000;
inline constexpr std::size_t window_samples = 80000;  // 5 s at 16 kHz

struct AudioWindow {
    std::vector<float> samples;
    std::uint64_t started_at_ms = 0;
    std::uint64_t ended_at_ms = 0;
    float level = 0.0F;
};

// Milliseconds since 1970-01-01 UTC, truncated; a clock before 1970 reads as 0.
std::uint64_t wall_clock_ms();

// "I8", "I16", … "F64".
std::string_view format_name(platform::SampleFormat format);
bool is_supported(platform::SampleFormat format);

// Converts interleaved samples in a supported format to floats (no clamping:
// -32768 lands slightly below -1). Trailing bytes of an incomplete sample are ignored.
std::vector<float> to_float(platform::SampleFormat format, std::span<const std::byte> bytes);

// One mono frame per group of `channels` samples; a last, short group is still
// divided by the full channel count.
std::vector<float> downmix(std::span<const float> interleaved, unsigned channels);

// Appends frames 0, ⌊r⌋, ⌊2r⌋, … below frames.size() to `out`. The position starts
// at 0 for every buffer, so the first frame of every buffer is always taken.
void pick_frames(std::span<const float> frames, double ratio, std::vector<float>& out);

// Root mean square, summed in single precision in order.
float rms(std::span<const float> samples);

// An unbounded queue of windows with one sending and one receiving end. The
// receiver learns that the sender is gone once the queue is empty; a sender whose
// receiver is gone drops windows.
class WindowChannel {
public:
    enum class Recv { window, timeout, closed };

    void send(AudioWindow window);
    // Waits up to `timeout` for a window.
    Recv receive(AudioWindow& out, std::chrono::milliseconds timeout);
    void close_sender();
    void close_receiver();
    std::size_t queued() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<AudioWindow> m_queue;
    bool m_sender_open = true;
    bool m_receiver_open = true;
};

// RAII ends of a channel: dropping an end closes it.
class WindowSender {
public:
    explicit WindowSender(std::shared_ptr<WindowChannel> ch) : m_ch(std::move(ch)) {}
    WindowSender(WindowSender&&) noexcept = default;
    WindowSender& operator=(WindowSender&&) noexcept = default;
    WindowSender(const WindowSender&) = delete;
    WindowSender& operator=(const WindowSender&) = delete;
    ~WindowSender() {
        if (m_ch) m_ch->close_sender();
    }
    void send(AudioWindow w) const {
        if (m_ch) m_ch->send(std::move(w));
    }

private:
    std::shared_ptr<WindowChannel> m_ch;
};

class WindowReceiver {
public:
    explicit WindowReceiver(std::shared_ptr<WindowChannel> ch) : m_ch(std::move(ch)) {}
    WindowReceiver(WindowReceiver&&) noexcept = default;
    WindowReceiver& operator=(WindowReceiver&&) noexcept = default;
    WindowReceiver(const WindowReceiver&) = delete;
    WindowReceiver& operator=(const WindowReceiver&) = delete;
    ~WindowReceiver() {
        if (m_ch) m_ch->close_receiver();
    }
    WindowChannel::Recv receive(AudioWindow& out, std::chrono::milliseconds timeout) const {
        return m_ch->receive(out, timeout);
    }

private:
    std::shared_ptr<WindowChannel> m_ch;
};

struct Channel {
    WindowSender sender;
    WindowReceiver receiver;
};
Channel make_channel();

// The state of the audio data callback: turns delivered buffers into windows.
class Windower {
public:
    using Clock = std::uint64_t (*)();

    Windower(platform::StreamConfig config, WindowSender sender, Clock clock = wall_clock_ms);

    // One delivered buffer of interleaved samples in the device format.
    void on_buffer(std::span<const std::byte> interleaved);
    // The same, for samples already converted to float.
    void on_samples(std::span<const float> interleaved);

    std::size_t pending() const { return m_accumulator.size(); }

private:
    platform::SampleFormat m_format;
    unsigned m_channels;
    double m_ratio;
    std::vector<float> m_accumulator;
    std::vector<float> m_mono;  // reused between buffers
    std::uint64_t m_last_ms;
    WindowSender m_sender;
    Clock m_clock;
};

// Records `device` into `on_data` (called on the stream thread) until `stop` is
// set, polled every 100 ms. Setup failures and stream errors go to standard error
// after `log_prefix`; stream errors also to `on_error` when given. False when the
// stream could not be set up; no callback runs after it returns.
bool record(platform::AudioSystem& audio, const platform::CaptureDevice& device, const platform::StreamConfig& config,
            const platform::DataCallback& on_data, const platform::ErrorCallback& on_error,
            const std::atomic<bool>& stop, std::string_view log_prefix);

// The body of the "vantor-loopback" thread: records `device` until `stop` is set
// (polled every 100 ms) or the stream cannot be set up; problems go to standard
// error. Ending drops the sender.
void run_capture(platform::AudioSystem& audio, const platform::CaptureDevice& device,
                 const platform::StreamConfig& config, WindowSender sender, std::shared_ptr<std::atomic<bool>> stop);

}  // namespace vantor::radio
