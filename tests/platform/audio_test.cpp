// Capture end to end: a private PulseAudio (scripts/with-pulse) whose default sink
// is a 48 kHz stereo null sink; sounds are played into it with paplay and recorded
// from its monitor by the real capture thread. The microphone tests add a pipe
// source as the default input and speak into it by writing samples to its pipe.
#include "platform/audio.hpp"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <numbers>
#include <thread>

#include "radio/capture.hpp"
#include "radio/service.hpp"
#include "radio/speech.hpp"
#include "radio/voice.hpp"
#include "radio/worker.hpp"
#include "tests/radio/recogniser_double.hpp"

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

// Runs a command to completion; true when it exited with 0.
bool run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The 16-bit samples of a 16 kHz mono PCM WAV file.
std::vector<std::int16_t> wav_samples(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto data = bytes.find("data");
    if (data == std::string::npos || data + 8 > bytes.size()) return {};
    std::vector<std::int16_t> out((bytes.size() - data - 8) / 2);
    std::memcpy(out.data(), bytes.data() + data + 8, out.size() * 2);
    return out;
}

// A pipe source made the default input: what is written to the pipe is what the
// "microphone" hears, 16-bit mono at 16 kHz. Writing is paced at real time.
class PipeMicrophone {
public:
    explicit PipeMicrophone(const fs::path& dir) : m_fifo(dir / "mic.fifo") {
        m_ok = run({"pactl", "load-module", "module-pipe-source", "source_name=vmic", "file=" + m_fifo.string(),
                    "format=s16le", "rate=16000", "channels=1"}) &&
               run({"pactl", "set-default-source", "vmic"});
        if (m_ok) m_fd = ::open(m_fifo.c_str(), O_WRONLY);
        m_ok = m_ok && m_fd >= 0;
    }
    PipeMicrophone(const PipeMicrophone&) = delete;
    PipeMicrophone& operator=(const PipeMicrophone&) = delete;
    ~PipeMicrophone() {
        if (m_speaker.joinable()) m_speaker.join();
        if (m_fd >= 0) ::close(m_fd);
    }
    bool ok() const { return m_ok; }

    // Speaks `samples` from a thread, 100 ms at a time.
    void say(std::vector<std::int16_t> samples) {
        m_speaker = std::thread([this, samples = std::move(samples)] {
            constexpr std::size_t chunk = 1600;
            auto next = std::chrono::steady_clock::now();
            for (std::size_t i = 0; i < samples.size(); i += chunk) {
                const std::size_t n = std::min(chunk, samples.size() - i);
                if (::write(m_fd, samples.data() + i, n * 2) < 0) return;
                next += std::chrono::milliseconds(100);
                std::this_thread::sleep_until(next);
            }
        });
    }

private:
    fs::path m_fifo;
    int m_fd = -1;
    bool m_ok = false;
    std::thread m_speaker;
};

// Events collected from the services, waited for by name.
class Events {
public:
    Emit emit() {
        return [this](std::string_view e, const nlohmann::ordered_json& p) {
            std::lock_guard lock(m_mutex);
            m_events.emplace_back(std::string(e), p);
            m_changed.notify_all();
        };
    }
    // The first event named `name`, waiting up to `timeout` for it.
    std::optional<nlohmann::ordered_json> wait(std::string_view name, std::chrono::seconds timeout) {
        std::unique_lock lock(m_mutex);
        std::optional<nlohmann::ordered_json> found;
        m_changed.wait_for(lock, timeout, [&] {
            for (const auto& [e, p] : m_events) {
                if (e == name) {
                    found = p;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    std::vector<std::string> names() {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> out;
        for (const auto& e : m_events) out.push_back(e.first);
        return out;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::pair<std::string, nlohmann::ordered_json>> m_events;
};

// The real speech library recognises every window and utterance (and must
// succeed); the words come from a script, since the test model has none to give.
// The radio's windows are five seconds long; anything else is a spoken question.
class RealRecognitionScriptedWords final : public SpeechModel {
public:
    RealRecognitionScriptedWords(std::shared_ptr<SpeechModel> real, std::string radio, std::string question)
        : m_real(std::move(real)), m_log(std::make_shared<Log>()) {
        m_log->radio = std::move(radio);
        m_log->question = std::move(question);
    }
    std::expected<std::unique_ptr<Recogniser>, std::string> new_state() override {
        auto state = m_real->new_state();
        if (!state) return std::unexpected(state.error());
        return std::make_unique<State>(std::move(*state), m_log);
    }
    // Lengths of the utterances recognised, in order, and the failed recognitions.
    std::vector<std::size_t> utterances() const {
        std::lock_guard lock(m_log->mutex);
        return m_log->utterances;
    }
    int failures() const {
        std::lock_guard lock(m_log->mutex);
        return m_log->failures;
    }

private:
    struct Log {
        mutable std::mutex mutex;
        std::string radio;
        std::string question;
        std::vector<std::size_t> utterances;
        int failures = 0;
    };
    class State final : public Recogniser {
    public:
        State(std::unique_ptr<Recogniser> real, std::shared_ptr<Log> log)
            : m_real(std::move(real)), m_log(std::move(log)) {}
        int full(std::span<const float> samples, int threads) override {
            const int rc = m_real->full(samples, threads);
            std::lock_guard lock(m_log->mutex);
            if (rc != 0) ++m_log->failures;
            if (samples.size() == window_samples) {
                m_text = m_log->radio;
            } else {
                m_log->utterances.push_back(samples.size());
                m_text = m_log->utterances.size() == 1 ? m_log->question : "";
            }
            return rc;
        }
        std::vector<Segment> segments() override {
            if (!m_real->segments().empty()) ADD_FAILURE() << "the test model found words";
            return {{m_text, {0.9F}}};
        }

    private:
        std::unique_ptr<Recogniser> m_real;
        std::shared_ptr<Log> m_log;
        std::string m_text;
    };
    std::shared_ptr<SpeechModel> m_real;
    std::shared_ptr<Log> m_log;
};

class Microphone : public Loopback {
protected:
    // A data folder whose tiny.en model is the speech library's test model.
    std::function<std::optional<fs::path>()> data_dir() {
        const auto target = model::file_path(m_dir, *model::find("tiny.en"));
        fs::create_directories(target.parent_path());
        fs::create_symlink(fs::absolute(fixtures / "whisper/for-tests-ggml-tiny.en.bin"), target);
        return [d = m_dir] { return std::optional<fs::path>(d); };
    }
};

TEST_F(Loopback, TheOutputsMonitorIsNeverTakenForAMicrophone) {
    // Without an input device the server makes the sink's monitor the default source.
    EXPECT_FALSE(platform::system_audio().default_device(platform::CaptureSource::microphone));
}

TEST_F(Microphone, ReadsTheDefaultSourcesOwnFormat) {
    PipeMicrophone mic(m_dir);
    ASSERT_TRUE(mic.ok());
    auto& audio = platform::system_audio();
    const auto device = audio.default_device(platform::CaptureSource::microphone);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->name, "vmic");
    EXPECT_EQ(device->source, platform::CaptureSource::microphone);
    const auto config = audio.device_config(*device);
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->format, platform::SampleFormat::i16);
    EXPECT_EQ(config->channels, 1);
    EXPECT_EQ(config->sample_rate, 16000U);
    // The output is still the sink, whatever the default input is.
    EXPECT_EQ(audio.default_device(platform::CaptureSource::output)->name, "vsink");
}

TEST_F(Microphone, SpokenQuestionIsRecognisedWhileTheRadioRuns) {
    const fs::path speech = fixtures / "audio/jfk.wav";
    const fs::path test_model = fixtures / "whisper/for-tests-ggml-tiny.en.bin";
    if (!fs::exists(speech) || !fs::exists(test_model)) GTEST_SKIP() << "shared fixtures absent: " << fixtures;
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "recognition is not checked under ThreadSanitizer";
#endif
    PipeMicrophone mic(m_dir);
    ASSERT_TRUE(mic.ok());
    const auto dir = data_dir();

    // Both services load through one cache, as the app does: one model in memory.
    const std::string jfk =
        "And so my fellow Americans, ask not what your country can do for you, ask what you can do "
        "for your country.";
    int loads = 0;
    std::shared_ptr<RealRecognitionScriptedWords> voice_model;
    SharedModels models([&](const fs::path& p) -> std::expected<std::shared_ptr<SpeechModel>, std::string> {
        ++loads;
        ::testing::internal::CaptureStderr();
        auto real = load_whisper_model(p);
        (void)::testing::internal::GetCapturedStderr();
        if (!real) return real;
        voice_model = std::make_shared<RealRecognitionScriptedWords>(*real, "Box, box.", jfk);
        return voice_model;
    });
    const LoadModel load = [&models](const fs::path& p) { return models.load(p); };
    Events events;
    RadioState radio({.data_dir = dir,
                      .load_model = load,
                      .audio = &platform::system_audio(),
                      .emit = events.emit(),
                      .recognition_threads = 1});
    VoiceState voice({.data_dir = dir,
                      .load_model = load,
                      .audio = &platform::system_audio(),
                      .emit = events.emit(),
                      .recognition_threads = 1});

    ASSERT_TRUE(radio.start("tiny.en"));
    const auto started = voice.start("tiny.en", true);
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(loads, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // both streams are recording

    // The user asks over a second of room silence; the race plays meanwhile.
    std::vector<std::int16_t> said(16000, 0);
    const auto words = wav_samples(speech);
    ASSERT_GT(words.size(), 16000U * 10);
    said.insert(said.end(), words.begin(), words.end());
    said.resize(said.size() + 2 * 16000, 0);
    const fs::path race = m_dir / "race.wav";
    write_tone(race, 48000, 2, 7.0, 0.5);
    Player player(race);
    mic.say(said);

    const auto transcript = events.wait("voice:transcript", std::chrono::seconds(60));
    ASSERT_TRUE(transcript) << "no voice transcript";
    EXPECT_EQ((*transcript)["session"], 1);
    EXPECT_EQ((*transcript)["text"], jfk);
    EXPECT_EQ((*transcript)["final"], true);
    // The radio went on meanwhile: its five-second window of the race was recognised too.
    const auto radio_heard = events.wait("radio:transcript", std::chrono::seconds(30));
    ASSERT_TRUE(radio_heard) << "no radio transcript";
    EXPECT_EQ((*radio_heard)["text"], "Box, box.");

    // Give the speech time to be cut to the end, then stop.
    for (int i = 0; i < 300; ++i) {
        std::size_t total = 0;
        for (const auto n : voice_model->utterances()) total += n;
        if (total >= words.size()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_FALSE(voice.stop(std::nullopt, false).listening);
    const auto closing = events.wait("voice:state", std::chrono::seconds(30));
    ASSERT_TRUE(closing);
    EXPECT_EQ((*closing)["error"], nullptr);
    radio.stop();

    // The speech was cut at its pauses into utterances that together hold all of it.
    EXPECT_EQ(voice_model->failures(), 0);
    const auto heard = voice_model->utterances();
    ASSERT_FALSE(heard.empty());
    std::size_t total = 0;
    for (const auto n : heard) {
        EXPECT_LE(n, voice::max_samples);
        total += n;
    }
    EXPECT_GE(total, words.size() * 9 / 10);
    EXPECT_LE(total, words.size() + heard.size() * 16000);
}

}  // namespace
