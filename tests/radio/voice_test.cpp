/*
 * Checks voice questions from raw samples up to the events a listener gets. The first half builds
 * signals from sines and zeros, feeds them to an UtteranceCutter through cut(), and compares the
 * windows left in the channel with lengths counted in whole frames. The second half runs a
 * VoiceState on a fake microphone and a scripted recogniser: the stream thread plays samples, the
 * script supplies the text, and the emit callback collects events under a mutex. A script must be
 * filled before start(), because the session's threads read it from then on. The last test covers
 * how loaded models are shared.
 */
#include "radio/voice.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <fstream>
#include <numbers>

#include "tests/radio/recogniser_double.hpp"

namespace {

using namespace vantor;
using namespace vantor::radio;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// The expected lengths below count frames of 20 ms: at 16 kHz that is 320 samples, so tone(1) is
// 50 frames.
constexpr std::size_t frame = voice::frame_samples;

// A 440 Hz sine at 16 kHz; its root mean square is amplitude / √2.
std::vector<float> tone(double seconds, float amplitude = 0.1F) {
    // The cast drops a fraction of a sample, so durations here are chosen as multiples of 20 ms
    // wherever a test counts frames.
    std::vector<float> out(static_cast<std::size_t>(seconds * model_rate));
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) /
                                                         static_cast<double>(model_rate)));
    }
    return out;
}
// Exact zeros, so the level of a quiet stretch is 0 and adds nothing to the sum behind an
// utterance's root mean square.
std::vector<float> quiet(double seconds) {
    return std::vector<float>(static_cast<std::size_t>(seconds * model_rate), 0.0F);
}
// Syllables: 300 ms of sound and 100 ms of breath, as long as asked (whole syllables).
std::vector<float> speech(double seconds) {
    std::vector<float> out;
    // Rounding rather than truncating keeps a quotient just under a whole number from losing a
    // syllable. speech(20) gives 50 syllables of 20 frames, 1000 frames in all, and the last sound
    // ends with frame 994.
    for (long n = std::lround(seconds / 0.4); n > 0; --n) {
        const auto syllable = tone(0.3);
        const auto breath = quiet(0.1);
        out.insert(out.end(), syllable.begin(), syllable.end());
        out.insert(out.end(), breath.begin(), breath.end());
    }
    return out;
}
// Copies the parts end to end without a gap, so a part's start is the sum of the lengths before
// it.
std::vector<float> join(std::initializer_list<std::vector<float>> parts) {
    std::vector<float> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A constant time makes ended_at_ms exact. What is left to check is that started_at_ms lies the
// utterance's own length before it: 77 frames are 24640 samples, or 1540 ms.
std::uint64_t fixed_clock() {
    return 1'700'000'000'000;
}

// What one run of cut() leaves behind. An empty word in `finished` means that listening ended
// after an utterance; "no-speech" means that the wait ran out.
struct Cut {
    std::vector<AudioWindow> utterances;
    std::vector<std::string> finished;  // every finish, in order
    bool in_speech = false;
};

// Feeds 16 kHz mono samples to a cutter in chunks of `chunk` and collects what it sends.
Cut cut(const std::vector<float>& signal, bool single = false, std::size_t chunk = 1600, bool flush = false) {
    // The sender moves into the cutter while the receiver stays here. The channel holds the
    // windows until the signal has been fed in full, so no second thread is needed.
    auto [tx, rx] = make_channel();
    Cut out;
    UtteranceCutter cutter(
        {platform::SampleFormat::f32, 1, model_rate}, single, std::move(tx),
        [&out](std::string_view e) { out.finished.emplace_back(e); }, fixed_clock);
    for (std::size_t i = 0; i < signal.size(); i += chunk) {
        // The last chunk is whatever remains, so a signal need not be a multiple of `chunk`.
        cutter.on_mono(std::span(signal).subspan(i, std::min(chunk, signal.size() - i)));
    }
    // The flush has to come before in_speech() is read and the channel is emptied, or the
    // utterance it hands over would be missed.
    if (flush) cutter.flush();
    out.in_speech = cutter.in_speech();
    AudioWindow w;
    while (rx.receive(w, std::chrono::milliseconds(0)) == WindowChannel::Recv::window) out.utterances.push_back(w);
    return out;
}

// Reduces the windows to their sample counts, so a failed comparison prints a short list of
// lengths instead of the samples.
std::vector<std::size_t> sizes(const Cut& c) {
    std::vector<std::size_t> out;
    for (const auto& u : c.utterances) out.push_back(u.samples.size());
    return out;
}

// Whole-frame lengths of the expected utterances: 12 quiet frames of pre-roll
// before the 3 onset frames, the speech, then 15 frames of the pause.
TEST(UtteranceCutter, CutsAtPausesAndBoundsLength) {
    // `frames` holds one entry for each expected utterance, and an empty list means that nothing
    // may be sent.
    struct Case {
        const char* name;
        std::vector<float> signal;
        std::vector<std::size_t> frames;
    };
    // The durations sit on either side of the cutter's limits. A click of 0.04 s is 2 frames,
    // fewer than the 3 of an onset; the knock of 0.16 s is 8 frames, fewer than the 10 that make
    // 200 ms. A pause of 25 frames stays inside the utterance, while one of 50 frames ends it and
    // only its first 15 are kept.
    const std::vector<Case> cases{
        {"one phrase", join({quiet(2), tone(1), quiet(1)}), {12 + 50 + 15}},
        {"a click is not speech", join({quiet(1), tone(0.04), quiet(1)}), {}},
        {"a knock shorter than 200 ms is dropped", join({quiet(1), tone(0.16), quiet(1)}), {}},
        {"a short breath keeps one question whole",
         join({quiet(1), tone(1), quiet(0.5), tone(1), quiet(1)}),
         {12 + 50 + 25 + 50 + 15}},
        {"a long pause makes two",
         join({quiet(1), tone(1), quiet(1.2), tone(1), quiet(1)}),
         {12 + 50 + 15, 12 + 50 + 15}},
        // The bound falls in a breath (frame 737 of the speech); the next utterance
        // starts with the breath's last frames and runs to the last syllable (frame 994).
        {"talk past 15 s is cut at 15 s", join({quiet(1), speech(20), quiet(1)}), {750, 257 + 15}},
        {"nothing but silence", quiet(10), {}},
    };
    for (const auto& c : cases) {
        const auto got = cut(c.signal);
        std::vector<std::size_t> want;
        // One phrase of 12 + 50 + 15 = 77 frames becomes 77 * 320 = 24640 samples.
        for (const auto f : c.frames) want.push_back(f * frame);
        EXPECT_EQ(sizes(got), want) << c.name;
        for (const auto& u : got.utterances) {
            EXPECT_GT(u.level, silence_gate) << c.name;  // never dropped as silence by the worker
            EXPECT_EQ(u.ended_at_ms, fixed_clock()) << c.name;
            EXPECT_EQ(u.ended_at_ms - u.started_at_ms, u.samples.size() * 1000 / model_rate) << c.name;
        }
        EXPECT_TRUE(got.finished.empty()) << c.name;  // continuous listening never ends by itself
        EXPECT_FALSE(got.in_speech) << c.name;
    }
}

// A device may deliver buffers of any length, so samples that do not fill a frame have to be
// carried over to the next call.
TEST(UtteranceCutter, BufferSizesDoNotChangeTheCut) {
    const auto signal = join({quiet(1), tone(1), quiet(0.5), tone(0.3), quiet(1.5), tone(2), quiet(1)});
    // The whole signal in one call is the reference. The pause of 0.5 s is bridged and the one of
    // 1.5 s is not, which gives two utterances.
    const auto whole = sizes(cut(signal, false, signal.size()));
    ASSERT_EQ(whole.size(), 2U);
    // 319 and 321 fall one sample short of a frame and one beyond it, so the remainder shifts with
    // each call; 4410 spans several frames and a part of one.
    for (const std::size_t chunk : {1UL, 7UL, 319UL, 321UL, 4410UL}) EXPECT_EQ(sizes(cut(signal, false, chunk)), whole);
}

TEST(UtteranceCutter, ShortQuestionIsPaddedToWhatTheRecogniserReads) {
    // 0.22 s is 11 frames, just over the 200 ms an utterance needs to be kept.
    const auto got = cut(join({quiet(1), tone(0.22), quiet(1)}));
    ASSERT_EQ(got.utterances.size(), 1U);
    const auto& u = got.utterances[0];
    ASSERT_EQ(u.samples.size(), voice::min_recognised_samples);
    // Pre-roll, speech and tail make 38 frames or 12160 samples; what follows up to the minimum is
    // padding.
    constexpr std::size_t spoken = (12 + 11 + 15) * frame;
    // Stepping back over the 15 tail frames lands on sample 7359, the last one of the tone, which
    // is its sample 3519. A shift by a single sample would show here.
    EXPECT_EQ(u.samples[spoken - 1 - 15 * frame], tone(0.22)[11 * frame - 1]);  // the speech itself is kept
    EXPECT_TRUE(std::all_of(u.samples.begin() + spoken, u.samples.end(), [](float s) { return s == 0.0F; }));
    // The level is the speech's, not diluted by the padding.
    EXPECT_NEAR(u.level, rms(std::span(u.samples).first(spoken)), 1e-6);
    // The padding is not time that was recorded: the stamps span 12160 samples, or 760 ms, and not
    // the padded length.
    EXPECT_EQ(u.ended_at_ms - u.started_at_ms, spoken * 1000 / model_rate);
}

TEST(UtteranceCutter, SingleModeEndsAfterOneUtteranceOrLongSilence) {
    // The second phrase is fed to the same cutter after it has finished, and neither a second
    // window nor a second finish may come of it.
    const auto one = cut(join({quiet(1), tone(1), quiet(1), tone(1), quiet(1)}), true);
    EXPECT_EQ(sizes(one), std::vector<std::size_t>{77 * frame});
    EXPECT_EQ(one.finished, std::vector<std::string>{""});

    // The wait for speech is 8 s, tested from both sides: 7.9 s of silence is still waiting, 8 s
    // is over.
    EXPECT_TRUE(cut(quiet(7.9), true).finished.empty());
    EXPECT_EQ(cut(quiet(8), true).finished, std::vector<std::string>{"no-speech"});
    // A knock does not count as speech, nor does it restart the wait.
    EXPECT_EQ(cut(join({quiet(4), tone(0.1), quiet(3.9)}), true).finished, std::vector<std::string>{"no-speech"});
    // Once speech began the wait is over, however long the speaker goes on.
    EXPECT_TRUE(cut(join({quiet(7), speech(14)}), true).finished.empty());
}

TEST(UtteranceCutter, FlushHandsOverTheUtteranceUnderWay) {
    // The signal stops while the tone still sounds, so the utterance has its pre-roll and 100
    // frames of speech but no tail: 112 frames.
    const auto mid = cut(join({quiet(1), tone(2)}), false, 1600, true);
    EXPECT_EQ(sizes(mid), std::vector<std::size_t>{(12 + 100) * frame});
    EXPECT_TRUE(cut(join({quiet(1), tone(0.1)}), false, 1600, true).utterances.empty());  // too little speech
    EXPECT_TRUE(cut(quiet(1), false, 1600, true).utterances.empty());
}

// The cutter measures loudness against a floor that follows the surroundings. Without that, a
// steady hum would count as one endless utterance and be cut again and again at the length limit.
TEST(UtteranceCutter, SpeechOverASteadyTelevisionIsStillHeard) {
    // A constant sound counts as speech only until the noise floor has learnt it.
    const auto got = cut(join({tone(60, 0.02F), tone(1, 0.2F), tone(2, 0.02F)}));
    // The first window is the hum itself before the floor has caught up with it; the second is the
    // louder phrase on top of it.
    ASSERT_EQ(got.utterances.size(), 2U);
    // Learnt within seconds: a floor creeping up over about 20 s passes a third of
    // the hum's level after about 8 s.
    EXPECT_GT(got.utterances[0].samples.size(), 7 * model_rate);
    // In samples the first window has to lie between 112000 and 160000, below the 15 s limit, so
    // it was ended by the floor and not by its length.
    EXPECT_LT(got.utterances[0].samples.size(), 10 * model_rate);
    EXPECT_EQ(got.utterances[1].samples.size(), (12 + 50 + 15) * frame);
    // Its level is the speech's, with the hum of the pre-roll and the tail.
    const double loud = 0.2 / std::numbers::sqrt2;
    // A sine's mean square is half its squared amplitude: 0.02 for the speech and 0.0002 for the
    // hum. Over 50 and 27 frames the expected level is the root of (1.0 + 0.0054) / 77, about
    // 0.114.
    const double hum = 0.02 / std::numbers::sqrt2;
    EXPECT_NEAR(got.utterances[1].level, std::sqrt((50 * loud * loud + 27 * hum * hum) / 77), 0.002);
}

TEST(UtteranceCutter, DeviceBuffersAreMixedAndResampled) {
    // 48 kHz stereo 16-bit, as a headset delivers it: one phrase between pauses.
    auto [tx, rx] = make_channel();
    // The finish callback stays empty, since continuous listening does not end by itself.
    UtteranceCutter cutter({platform::SampleFormat::i16, 2, 48000}, false, std::move(tx), {}, fixed_clock);
    const auto signal = join({quiet(1), tone(1, 0.3F), quiet(1)});
    std::vector<std::int16_t> stereo;
    for (const float s : signal) {
        const auto v = static_cast<std::int16_t>(std::lround(s * 32767.0F));
        // Repeating each sample three times turns 16 kHz into 48 kHz, and averaging the three
        // gives the old value back. Both channels are equal, so mixing them changes nothing
        // either.
        for (int k = 0; k < 3 * 2; ++k) stereo.push_back(v);  // each sample three times, both channels
    }
    const auto bytes = std::as_bytes(std::span(stereo));
    // 1920 bytes are 480 stereo frames of 4 bytes, or 10 ms. That is half a frame of the cutter,
    // so two buffers are needed to fill one.
    for (std::size_t i = 0; i < bytes.size(); i += 1920)
        cutter.on_buffer(bytes.subspan(i, std::min<std::size_t>(1920, bytes.size() - i)));
    AudioWindow w;
    ASSERT_EQ(rx.receive(w, std::chrono::milliseconds(0)), WindowChannel::Recv::window);
    EXPECT_EQ(w.samples.size(), 77 * frame);
    // Each 480-frame buffer gives exactly 160 samples: the phrase comes back sample for sample.
    EXPECT_NEAR(w.samples[12 * frame + 100], signal[50 * frame + 100], 1e-4);
    // 50 loud frames out of 77 bring the tone's 0.212 down to about 0.171.
    EXPECT_NEAR(w.level, 0.3 / std::numbers::sqrt2 * std::sqrt(50.0 / 77.0), 0.005);
}

// A microphone whose stream thread plays `samples` (16 kHz mono float) much
// faster than real time, then delivers nothing more.
class FakeMic final : public platform::AudioSystem {
public:
    // The plain members are set by a test before it starts a session. The two counters are atomic
    // because the stream's threads change them while the test reads them.
    bool has_mic = true;
    std::optional<std::string> build_error;
    std::vector<float> samples;
    std::atomic<int> streams{0};
    std::atomic<bool> played{false};

    std::optional<platform::CaptureDevice> default_device(platform::CaptureSource source) override {
        EXPECT_EQ(source, platform::CaptureSource::microphone);
        if (!has_mic) return std::nullopt;
        return platform::CaptureDevice{"headset", source};
    }
    std::expected<platform::StreamConfig, std::string> device_config(const platform::CaptureDevice& d) override {
        EXPECT_EQ(d.name, "headset");
        return platform::StreamConfig{platform::SampleFormat::f32, 1, model_rate};
    }
    std::expected<std::unique_ptr<platform::CaptureStream>, std::string> build_capture(
        const platform::CaptureDevice& d, const platform::StreamConfig&, platform::DataCallback on_data,
        platform::ErrorCallback) override {
        EXPECT_EQ(d.source, platform::CaptureSource::microphone);
        // The error appears only when the stream is built, after the device was found, so a
        // session can start and break later.
        if (build_error) return std::unexpected(*build_error);
        return std::make_unique<Stream>(*this, std::move(on_data));
    }

private:
    class Stream final : public platform::CaptureStream {
    public:
        // Streams are counted from construction and not from start(), so one that was built but
        // not started would show in the count too.
        Stream(FakeMic& mic, platform::DataCallback d) : m_mic(mic), m_data(std::move(d)) { ++m_mic.streams; }
        ~Stream() override {
            // The thread is joined before the count drops, so once `streams` reads 0 no callback
            // is running. A stream that was not started has no thread to join.
            if (m_thread.joinable()) {
                m_thread.request_stop();
                m_thread.join();
            }
            --m_mic.streams;
        }
        std::expected<void, std::string> start() override {
            m_thread = std::jthread([this](const std::stop_token& st) {
                const std::span<const float> all(m_mic.samples);
                // 1600 samples are 100 ms of sound, sent at most about every 300 µs. The stop
                // request is checked between chunks, so closing the stream waits for one callback
                // at most.
                for (std::size_t i = 0; i < all.size() && !st.stop_requested(); i += 1600) {
                    m_data(std::as_bytes(all.subspan(i, std::min<std::size_t>(1600, all.size() - i))));
                    std::this_thread::sleep_for(std::chrono::microseconds(300));
                }
                // Set once the loop ends, whether the samples ran out or a stop came first. It
                // says that the samples were handed over, not that they were recognised.
                m_mic.played = true;
            });
            return {};
        }

    private:
        FakeMic& m_mic;
        platform::DataCallback m_data;
        std::jthread m_thread;
    };
};

// Gives each test its own data folder, microphone, script and event list. `m_voice` is declared
// last so that it is destroyed first, while the members its callbacks use still exist.
class Voice : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vantor-voice-XXXXXX";
        m_dir = ::mkdtemp(tmpl);
        install("tiny.en");
    }
    void TearDown() override {
        // The sessions go before the folder, because their callbacks point into this fixture.
        m_voice.reset();
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    void install(const char* label) {
        const auto p = model::file_path(m_dir, *model::find(label));
        fs::create_directories(p.parent_path());
        // The bytes are not a model. The loaders in these tests ignore the file's contents, so the
        // file only has to be there.
        std::ofstream(p, std::ios::binary) << std::string(2'000'000, 'm');
    }

    // Replaces the VoiceState of an earlier call. Without a loader of its own a test gets a model
    // that answers from `m_script`, which this fixture can still fill and inspect.
    VoiceState& voice(LoadModel loader = {}) {
        if (!loader) {
            loader = [this](const fs::path&) -> std::expected<std::shared_ptr<SpeechModel>, std::string> {
                return std::make_shared<doubles::DoubleModel>(m_script);
            };
        }
        m_voice = std::make_unique<VoiceState>(RecognitionDeps{
            .data_dir = [d = m_dir] { return std::optional<fs::path>(d); },
            .load_model = std::move(loader),
            .audio = &m_mic,
            .emit =
                [this](std::string_view e, const Json& p) {
                    // Events arrive on session threads while a test may be waiting in events(), so
                    // the list is changed under the lock.
                    std::lock_guard lock(m_mutex);
                    m_events.emplace_back(std::string(e), p);
                    m_changed.notify_all();
                },
            .recognition_threads = 1,
        });
        return *m_voice;
    }

    // Waits until `n` events arrived (or five seconds passed) and answers them.
    std::vector<std::pair<std::string, Json>> events(std::size_t n) {
        // Returns a copy made under the lock, which stays valid while more events arrive. After a
        // timeout it may hold fewer than `n`, so tests check the size before they index it.
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_events.size() >= n; });
        return m_events;
    }
    void answer(const char* text) {
        std::lock_guard lock(m_script->mutex);
        // Result code 0 with one segment of two tokens; their mean, 0.75, is the confidence a
        // transcript should carry. Answers are used in the order they were added.
        m_script->answers.push_back({0, {{text, {0.5F, 1.0F}}}});
    }
    void wait_played() {
        for (int i = 0; i < 500 && !m_mic.played; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(m_mic.played);
    }

    fs::path m_dir;
    FakeMic m_mic;
    std::shared_ptr<doubles::Script> m_script = std::make_shared<doubles::Script>();
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::pair<std::string, Json>> m_events;
    std::unique_ptr<VoiceState> m_voice;
};

// The payload of a session's last event. A null `error` becomes a JSON null, which marks a normal
// end. Members stand in the order of the event, since an ordered object compares its order too.
Json closing(std::uint64_t session, const char* error) {
    return Json{
        {"session", session}, {"listening", false}, {"error", error ? Json(error) : Json(nullptr)}, {"message", ""}};
}

TEST_F(Voice, StartFailuresAreClearAndLeaveNothingRunning) {
    // `arrange` runs before the VoiceState is built, and an empty `loader` selects the scripted
    // model.
    struct Case {
        const char* name;
        std::string label;
        std::function<void()> arrange;
        LoadModel loader;
        std::string error;
    };
    const LoadModel refuses = [](const fs::path&) -> std::expected<std::shared_ptr<SpeechModel>, std::string> {
        return std::unexpected(std::string("InitError"));
    };
    const std::vector<Case> cases{
        {"unknown label", "large", {}, {}, "unknown model: large"},
        {"label letter case matters", "Tiny.en", {}, {}, "unknown model: Tiny.en"},
        {"model not downloaded",
         "base.en",
         {},
         {},
         "speech model base.en is not downloaded \u2014 download it in Settings under AI Radio (Whisper) to ask by "
         "voice"},
        {"a folder in the model's place",
         "small.en",
         [this] { fs::create_directories(model::file_path(m_dir, *model::find("small.en"))); },
         {},
         model_missing_error("small.en")},
        {"model the library refuses", "tiny.en", {}, refuses, "loading whisper model: InitError"},
        {"no microphone",
         "tiny.en",
         [this] { m_mic.has_mic = false; },
         {},
         "no microphone \u2014 connect one and make it the default input device"},
    };
    for (const auto& c : cases) {
        // Undoes what an earlier case may have switched off, so the order of the cases does not
        // matter.
        m_mic.has_mic = true;
        if (c.arrange) c.arrange();
        auto& v = voice(c.loader);
        const auto r = v.start(c.label, true);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name;
        // A refused start has to look as if it was not tried: default status, no session number
        // and no open stream.
        EXPECT_EQ(v.status().to_json(), VoiceStatus{}.to_json()) << c.name;
        EXPECT_EQ(m_mic.streams, 0) << c.name;
    }
    // Ending the VoiceState first means that an event sent late, during its shutdown, would be
    // counted as well.
    m_voice.reset();
    EXPECT_TRUE(events(0).empty());
}

TEST_F(Voice, StartStopEdgeCases) {
    m_mic.samples = quiet(1);
    auto& v = voice();
    const Json idle{{"listening", false}, {"session", nullptr}, {"model", nullptr}, {"continuous", false}};
    EXPECT_EQ(v.status().to_json(), idle);
    EXPECT_EQ(v.stop(std::nullopt, false).to_json(), idle);  // stop while idle: nothing to do, nothing sent

    const auto first = v.start("tiny.en", true);
    ASSERT_TRUE(first) << first.error();
    const Json listening{{"listening", true}, {"session", 1}, {"model", "tiny.en"}, {"continuous", true}};
    EXPECT_EQ(first->to_json(), listening);
    // Starting again as it is: the same session, no second stream.
    for (int i = 0; i < 200 && m_mic.streams == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(v.start("tiny.en", true)->to_json(), listening);
    EXPECT_EQ(m_mic.streams, 1);
    // Stopping a session that is not the current one leaves it alone.
    EXPECT_EQ(v.stop(7, false).to_json(), listening);

    // Another mode is another session; the first one is dropped and says so.
    const auto second = v.start("tiny.en", false);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->session, 2U);
    EXPECT_FALSE(second->continuous);
    const auto got = events(1);
    ASSERT_EQ(got.size(), 1U);
    EXPECT_EQ(got[0].first, "voice:state");
    EXPECT_EQ(got[0].second, closing(1, "aborted"));

    EXPECT_EQ(v.stop(2, false).to_json(), idle);
    // A plain stop closes the session with no error word, unlike the "aborted" of the session that
    // was replaced.
    EXPECT_EQ(events(2).back().second, closing(2, nullptr));
    EXPECT_EQ(v.stop(std::nullopt, true).to_json(), idle);  // twice stop: still idle
    m_voice.reset();
    EXPECT_EQ(m_mic.streams, 0);
    // Two sessions, two closing events: neither the stops while idle nor the shutdown added one.
    EXPECT_EQ(events(2).size(), 2U);
}

TEST_F(Voice, EachUtteranceBecomesATranscriptThenTheSessionCloses) {
    m_mic.samples = join({quiet(1), tone(1.5), quiet(1), tone(1), quiet(1)});
    answer("  Hey Vantor, who is leading?");
    answer("Thanks for watching!");  // a phrase the model invents: never shown
    auto& v = voice();
    ASSERT_TRUE(v.start("tiny.en", true));
    // Stopping before the samples were played would cut the second phrase off.
    wait_played();
    EXPECT_TRUE(v.status().listening);  // continuous: still listening after both utterances
    // Stopping without discarding lets the queued windows be recognised first, so the transcript
    // comes ahead of the closing event.
    v.stop(std::nullopt, false);
    const auto got = events(2);
    ASSERT_EQ(got.size(), 2U);
    EXPECT_EQ(got[0].first, "voice:transcript");
    const Json& t = got[0].second;
    EXPECT_EQ(t["session"], 1);
    EXPECT_EQ(t["text"], "Hey Vantor, who is leading?");
    EXPECT_EQ(t["final"], true);
    EXPECT_EQ(t["confidence"], 0.75);
    EXPECT_LT(t["captured_started_at_ms"].get<std::uint64_t>(), t["captured_ended_at_ms"].get<std::uint64_t>());
    EXPECT_EQ(got[1], std::make_pair(std::string("voice:state"), closing(1, nullptr)));
    std::lock_guard lock(m_script->mutex);
    // Both windows reached the recogniser; the invented phrase was dropped only after its text was
    // known.
    EXPECT_EQ(m_script->calls, 2);
    EXPECT_EQ(m_script->last_threads, 1);
}

TEST_F(Voice, SingleUtteranceListeningEndsByItself) {
    m_mic.samples = join({quiet(0.5), tone(1), quiet(1), tone(1), quiet(1)});
    answer("who is on pole");
    auto& v = voice();
    ASSERT_TRUE(v.start("tiny.en", false));
    const auto got = events(2);
    ASSERT_EQ(got.size(), 2U);
    EXPECT_EQ(got[0].second["text"], "who is on pole");
    EXPECT_EQ(got[1].second, closing(1, nullptr));
    EXPECT_FALSE(v.status().listening);
    {
        std::lock_guard lock(m_script->mutex);
        EXPECT_EQ(m_script->calls, 1);  // the second phrase came after listening ended
    }
    // The next start is a new session.
    EXPECT_EQ(v.start("tiny.en", false)->session, 2U);
}

TEST_F(Voice, SingleUtteranceWithoutSpeechReportsNoSpeech) {
    // Nine seconds, one more than the wait for speech, so the session closes without a call to
    // stop().
    m_mic.samples = quiet(9);
    auto& v = voice();
    ASSERT_TRUE(v.start("tiny.en", false));
    const auto got = events(1);
    ASSERT_EQ(got.size(), 1U);
    EXPECT_EQ(got[0].second, closing(1, "no-speech"));
    EXPECT_FALSE(v.status().listening);
}

TEST_F(Voice, StopMidSentenceStillRecognisesIt) {
    m_mic.samples = join({quiet(1), tone(3)});  // the speaker has not paused yet
    answer("what is the gap");
    auto& v = voice();
    ASSERT_TRUE(v.start("tiny.en", true));
    // With all samples delivered and no pause among them, only the stop can end this utterance and
    // send it on.
    wait_played();
    v.stop(1, false);
    const auto got = events(2);
    ASSERT_EQ(got.size(), 2U);
    EXPECT_EQ(got[0].second["text"], "what is the gap");
    EXPECT_EQ(got[1].second, closing(1, nullptr));
}

TEST_F(Voice, DiscardDoesNotWaitForTheRecognitionAndDropsIt) {
    m_mic.samples = join({quiet(1), tone(1), quiet(1)});
    answer("dropped");
    // Keeps the recogniser inside its call until release(). As release() comes after stop() below,
    // a stop that waited for the recognition would hang here.
    m_script->hold = true;
    auto& v = voice();
    ASSERT_TRUE(v.start("tiny.en", true));
    m_script->wait_in_full();
    EXPECT_FALSE(v.stop(std::nullopt, true).listening);  // answers while the recognition still runs
    EXPECT_EQ(v.finishing(), 1U);
    m_script->release();
    const auto got = events(1);
    ASSERT_EQ(got.size(), 1U);
    EXPECT_EQ(got[0].second, closing(1, "aborted"));
    // Its threads are joined by a later call once they are done, never waited for.
    for (int i = 0; i < 200 && v.finishing() > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        (void)v.stop(std::nullopt, false);
    }
    EXPECT_EQ(v.finishing(), 0U);
    EXPECT_EQ(m_mic.streams, 0);
}

TEST_F(Voice, BrokenSessionsCloseWithTheErrorWord) {
    struct Case {
        const char* name;
        bool state_fails;
        std::optional<std::string> build_error;
        const char* error;
        const char* message;
    };
    const std::vector<Case> cases{
        {"recognition state refused", true, std::nullopt, "recognizer-failed", "InitError"},
        {"stream cannot be built", false, "device busy", "audio-capture", "the microphone could not be recorded"},
    };
    for (const auto& c : cases) {
        // Set anew for each case, since the script and the microphone outlive the VoiceState.
        m_script->state_fails = c.state_fails;
        m_mic.build_error = c.build_error;
        {
            std::lock_guard lock(m_mutex);
            m_events.clear();
        }
        ::testing::internal::CaptureStderr();
        auto& v = voice();
        // The start itself succeeds: both failures occur on the session's threads and are reported
        // by the closing event.
        ASSERT_TRUE(v.start("tiny.en", true)) << c.name;
        const auto got = events(1);
        const std::string log = ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(got.size(), 1U) << c.name;
        Json want = closing(1, c.error);
        want["message"] = c.message;
        EXPECT_EQ(got[0].second, want) << c.name;
        EXPECT_FALSE(v.status().listening) << c.name;
        // The log is searched rather than compared whole. For the stream it names the device's own
        // error, which the event's message leaves out.
        EXPECT_NE(log.find(c.state_fails ? "[vantor voice] could not create state: InitError"
                                         : "[vantor mic] could not build stream: device busy"),
                  std::string::npos)
            << log;
        // Ends this case's threads before the next one changes the flags they read.
        m_voice.reset();
    }
}

TEST(SharedModels, OneLoadPerFileWhileHeld) {
    int loads = 0;
    auto script = std::make_shared<doubles::Script>();
    SharedModels models([&](const fs::path& p) -> std::expected<std::shared_ptr<SpeechModel>, std::string> {
        ++loads;
        if (p.filename() == "broken.bin") return std::unexpected(std::string("InitError"));
        return std::make_shared<doubles::DoubleModel>(script);
    });
    auto a = models.load("/m/tiny.bin");
    auto b = models.load("/m/tiny.bin");
    ASSERT_TRUE(a && b);
    // The same pointer, not merely an equal model: both holders share one copy in memory.
    EXPECT_EQ(a->get(), b->get());
    EXPECT_EQ(loads, 1);
    ASSERT_TRUE(models.load("/m/base.bin"));
    EXPECT_EQ(loads, 2);
    EXPECT_FALSE(models.load("/m/broken.bin"));
    EXPECT_FALSE(models.load("/m/broken.bin"));  // a failure is not remembered
    EXPECT_EQ(loads, 4);
    // Resets the shared pointers inside the results. With the last holder gone the model is freed,
    // and the next load has to call the loader again.
    a->reset();
    b->reset();
    ASSERT_TRUE(models.load("/m/tiny.bin"));  // nobody held it: loaded afresh
    EXPECT_EQ(loads, 5);
}

}  // namespace
