// Loopback capture end to end: a private PulseAudio (scripts/with-pulse) whose
// default sink is a 48 kHz stereo null sink; sounds are played into it with
// paplay and recorded from its monitor by the real capture thread.
#include "platform/audio.hpp"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <thread>

#include "radio/capture.hpp"
#include "radio/speech.hpp"
#include "radio/worker.hpp"

extern char** environ;

namespace {

using namespace vantor;
using namespace vantor::radio;
namespace fs = std::filesystem;

const fs::path fixtures = fs::path(VANTOR_SOURCE_DIR) / "../shared/fixtures";

bool in_private_pulse() {
    return std::getenv("XDG_RUNTIME_DIR") && fs::exists(fs::path(std::getenv("XDG_RUNTIME_DIR")) / "pulse");
}

// Plays a file into the default sink in the background; waits for it on destruction.
class Player {
public:
    explicit Player(const fs::path& file) {
        const std::string path = file.string();
        std::vector<char*> argv{const_cast<char*>("paplay"), const_cast<char*>(path.c_str()), nullptr};
        EXPECT_EQ(::posix_spawnp(&m_pid, "paplay", nullptr, nullptr, argv.data(), environ), 0);
    }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;
    ~Player() {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }

private:
    pid_t m_pid = 0;
};

// A 16-bit PCM WAV file with a sine of `amplitude` on every channel.
void write_tone(const fs::path& p, std::uint32_t rate, std::uint16_t channels, double seconds, double amplitude) {
    const auto frames = static_cast<std::uint32_t>(rate * seconds);
    const std::uint32_t data_bytes = frames * channels * 2;
    std::ofstream out(p, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + data_bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(channels);
    u32(rate);
    u32(rate * channels * 2);
    u16(static_cast<std::uint16_t>(channels * 2));
    u16(16);
    out.write("data", 4);
    u32(data_bytes);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const auto s = static_cast<std::int16_t>(
            std::lround(amplitude * 32767.0 * std::sin(2.0 * std::numbers::pi * 440.0 * i / rate)));
        for (std::uint16_t c = 0; c < channels; ++c) u16(static_cast<std::uint16_t>(s));
    }
}

// Runs the capture thread on the default output until `count` windows arrived.
std::vector<AudioWindow> capture_windows(std::size_t count) {
    auto& audio = platform::system_audio();
    const auto device = audio.default_device(platform::CaptureSource::output);
    EXPECT_TRUE(device);
    if (!device) return {};
    const auto config = audio.device_config(*device);
    EXPECT_TRUE(config) << config.error();
    if (!config) return {};
    auto [tx, rx] = make_channel();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::thread t([&audio, dev = *device, cfg = *config, tx = std::move(tx), stop]() mutable {
        run_capture(audio, dev, cfg, std::move(tx), stop);
    });
    std::vector<AudioWindow> windows;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8 * count + 5);
    while (windows.size() < count && std::chrono::steady_clock::now() < until) {
        AudioWindow w;
        const auto got = rx.receive(w, std::chrono::milliseconds(200));
        if (got == WindowChannel::Recv::window) windows.push_back(std::move(w));
        if (got == WindowChannel::Recv::closed) break;
    }
    stop->store(true);
    t.join();
    return windows;
}

class Loopback : public ::testing::Test {
protected:
    void SetUp() override {
        if (!in_private_pulse()) GTEST_SKIP() << "needs scripts/with-pulse (a private PulseAudio)";
#if defined(__SANITIZE_THREAD__)
        // libpulse's threaded main loop locks inside the uninstrumented library, which
        // ThreadSanitizer reports as races; the normal and ASan builds run these.
        GTEST_SKIP() << "PulseAudio capture is not checked under ThreadSanitizer";
#endif
        char tmpl[] = "/tmp/vantor-loopback-XXXXXX";
        m_dir = ::mkdtemp(tmpl);
    }
    void TearDown() override {
        std::error_code ec;
        if (!m_dir.empty()) fs::remove_all(m_dir, ec);
    }
    fs::path m_dir;
};

TEST_F(Loopback, ReadsTheDefaultSinksOwnFormat) {
    auto& audio = platform::system_audio();
    const auto device = audio.default_device(platform::CaptureSource::output);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->name, "vsink");
    const auto config = audio.device_config(*device);
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->format, platform::SampleFormat::i16);
    EXPECT_EQ(config->channels, 2);
    EXPECT_EQ(config->sample_rate, 48000U);
    EXPECT_FALSE(audio.device_config({"no-such-sink"}));
}

TEST_F(Loopback, ToneAt48kHzStereoBecomesConsecutiveFiveSecondWindows) {
    const fs::path tone = m_dir / "tone.wav";
    write_tone(tone, 48000, 2, 12.0, 0.5);
    Player player(tone);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the tone fills every window
    const auto windows = capture_windows(2);
    ASSERT_EQ(windows.size(), 2U);
    for (const auto& w : windows) {
        EXPECT_EQ(w.samples.size(), window_samples);
        EXPECT_NEAR(w.level, 0.5 / std::numbers::sqrt2, 0.01);  // a sine's RMS
        EXPECT_GT(w.ended_at_ms, w.started_at_ms);
    }
    EXPECT_EQ(windows[1].started_at_ms, windows[0].ended_at_ms);
    // Buffers arrive in bursts, so one window's span wobbles, two together much less.
    EXPECT_NEAR(static_cast<double>(windows[1].ended_at_ms - windows[0].started_at_ms), 10'000.0, 2'500.0);
}

TEST_F(Loopback, SilenceStaysBelowTheGate) {
    const auto windows = capture_windows(1);
    ASSERT_EQ(windows.size(), 1U);
    EXPECT_EQ(windows[0].samples.size(), window_samples);
    EXPECT_LT(windows[0].level, silence_gate);
}

TEST_F(Loopback, SpeechIsCapturedAndRecognisedByTheRealLibrary) {
    const fs::path speech = fixtures / "audio/jfk.wav";
    const fs::path model = fixtures / "whisper/for-tests-ggml-tiny.en.bin";
    if (!fs::exists(speech) || !fs::exists(model)) GTEST_SKIP() << "shared fixtures absent: " << fixtures;
#if defined(__SANITIZE_THREAD__)
    // The library's OpenMP threads synchronise where ThreadSanitizer cannot see.
    GTEST_SKIP() << "recognition is not checked under ThreadSanitizer";
#endif
    Player player(speech);
    const auto windows = capture_windows(2);
    ASSERT_EQ(windows.size(), 2U);
    EXPECT_GT(windows[0].level, silence_gate);
    EXPECT_GT(windows[1].level, silence_gate);
    EXPECT_EQ(windows[1].started_at_ms, windows[0].ended_at_ms);

    ::testing::internal::CaptureStderr();
    auto loaded = load_whisper_model(model);
    (void)::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(loaded) << loaded.error();
    auto state = (*loaded)->new_state();
    ASSERT_TRUE(state);
    for (const auto& w : windows) {
        const auto result = process_window(**state, w, 2);
        ASSERT_TRUE(result) << result.error();  // full recognition ran and succeeded
        EXPECT_FALSE(*result);                  // the test model has no words to give
    }
}

}  // namespace
