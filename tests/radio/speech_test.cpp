// The real whisper.cpp library on its own test model, which has the tiny.en
// shape but no trained weights: it loads, creates states and runs full
// recognition at the real cost, and finds no segments.
#include "radio/speech.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>

#include "radio/capture.hpp"
#include "radio/worker.hpp"

namespace {

using namespace vantor::radio;
namespace fs = std::filesystem;

fs::path test_model() {
    return fs::path(VANTOR_SOURCE_DIR) / "../shared/fixtures/whisper/for-tests-ggml-tiny.en.bin";
}

// The library's threads synchronise in code ThreadSanitizer cannot see (OpenMP),
// while their memcpy calls still reach its interceptors: every recognition would
// be reported as racing. Its own tests run without the sanitizer.
#if defined(__SANITIZE_THREAD__)
#define REQUIRE_TEST_MODEL() GTEST_SKIP() << "recognition is not checked under ThreadSanitizer"
#else
#define REQUIRE_TEST_MODEL()       \
    if (!fs::exists(test_model())) \
    GTEST_SKIP() << "speech test model absent: " << test_model() << " (the shared fixtures are not on this machine)"
#endif

std::vector<float> tone(std::size_t n, float amplitude) {
    std::vector<float> s(n);
    for (std::size_t i = 0; i < n; ++i) {
        s[i] =
            amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / 16000.0));
    }
    return s;
}

TEST(WhisperModel, LoadsCreatesStatesAndRunsFullRecognition) {
    REQUIRE_TEST_MODEL();
    ::testing::internal::CaptureStderr();
    auto model = load_whisper_model(test_model());
    (void)::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(model) << model.error();
    auto a = (*model)->new_state();
    auto b = (*model)->new_state();  // states are independent
    ASSERT_TRUE(a && b);
    const auto samples = tone(window_samples, 0.3F);
    EXPECT_EQ((*a)->full(samples, 2), 0);
    EXPECT_TRUE((*a)->segments().empty());  // no weights, no words
    EXPECT_TRUE((*b)->segments().empty());
}

TEST(WhisperModel, TheContextLivesAsLongAsAState) {
    REQUIRE_TEST_MODEL();
    std::unique_ptr<Recogniser> state;
    {
        auto model = load_whisper_model(test_model());
        ASSERT_TRUE(model);
        auto s = (*model)->new_state();
        ASSERT_TRUE(s);
        state = std::move(*s);
    }  // the service's share is gone; the worker's state keeps the context
    EXPECT_EQ(state->full(tone(16000, 0.2F), 1), 0);
}

TEST(WhisperModel, FilesThatAreNotModelsFailWithInitError) {
    char tmpl[] = "/tmp/vantor-speech-XXXXXX";
    const fs::path dir = ::mkdtemp(tmpl);
    std::ofstream(dir / "ten.bin", std::ios::binary) << "0123456789";
    ::testing::internal::CaptureStderr();
    const auto ten = load_whisper_model(dir / "ten.bin");
    const auto missing = load_whisper_model(dir / "missing.bin");
    (void)::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(ten);
    EXPECT_EQ(ten.error(), "InitError");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "InitError");
    fs::remove_all(dir);
}

// A model that counts what the real recogniser answered, so a test can see that
// full recognition ran without the test model having words to show.
class CountingModel final : public SpeechModel {
public:
    explicit CountingModel(std::shared_ptr<SpeechModel> real) : m_real(std::move(real)) {}
    std::expected<std::unique_ptr<Recogniser>, std::string> new_state() override {
        auto s = m_real->new_state();
        if (!s) return std::unexpected(s.error());
        return std::make_unique<Counting>(std::move(*s), *this);
    }
    std::atomic<int> fulls{0};
    std::atomic<int> successes{0};

private:
    class Counting final : public Recogniser {
    public:
        Counting(std::unique_ptr<Recogniser> r, CountingModel& m) : m_r(std::move(r)), m_m(m) {}
        int full(std::span<const float> samples, int threads) override {
            const int rc = m_r->full(samples, threads);
            ++m_m.fulls;
            if (rc == 0) ++m_m.successes;
            return rc;
        }
        std::vector<Segment> segments() override { return m_r->segments(); }

    private:
        std::unique_ptr<Recogniser> m_r;
        CountingModel& m_m;
    };
    std::shared_ptr<SpeechModel> m_real;
};

TEST(WhisperModel, WorkerRunsTheRealRecogniserOnEachLoudWindow) {
    REQUIRE_TEST_MODEL();
    auto real = load_whisper_model(test_model());
    ASSERT_TRUE(real);
    auto counting = std::make_shared<CountingModel>(*real);
    auto [tx, rx] = make_channel();
    AudioWindow loud{tone(window_samples, 0.3F), 0, 5000, 0.3F / std::numbers::sqrt2_v<float>};
    tx.send(loud);
    tx.send(AudioWindow{std::vector<float>(window_samples, 0.0F), 5000, 10000, 0.0F});  // gated
    { WindowSender gone = std::move(tx); }
    int events = 0;
    run_worker(
        counting, std::move(rx), std::make_shared<std::atomic<bool>>(false),
        [&events](std::string_view, const nlohmann::ordered_json&) { ++events; }, 2);
    EXPECT_EQ(counting->fulls.load(), 1);
    EXPECT_EQ(counting->successes.load(), 1);
    EXPECT_EQ(events, 0);  // no words from a model without weights
}

}  // namespace
