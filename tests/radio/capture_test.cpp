/*
 * Checks the path of radio audio from raw device bytes to timed windows. The first tests take the
 * steps one at a time: bytes to floats, channels to mono, frames picked down to 16 kHz, and the
 * level. The Windower tests push buffers in at one end and read windows from the channel at the
 * other, with a clock that is set by hand. The last tests run the capture loop on a thread against
 * a fake audio system, and check that a stop or a failed setup releases the stream and closes the
 * channel.
 */
#include "radio/capture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <thread>

namespace {

using namespace vantor;
using namespace vantor::radio;
using platform::SampleFormat;

// Copies the values in the machine's byte order, as a device buffer would hold them. T is named by
// the caller so that plain literals get the right width.
template <typename T>
std::vector<std::byte> bytes_of(std::initializer_list<T> values) {
    std::vector<std::byte> out(values.size() * sizeof(T));
    std::memcpy(out.data(), std::data(values), out.size());
    return out;
}

TEST(ToFloat, ConvertsEachSupportedFormatWithoutClamping) {
    // Samples are divided by 32767, so full scale upwards is exactly 1 while -32768 lands slightly
    // below -1.
    const auto i16 = to_float(SampleFormat::i16, bytes_of<std::int16_t>({32767, -32768, 0, -16384}));
    ASSERT_EQ(i16.size(), 4U);
    EXPECT_FLOAT_EQ(i16[0], 1.0F);
    EXPECT_FLOAT_EQ(i16[1], -32768.0F / 32767.0F);  // just below -1
    EXPECT_FLOAT_EQ(i16[2], 0.0F);
    EXPECT_FLOAT_EQ(i16[3], -16384.0F / 32767.0F);

    // Unsigned samples have 32767 subtracted first and are then divided by 32767: 0 gives -1, and
    // 65535 gives 32768 / 32767, a little above 1.
    const auto u16 = to_float(SampleFormat::u16, bytes_of<std::uint16_t>({32768, 32767, 0, 65535}));
    ASSERT_EQ(u16.size(), 4U);
    EXPECT_FLOAT_EQ(u16[0], 1.0F / 32767.0F);  // the midpoint is not silence
    EXPECT_FLOAT_EQ(u16[1], 0.0F);
    EXPECT_FLOAT_EQ(u16[2], -1.0F);
    EXPECT_FLOAT_EQ(u16[3], 32768.0F / 32767.0F);

    const auto f32 = to_float(SampleFormat::f32, bytes_of<float>({0.25F, -1.5F}));
    EXPECT_EQ(f32, (std::vector<float>{0.25F, -1.5F}));

    // Three bytes hold one whole sample and a stray byte, which must be dropped and not read past
    // the end.
    auto odd = bytes_of<std::int16_t>({32767});
    odd.push_back(std::byte{0x7F});  // half a sample at the end
    EXPECT_EQ(to_float(SampleFormat::i16, odd).size(), 1U);
}

TEST(Formats, OnlySixteenBitAndFloatAreSupported) {
    const struct {
        SampleFormat f;
        const char* name;
        bool supported;
    } cases[] = {
        {SampleFormat::i8, "I8", false},   {SampleFormat::i16, "I16", true},  {SampleFormat::i24, "I24", false},
        {SampleFormat::i32, "I32", false}, {SampleFormat::i64, "I64", false}, {SampleFormat::u8, "U8", false},
        {SampleFormat::u16, "U16", true},  {SampleFormat::u32, "U32", false}, {SampleFormat::u64, "U64", false},
        {SampleFormat::f32, "F32", true},  {SampleFormat::f64, "F64", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_name(c.f), c.name);
        EXPECT_EQ(is_supported(c.f), c.supported) << c.name;
    }
}

TEST(Downmix, AveragesEachGroupAndDividesAShortLastGroupByTheFullCount) {
    EXPECT_EQ(downmix(std::vector<float>{1, 0, 0.5F, 0.5F, -1, -0.5F}, 2), (std::vector<float>{0.5F, 0.5F, -0.75F}));
    // The last group has one sample but is still divided by three: 1.5 / 3 = 0.5.
    EXPECT_EQ(downmix(std::vector<float>{0.75F, 0.75F, 0.75F, 1.5F}, 3), (std::vector<float>{0.75F, 0.5F}));
    EXPECT_EQ(downmix(std::vector<float>{0.25F, 0.5F}, 0), (std::vector<float>{0.25F, 0.5F}));  // 0 counts as 1
}

TEST(PickFrames, TakesWholePartsOfMultiplesOfTheRatio) {
    std::vector<float> frames(441);
    // Each frame holds its own index, so the output shows directly which frames were picked.
    for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<float>(i);

    std::vector<float> out;
    // The ratio is 2.75625, so the positions 0, 2.76, 5.51, 8.27 and 11.03 give frames 0, 2, 5, 8
    // and 11. The last of the 160 is 159 * 2.75625 = 438.24, frame 438. Samples are appended to
    // out, hence the clear() between cases.
    pick_frames(frames, 44100.0 / 16000.0, out);
    ASSERT_EQ(out.size(), 160U);
    EXPECT_EQ((std::vector<float>(out.begin(), out.begin() + 5)), (std::vector<float>{0, 2, 5, 8, 11}));
    EXPECT_EQ(out.back(), 438.0F);

    out.clear();
    pick_frames(std::span(frames).first(9), 3.0, out);  // 48 kHz
    EXPECT_EQ(out, (std::vector<float>{0, 3, 6}));

    out.clear();
    pick_frames(std::span(frames).first(3), 0.5, out);  // 8 kHz: every frame twice
    EXPECT_EQ(out, (std::vector<float>{0, 0, 1, 1, 2, 2}));

    // The position restarts with each buffer: two 2-frame buffers at ratio 3 give two samples.
    out.clear();
    pick_frames(std::span(frames).first(2), 3.0, out);
    // A position carried over from the first buffer would pick frame 3 here instead of frame 2.
    pick_frames(std::span(frames).subspan(2, 2), 3.0, out);
    EXPECT_EQ(out, (std::vector<float>{0, 2}));
}

TEST(Rms, RootMeanSquare) {
    // The squares add up to 25; divided by four samples that is 6.25, whose root is 2.5.
    EXPECT_FLOAT_EQ(rms(std::vector<float>{3, -4, 0, 0}), 2.5F);
    EXPECT_EQ(rms(std::vector<float>{}), 0.0F);
}

// The time that fake_clock reports. Set it before building a Windower when the start of the first
// window matters.
std::uint64_t g_now = 0;
std::uint64_t fake_clock() {
    return g_now;
}

// Interleaved stereo with the same value in both channels, so the downmix leaves it unchanged. 480
// frames make 960 samples, or 1920 bytes.
std::vector<std::byte> stereo_i16(std::size_t frames, std::int16_t value) {
    std::vector<std::int16_t> s(frames * 2, value);
    std::vector<std::byte> out(s.size() * 2);
    std::memcpy(out.data(), s.data(), out.size());
    return out;
}

TEST(Windower, CutsFiveSecondWindowsWithConsecutiveTimes) {
    auto [tx, rx] = make_channel();
    g_now = 1'000;
    Windower w({SampleFormat::i16, 2, 48000}, std::move(tx), fake_clock);

    // 48 kHz stereo in 10 ms buffers (480 frames → 160 samples each): 500 buffers per window.
    for (int i = 0; i < 1100; ++i) {
        // The clock moves before the buffer is handed over, so it shows the end of that buffer:
        // the 500th arrives at 1000 + 500 * 10 = 6000.
        g_now = 1'000 + static_cast<std::uint64_t>(i + 1) * 10;
        // The first window is loud and the second silent, so a sample that ended up in the wrong
        // window would show in the levels.
        w.on_buffer(stereo_i16(480, i < 500 ? 16384 : 0));
    }
    AudioWindow a;
    AudioWindow b;
    AudioWindow none;
    ASSERT_EQ(rx.receive(a, std::chrono::milliseconds(0)), WindowChannel::Recv::window);
    ASSERT_EQ(rx.receive(b, std::chrono::milliseconds(0)), WindowChannel::Recv::window);
    // The result is timeout and not closed, because the Windower still holds the sender.
    EXPECT_EQ(rx.receive(none, std::chrono::milliseconds(0)), WindowChannel::Recv::timeout);

    EXPECT_EQ(a.samples.size(), window_samples);
    EXPECT_EQ(a.started_at_ms, 1'000U);  // the first window starts when capture started
    EXPECT_EQ(a.ended_at_ms, 6'000U);
    EXPECT_NEAR(a.level, 16384.0 / 32767.0, 1e-4);
    EXPECT_EQ(b.started_at_ms, a.ended_at_ms);
    EXPECT_EQ(b.ended_at_ms, 11'000U);
    EXPECT_EQ(b.level, 0.0F);
    EXPECT_EQ(w.pending(), 100U * 160U);  // the rest waits for the next window
}

TEST(Windower, UnsignedSilenceIsNotZero) {
    auto [tx, rx] = make_channel();
    Windower w({SampleFormat::u16, 1, 16000}, std::move(tx), fake_clock);
    // At 16 kHz mono nothing is merged or skipped, so this one buffer fills exactly one window.
    std::vector<std::uint16_t> mid(window_samples, 32768);
    std::vector<std::byte> bytes(mid.size() * 2);
    std::memcpy(bytes.data(), mid.data(), bytes.size());
    w.on_buffer(bytes);
    AudioWindow out;
    ASSERT_EQ(rx.receive(out, std::chrono::milliseconds(0)), WindowChannel::Recv::window);
    EXPECT_FLOAT_EQ(out.samples[0], 1.0F / 32767.0F);
    EXPECT_NEAR(out.level, 1.0 / 32767.0, 1e-8);
}

TEST(WindowChannel, DeliversQueuedWindowsBeforeReportingTheSenderGone) {
    auto [tx, rx] = make_channel();
    // The window is queued first; the sender is then moved into a block and destroyed at its end,
    // before the first receive.
    tx.send(AudioWindow{{0.5F}, 1, 2, 0.5F});
    { WindowSender gone = std::move(tx); }
    AudioWindow w;
    EXPECT_EQ(rx.receive(w, std::chrono::milliseconds(10)), WindowChannel::Recv::window);
    EXPECT_EQ(w.started_at_ms, 1U);
    EXPECT_EQ(rx.receive(w, std::chrono::milliseconds(10)), WindowChannel::Recv::closed);
}

TEST(WindowChannel, WaitsUpToTheTimeoutAndDropsWindowsNobodyReceives) {
    auto ch = std::make_shared<WindowChannel>();
    AudioWindow w;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(ch->receive(w, std::chrono::milliseconds(50)), WindowChannel::Recv::timeout);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(50));
    // Once the receiver is closed, send must discard the window, or the queue would grow with
    // nobody to empty it.
    ch->close_receiver();
    ch->send(AudioWindow{});
    EXPECT_EQ(ch->queued(), 0U);
}

// An audio system whose stream calls back from its own thread.
class FakeAudio final : public platform::AudioSystem {
public:
    // When set, build_capture fails with this text and no stream is created.
    std::optional<std::string> build_error;
    std::optional<std::string> start_error;
    // Atomic because streams are built and destroyed on the capture thread while the test reads
    // the count on its own.
    std::atomic<int> streams_alive{0};
    std::vector<std::byte> buffer = stereo_i16(480, 1000);

    std::optional<platform::CaptureDevice> default_device(platform::CaptureSource) override {
        return platform::CaptureDevice{"fake"};
    }
    std::expected<platform::StreamConfig, std::string> device_config(const platform::CaptureDevice&) override {
        return platform::StreamConfig{SampleFormat::i16, 2, 48000};
    }
    std::expected<std::unique_ptr<platform::CaptureStream>, std::string> build_capture(
        const platform::CaptureDevice&, const platform::StreamConfig&, platform::DataCallback on_data,
        platform::ErrorCallback on_error) override {
        if (build_error) return std::unexpected(*build_error);
        return std::make_unique<Stream>(*this, std::move(on_data), std::move(on_error));
    }

private:
    class Stream final : public platform::CaptureStream {
    public:
        Stream(FakeAudio& audio, platform::DataCallback d, platform::ErrorCallback e)
            : m_audio(audio), m_data(std::move(d)), m_error(std::move(e)) {
            ++m_audio.streams_alive;
        }
        ~Stream() override {
            // A stream that never started has no thread to join. Otherwise the thread is joined
            // before the count drops, so no callback can run once the stream counts as gone.
            if (m_thread.joinable()) {
                m_thread.request_stop();
                m_thread.join();
            }
            --m_audio.streams_alive;
        }
        std::expected<void, std::string> start() override {
            if (m_audio.start_error) return std::unexpected(*m_audio.start_error);
            m_thread = std::jthread([this](const std::stop_token& st) {
                // One error is reported before the first data, so windows that still arrive prove
                // that an error does not end the capture.
                m_error("device unplugged");
                while (!st.stop_requested()) {
                    m_data(m_audio.buffer);  // 48 kHz stereo, far faster than real time
                    // A window takes 500 of these buffers, so it needs at least 500 * 0.2 ms = 100
                    // ms.
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            });
            return {};
        }

    private:
        FakeAudio& m_audio;
        platform::DataCallback m_data;
        platform::ErrorCallback m_error;
        std::jthread m_thread;
    };
};

struct CaptureRun {
    std::string log;
    std::vector<AudioWindow> windows;
    bool closed = false;
};

// Runs the capture thread body until `stop_after` windows arrived (or 30 s passed: a loaded machine under a sanitizer
// is slow, a healthy run is far quicker).
CaptureRun run_briefly(FakeAudio& audio, platform::StreamConfig config, std::size_t stop_after) {
    auto [tx, rx] = make_channel();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    CaptureRun r;
    // Capturing starts before the thread does and ends after the join, so the log holds whatever
    // the thread wrote.
    testing::internal::CaptureStderr();
    std::thread t([&audio, config, tx = std::move(tx), stop]() mutable {
        run_capture(audio, {"fake"}, config, std::move(tx), stop);
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (r.windows.size() < stop_after && std::chrono::steady_clock::now() < until) {
        AudioWindow w;
        const auto got = rx.receive(w, std::chrono::milliseconds(50));
        if (got == WindowChannel::Recv::window) r.windows.push_back(std::move(w));
        // A failed setup closes the channel, which ends the loop at once instead of after 30 s.
        if (got == WindowChannel::Recv::closed) break;
    }
    stop->store(true);
    t.join();
    r.log = testing::internal::GetCapturedStderr();
    // After the join nothing more can be sent. The windows still queued are taken out first, since
    // the channel reports closed only when it is empty.
    AudioWindow w;
    while (rx.receive(w, std::chrono::milliseconds(0)) == WindowChannel::Recv::window) r.windows.push_back(w);
    r.closed = rx.receive(w, std::chrono::milliseconds(0)) == WindowChannel::Recv::closed;
    return r;
}

TEST(RunCapture, SendsWindowsUntilStoppedThenReleasesTheStreamAndTheSender) {
    FakeAudio audio;
    const auto r = run_briefly(audio, {SampleFormat::i16, 2, 48000}, 2);
    ASSERT_GE(r.windows.size(), 2U);
    EXPECT_EQ(r.windows[1].started_at_ms, r.windows[0].ended_at_ms);
    EXPECT_NEAR(r.windows[0].level, 1000.0 / 32767.0, 1e-4);
    // The whole log is compared, so the stream error must be its single line.
    EXPECT_EQ(r.log, "[vantor loopback] audio stream error: device unplugged\n");
    EXPECT_EQ(audio.streams_alive.load(), 0);
    EXPECT_TRUE(r.closed);
}

TEST(RunCapture, SetupFailuresLogOneLineAndEnd) {
    struct Case {
        const char* what;
        SampleFormat format;
        std::optional<std::string> build_error;
        std::optional<std::string> start_error;
        const char* log;
    } cases[] = {
        {"24-bit device", SampleFormat::i24, {}, {}, "[vantor loopback] unsupported sample format: I24\n"},
        {"64-bit float device", SampleFormat::f64, {}, {}, "[vantor loopback] unsupported sample format: F64\n"},
        {"build",
         SampleFormat::f32,
         "no such source",
         {},
         "[vantor loopback] could not build stream: no such source\n"},
        {"start", SampleFormat::f32, {}, "busy", "[vantor loopback] could not start stream: busy\n"},
    };
    // The last two cases use a supported format to get past the format check. In the "start" case
    // a stream has already been built, so the count of zero shows that it is destroyed again.
    for (const auto& c : cases) {
        FakeAudio audio;
        audio.build_error = c.build_error;
        audio.start_error = c.start_error;
        const auto r = run_briefly(audio, {c.format, 2, 48000}, 1);
        EXPECT_EQ(r.log, c.log) << c.what;
        EXPECT_TRUE(r.windows.empty()) << c.what;
        EXPECT_TRUE(r.closed) << c.what;
        EXPECT_EQ(audio.streams_alive.load(), 0) << c.what;
    }
}

}  // namespace
