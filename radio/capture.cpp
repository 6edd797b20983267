/*
 * Turns raw capture buffers into fixed-length mono windows and queues them for a consumer.
 * run_capture ties a Windower to a stream, and record keeps that stream running until the stop
 * flag is set. Each buffer is converted to floats, mixed to one channel, resampled and
 * accumulated; full windows go out with a level and timestamps through WindowChannel. The
 * channel's mutex guards its queue and both open flags, but Windower has no lock, so calls into
 * one instance must not overlap.
 */
#include "radio/capture.hpp"

#include <cmath>
#include <cstring>
#include <iostream>
#include <thread>

namespace vantor::radio {

using platform::SampleFormat;

std::uint64_t wall_clock_ms() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    // A clock set before the epoch gives 0; the cast to unsigned would otherwise make a huge time.
    if (since.count() < 0) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

std::string_view format_name(SampleFormat format) {
    switch (format) {
        case SampleFormat::i8: return "I8";
        case SampleFormat::i16: return "I16";
        case SampleFormat::i24: return "I24";
        case SampleFormat::i32: return "I32";
        case SampleFormat::i64: return "I64";
        case SampleFormat::u8: return "U8";
        case SampleFormat::u16: return "U16";
        case SampleFormat::u32: return "U32";
        case SampleFormat::u64: return "U64";
        case SampleFormat::f32: return "F32";
        case SampleFormat::f64: return "F64";
    }
    return "?";
}

// Keep this list in step with the cases in to_float, which returns no samples for other formats.
bool is_supported(SampleFormat format) {
    return format == SampleFormat::i16 || format == SampleFormat::u16 || format == SampleFormat::f32;
}

namespace {

template <typename T>
T load(const std::byte* p) {
    T v;
    std::memcpy(&v, p, sizeof v);  // buffers carry no alignment promise
    return v;
}

}  // namespace

// Scales samples to about -1 to 1 and ignores trailing bytes that do not fill a sample. Signed
// 16-bit divides by 32767, so 32767 gives exactly 1 and -32768 falls slightly below -1.
std::vector<float> to_float(SampleFormat format, std::span<const std::byte> bytes) {
    std::vector<float> out;
    switch (format) {
        case SampleFormat::i16:
            out.reserve(bytes.size() / 2);
            for (std::size_t i = 0; i + 2 <= bytes.size(); i += 2) {
                out.push_back(static_cast<float>(load<std::int16_t>(&bytes[i])) / 32767.0F);
            }
            break;
        case SampleFormat::u16:
            out.reserve(bytes.size() / 2);
            for (std::size_t i = 0; i + 2 <= bytes.size(); i += 2) {
                // Unsigned samples are centred on 32767: 0 becomes -1, 32767 becomes 0 and 65535
                // lands just above 1.
                out.push_back((static_cast<float>(load<std::uint16_t>(&bytes[i])) - 32767.0F) / 32767.0F);
            }
            break;
        case SampleFormat::f32:
            out.resize(bytes.size() / 4);
            if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 4);
            break;
        default: break;
    }
    return out;
}

// Averages each group of channels into one sample, treating zero channels as one. An incomplete
// last group is still divided by the full channel count: stereo input 1, 1, 1 gives 1 and 0.5.
std::vector<float> downmix(std::span<const float> interleaved, unsigned channels) {
    const unsigned ch = channels == 0 ? 1 : channels;
    std::vector<float> mono;
    mono.reserve((interleaved.size() + ch - 1) / ch);
    for (std::size_t i = 0; i < interleaved.size(); i += ch) {
        float sum = 0.0F;
        for (std::size_t j = i; j < i + ch && j < interleaved.size(); ++j) sum += interleaved[j];
        mono.push_back(sum / static_cast<float>(ch));
    }
    return mono;
}

// Resamples by picking the nearest earlier frame, without filtering or interpolation, and appends
// to out. Ratio 1.5 takes frames 0, 1, 3, 4, 6; ratio 0.5 takes 0, 0, 1, 1. The ratio must be
// positive for the position to advance, and the position restarts at 0 on each call.
void pick_frames(std::span<const float> frames, double ratio, std::vector<float>& out) {
    const std::size_t m = frames.size();
    if (m == 0) return;
    double p = 0.0;
    std::size_t k = 0;
    while (k < m) {
        out.push_back(frames[k]);
        p += ratio;
        k = static_cast<std::size_t>(p);
    }
}

float rms(std::span<const float> samples) {
    if (samples.empty()) return 0.0F;
    float sum = 0.0F;
    for (const float s : samples) sum += s * s;
    return std::sqrt(sum / static_cast<float>(samples.size()));
}

// Drops the window once the receiver has closed. The queue has no size limit, so sending never
// waits for a slow consumer.
void WindowChannel::send(AudioWindow window) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_receiver_open) return;
        m_queue.push_back(std::move(window));
    }
    // Notifying after the lock is released lets the woken receiver take the mutex at once.
    m_ready.notify_one();
}

WindowChannel::Recv WindowChannel::receive(AudioWindow& out, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    // The predicate is checked under the lock, so spurious wakeups and windows sent before the
    // wait are both handled.
    const bool ready = m_ready.wait_for(lock, timeout, [this] { return !m_queue.empty() || !m_sender_open; });
    // The queue is checked before the closed state, so windows sent before the sender closed are
    // still delivered.
    if (!m_queue.empty()) {
        out = std::move(m_queue.front());
        m_queue.pop_front();
        return Recv::window;
    }
    return ready ? Recv::closed : Recv::timeout;
}

void WindowChannel::close_sender() {
    {
        std::lock_guard lock(m_mutex);
        m_sender_open = false;
    }
    // The flag is set under the lock first, so a waiting receiver wakes and sees it instead of
    // sleeping out its timeout.
    m_ready.notify_all();
}

// Queued windows are discarded, and later sends are dropped because they check the flag under the
// same mutex.
void WindowChannel::close_receiver() {
    std::lock_guard lock(m_mutex);
    m_receiver_open = false;
    m_queue.clear();
}

std::size_t WindowChannel::queued() const {
    std::lock_guard lock(m_mutex);
    return m_queue.size();
}

Channel make_channel() {
    auto ch = std::make_shared<WindowChannel>();
    return {WindowSender(ch), WindowReceiver(ch)};
}

// The ratio is input frames per output frame, so 48000 Hz into a 16000 Hz model rate would be 3.
// The clock is read here because the first window counts as starting at construction.
Windower::Windower(platform::StreamConfig config, WindowSender sender, Clock clock)
    : m_format(config.format),
      m_channels(config.channels == 0 ? 1 : config.channels),
      m_ratio(static_cast<double>(config.sample_rate) / static_cast<double>(model_rate)),
      m_last_ms(clock()),
      m_sender(std::move(sender)),
      m_clock(clock) {
    m_accumulator.reserve(2 * window_samples);
}

void Windower::on_buffer(std::span<const std::byte> interleaved) {
    // Floats are copied too: the buffer carries no alignment promise.
    on_samples(to_float(m_format, interleaved));
}

// Samples short of a full window stay in the accumulator for the next call, so window boundaries
// need not match buffer boundaries.
void Windower::on_samples(std::span<const float> interleaved) {
    m_mono = downmix(interleaved, m_channels);
    pick_frames(m_mono, m_ratio, m_accumulator);
    while (m_accumulator.size() >= window_samples) {
        AudioWindow w;
        const auto cut = m_accumulator.begin() + static_cast<std::ptrdiff_t>(window_samples);
        w.samples.assign(m_accumulator.begin(), cut);
        m_accumulator.erase(m_accumulator.begin(), cut);
        w.level = rms(w.samples);
        // Each window starts where the previous one ended, which leaves no gaps in the timeline.
        // Times come from the clock when a window is cut, not from the sample count, so a second
        // window cut from the same buffer spans almost no time.
        w.started_at_ms = m_last_ms;
        w.ended_at_ms = m_clock();
        m_last_ms = w.ended_at_ms;
        m_sender.send(std::move(w));
    }
}

// Blocks the calling thread until stop is set. Returns false if the format is unsupported or the
// stream cannot be built or started, and true after a requested stop. A stream error is logged and
// passed on but does not end the wait.
bool record(platform::AudioSystem& audio, const platform::CaptureDevice& device, const platform::StreamConfig& config,
            const platform::DataCallback& on_data, const platform::ErrorCallback& on_error,
            const std::atomic<bool>& stop, std::string_view log_prefix) {
    const std::string prefix(log_prefix);
    if (!is_supported(config.format)) {
        std::cerr << prefix << "unsupported sample format: " << format_name(config.format) << "\n";
        return false;
    }
    // The callback owns copies of the prefix and handler, so it does not depend on the caller's
    // string view.
    auto stream = audio.build_capture(device, config, on_data, [prefix, on_error](const std::string& error) {
        std::cerr << prefix << "audio stream error: " << error << "\n";
        if (on_error) on_error(error);
    });
    if (!stream) {
        std::cerr << prefix << "could not build stream: " << stream.error() << "\n";
        return false;
    }
    if (auto started = (*stream)->start(); !started) {
        std::cerr << prefix << "could not start stream: " << started.error() << "\n";
        return false;
    }
    while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // This resets the stream held inside the result, releasing it before the function reports that
    // it has stopped. The flag is polled, so that can come about 100 ms after the request.
    stream->reset();
    return true;
}

void run_capture(platform::AudioSystem& audio, const platform::CaptureDevice& device,
                 const platform::StreamConfig& config, WindowSender sender, std::shared_ptr<std::atomic<bool>> stop) {
    // Shared with the callback, which the stream may call until it is released.
    auto windower = std::make_shared<Windower>(config, std::move(sender));
    (void)record(
        audio, device, config, [windower](std::span<const std::byte> data) { windower->on_buffer(data); }, {}, *stop,
        "[vantor loopback] ");
}

}  // namespace vantor::radio
