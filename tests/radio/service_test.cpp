/*
 * Drives the radio service through start(), stop() and status() with a silent audio device and a
 * scripted recogniser in place of the real ones. The Radio fixture writes model files into a
 * temporary folder, passes the doubles in as dependencies and records loaded files and broadcast
 * events under one mutex. Tests compare three views: the returned status, the events, and the live
 * threads, streams and recogniser states. Together these show that a failed or stopped start
 * leaves nothing running.
 */
#include "radio/service.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <thread>

#include "tests/radio/recogniser_double.hpp"

namespace {

using namespace vantor;
using namespace vantor::radio;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// An output device whose loopback stream delivers nothing; counts live streams.
class QuietAudio final : public platform::AudioSystem {
public:
    bool has_device = true;
    bool config_fails = false;
    std::atomic<int> streams{0};

    std::optional<platform::CaptureDevice> default_device(platform::CaptureSource) override {
        if (!has_device) return std::nullopt;
        return platform::CaptureDevice{"speakers"};
    }
    std::expected<platform::StreamConfig, std::string> device_config(const platform::CaptureDevice&) override {
        if (config_fails) return std::unexpected(std::string("device busy"));
        return platform::StreamConfig{platform::SampleFormat::f32, 2, 48000};
    }
    std::expected<std::unique_ptr<platform::CaptureStream>, std::string> build_capture(
        const platform::CaptureDevice&, const platform::StreamConfig&, platform::DataCallback,
        platform::ErrorCallback) override {
        // Both callbacks are dropped, so no audio and no stream error ever reaches the radio. The
        // stream refers to the counter in this object, so the audio system must outlive its
        // streams.
        return std::make_unique<Stream>(streams);
    }

private:
    class Stream final : public platform::CaptureStream {
    public:
        explicit Stream(std::atomic<int>& n) : m_n(n) { ++m_n; }
        ~Stream() override { --m_n; }
        std::expected<void, std::string> start() override { return {}; }

    private:
        std::atomic<int>& m_n;
    };
};

// Names of this process's threads that belong to the radio.
std::vector<std::string> radio_threads() {
    std::vector<std::string> names;
    // Linux lists one directory per live thread here, and comm holds its name, limited to 15
    // characters; vantor-loopback is exactly that long. If a thread ends between the listing and
    // the open, its name stays empty and is skipped.
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.starts_with("vantor-")) names.push_back(name);
    }
    // Directory order is unspecified, so sorting lets tests compare with a fixed list.
    std::ranges::sort(names);
    return names;
}

class Radio : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vantor-radio-XXXXXX";
        m_dir = ::mkdtemp(tmpl);
        install("tiny.en", 1'000'001);
    }
    void TearDown() override {
        // The radio goes first, while the audio double and the members its callbacks use are still
        // alive, and before its model files are deleted.
        m_radio.reset();
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    void install(const char* label, std::size_t bytes) {
        const auto p = model::file_path(m_dir, *model::find(label));
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << std::string(bytes, 'm');
    }

    // Builds the service under test, by default with a loader that notes the file name and returns
    // a double. Another call replaces the previous RadioState, so references from earlier calls
    // become invalid.
    RadioState& radio(LoadModel loader = {}) {
        if (!loader) {
            loader = [this](const fs::path& p) -> std::expected<std::shared_ptr<SpeechModel>, std::string> {
                std::lock_guard lock(m_mutex);
                m_loaded.push_back(p.filename().string());
                return std::make_shared<doubles::DoubleModel>(m_script);
            };
        }
        m_radio = std::make_unique<RadioState>(RecognitionDeps{
            .data_dir = [d = m_dir] { return std::optional<fs::path>(d); },
            .load_model = std::move(loader),
            .audio = &m_audio,
            .emit =
                [this](std::string_view e, const Json& p) {
                    // Starts and stops can come from two threads at once, so the recorded events
                    // need the lock.
                    std::lock_guard lock(m_mutex);
                    EXPECT_EQ(e, "radio:status");
                    m_events.push_back(p);
                },
            .recognition_threads = 1,
        });
        return *m_radio;
    }
    std::vector<Json> events() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

    fs::path m_dir;
    QuietAudio m_audio;
    std::shared_ptr<doubles::Script> m_script = std::make_shared<doubles::Script>();
    std::mutex m_mutex;
    std::vector<std::string> m_loaded;
    std::vector<Json> m_events;
    std::unique_ptr<RadioState> m_radio;
};

TEST_F(Radio, IdleStatusListsTheCatalogInOrder) {
    const Json j = radio().status().to_json();
    EXPECT_EQ(j["running"], false);
    EXPECT_TRUE(j["active_model"].is_null());
    ASSERT_EQ(j["installed_models"].size(), 3U);
    EXPECT_EQ(j["installed_models"][0]["label"], "tiny.en");
    EXPECT_EQ(j["installed_models"][0]["installed"], true);
    EXPECT_EQ(j["installed_models"][1]["label"], "base.en");
    EXPECT_EQ(j["installed_models"][1]["installed"], false);
    EXPECT_EQ(j["installed_models"][2]["label"], "small.en");
    EXPECT_TRUE(j.dump().starts_with(R"({"running":false,"active_model":null,"installed_models":[{"label":"tiny.en")"));
}

// One start gives one event, equal to the returned status. Repeating the start for the active
// model must be free of effects, and stop() must have ended everything by the time it returns.
TEST_F(Radio, StartRunsBothNamedThreadsAndBroadcastsOnce) {
    RadioState& r = radio();
    auto s = r.start("tiny.en");
    ASSERT_TRUE(s) << s.error();
    EXPECT_TRUE(s->running);
    EXPECT_EQ(s->active_model, "tiny.en");
    EXPECT_EQ(radio_threads(), (std::vector<std::string>{"vantor-loopback", "vantor-whisper"}));
    const auto ev = events();
    ASSERT_EQ(ev.size(), 1U);
    EXPECT_EQ(ev[0], s->to_json());

    // The same model again: the same answer at once, nothing restarted, no event.
    auto again = r.start("tiny.en");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->to_json(), s->to_json());
    // The loader notes each call, so a size of one proves that the model was not loaded a second
    // time.
    EXPECT_EQ(m_loaded.size(), 1U);
    EXPECT_EQ(events().size(), 1U);

    const RadioStatus stopped = r.stop();
    EXPECT_FALSE(stopped.running);
    EXPECT_FALSE(stopped.active_model);
    EXPECT_TRUE(radio_threads().empty());
    EXPECT_EQ(m_audio.streams.load(), 0);
    // The recogniser state belongs to the worker's side; a count of one here would mean that it
    // survived the stop.
    EXPECT_EQ(m_script->states_alive, 0);
    EXPECT_EQ(events().size(), 2U);
}

TEST_F(Radio, SwitchingModelsStopsTheOldThreadsFirst) {
    install("base.en", 2'000'000);
    RadioState& r = radio();
    ASSERT_TRUE(r.start("tiny.en"));
    auto s = r.start("base.en");
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->active_model, "base.en");
    EXPECT_EQ(m_loaded, (std::vector<std::string>{"ggml-tiny.en.bin", "ggml-base.en.bin"}));
    EXPECT_EQ(radio_threads().size(), 2U);  // the tiny pair is gone, not doubled
    const auto ev = events();
    // One event per successful start: ending tiny.en on the way to base.en is not broadcast
    // separately.
    ASSERT_EQ(ev.size(), 2U);
    EXPECT_EQ(ev[1]["active_model"], "base.en");
}

TEST_F(Radio, SwitchingToAMissingModelLeavesTheServiceIdle) {
    RadioState& r = radio();
    ASSERT_TRUE(r.start("tiny.en"));
    // The label is known but its file was never installed. Unlike an unknown label, this ends the
    // running model, and the failed start sends no event, so callers learn of the idle state from
    // the error or from status().
    auto s = r.start("base.en");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "whisper model base.en not installed (download first)");
    EXPECT_EQ(events().size(), 1U);  // only the first start's
    EXPECT_FALSE(r.status().running);
    EXPECT_TRUE(radio_threads().empty());
    EXPECT_TRUE(r.consistent());
}

TEST_F(Radio, UnknownLabelTouchesNothing) {
    RadioState& r = radio();
    ASSERT_TRUE(r.start("tiny.en"));
    // Labels are case-sensitive, and the lookup fails before the running model is touched.
    auto s = r.start("TINY.EN");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "unknown model: TINY.EN");
    EXPECT_EQ(r.status().active_model, "tiny.en");
    EXPECT_EQ(events().size(), 1U);
}

TEST_F(Radio, StopWhileIdleStillBroadcasts) {
    const RadioStatus s = radio().stop();
    EXPECT_FALSE(s.running);
    ASSERT_EQ(events().size(), 1U);
    EXPECT_EQ(events()[0]["running"], false);
}

TEST_F(Radio, TenByteModelExistsButFailsToLoad) {
    // Ten bytes are far below the installed threshold, yet start() does not answer that the model
    // is not installed: the file exists, so it goes on to the loader, which rejects it. status()
    // still reports the model as not installed.
    install("small.en", 10);
    RadioState& r = radio(load_whisper_model);  // the real library
    ::testing::internal::CaptureStderr();
    auto s = r.start("small.en");
    (void)::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "loading whisper model: InitError");
    EXPECT_FALSE(r.status().installed_models[2].installed);
    EXPECT_TRUE(events().empty());
}

TEST_F(Radio, StartFailuresAfterLoadingDropTheModel) {
    struct Case {
        const char* what;
        bool has_device;
        bool config_fails;
        const char* error;
    } cases[] = {
        {"no output device", false, false, "no default audio output device \u2014 connect headphones or speakers"},
        {"unreadable config", true, true, "reading default output config for loopback"},
    };
    for (const auto& c : cases) {
        // A weak pointer observes the model without keeping it alive, so expired() is true only
        // when the service holds no share of it. The loader below captures this variable by
        // reference and must not run after the iteration ends.
        std::weak_ptr<SpeechModel> loaded;
        RadioState& r = radio([&](const fs::path&) -> std::expected<std::shared_ptr<SpeechModel>, std::string> {
            auto m = std::make_shared<doubles::DoubleModel>(m_script);
            loaded = m;
            return m;
        });
        m_audio.has_device = c.has_device;
        m_audio.config_fails = c.config_fails;
        auto s = r.start("tiny.en");
        ASSERT_FALSE(s) << c.what;
        EXPECT_EQ(s.error(), c.error) << c.what;
        EXPECT_TRUE(loaded.expired()) << c.what << ": the model must be unloaded again";
        EXPECT_FALSE(r.status().running) << c.what;
        EXPECT_TRUE(events().empty()) << c.what;
    }
}

TEST_F(Radio, NoDataFolder) {
    // The loader is left empty, and calling an empty std::function throws, so start() has to fail
    // on the missing folder before it gets to loading.
    RadioState r(RecognitionDeps{.data_dir = [] { return std::optional<fs::path>(); },
                                 .load_model = {},
                                 .audio = &m_audio,
                                 .emit = [](auto, const auto&) {}});
    EXPECT_EQ(r.start("tiny.en").error(), "could not resolve app data dir");
    const auto s = r.status();
    ASSERT_EQ(s.installed_models.size(), 3U);
    // The catalog is still listed in full; its entries just have no path.
    EXPECT_FALSE(s.installed_models[0].path);
}

TEST_F(Radio, StartStopStormFromTwoThreadsKeepsTheInvariant) {
    install("base.en", 1'000'001);
    RadioState& r = radio();
    std::atomic<int> broken{0};
    auto storm = [&](unsigned seed) {
        // Fixed seeds give each thread the same sequence of calls in every run; only the way the
        // two interleave varies.
        std::mt19937 rng(seed);
        for (int i = 0; i < 60; ++i) {
            switch (rng() % 4) {
                case 0: (void)r.start("tiny.en"); break;
                case 1: (void)r.start("base.en"); break;
                case 2: (void)r.start("small.en"); break;  // not installed: fails, leaves idle
                default: (void)r.stop(); break;
            }
            // The other thread may have acted since the call above, so this status cannot be
            // compared with the label just started. What must hold at any moment is that running
            // and active_model agree.
            const RadioStatus s = r.status();
            if (!r.consistent() || s.running != s.active_model.has_value()) ++broken;
        }
    };
    std::thread a(storm, 1U);
    std::thread b(storm, 2U);
    a.join();
    b.join();
    EXPECT_EQ(broken.load(), 0);
    // The storm may end with a model running, so a last stop brings the service to a known state
    // before threads and streams are counted.
    r.stop();
    EXPECT_TRUE(radio_threads().empty());
    EXPECT_EQ(m_audio.streams.load(), 0);
}

}  // namespace
