/*
 * Checks the steps from a window of sound to a transcript event, first one by one and then
 * together. The pure functions come first: thread count, failure names, noise phrases and the
 * joining of segments. process_window() then puts the silence gate and the recogniser in front of
 * them, and run_worker() repeats that for windows from a channel until the channel closes or the
 * stop flag is set. A shared Script supplies the recogniser's answers in order and counts its
 * calls, so tests can tell a window that was refused from one whose text was dropped.
 */
#include "radio/worker.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <thread>

#include "tests/radio/recogniser_double.hpp"

namespace {

using namespace vantor::radio;
using vantor::radio::doubles::DoubleModel;
using vantor::radio::doubles::DoubleRecogniser;
using vantor::radio::doubles::Script;
using Json = nlohmann::ordered_json;

// A window that passes the silence gate. The level is set by hand and not computed from the
// samples, so a test can change it alone to make the same window count as silent.
AudioWindow loud_window(std::uint64_t start = 1000, std::uint64_t end = 6000) {
    AudioWindow w;
    w.samples.assign(window_samples, 0.1F);
    w.started_at_ms = start;
    w.ended_at_ms = end;
    w.level = 0.1F;
    return w;
}

// One token of probability 0.5 unless a test cares about confidence.
Segment seg(std::string text, std::vector<float> probs = {0.5F}) {
    return Segment{std::move(text), std::move(probs)};
}

TEST(RecognitionThreads, OneLessThanTheProcessorsAboveTwoAtMostEight) {
    // The rule is n - 1, kept between 2 and 8 but not above n itself: 4 gives 3, 3 gives 2, 1
    // stays 1 and 64 gives 8. A count of 0 means the number of processors is unknown and gives 2.
    const std::pair<unsigned, int> cases[] = {{0, 2}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {8, 7}, {9, 8}, {64, 8}};
    for (const auto& [n, want] : cases) EXPECT_EQ(recognition_threads(n), want) << n;
}

TEST(FullFailureName, NamesTheKnownCodes) {
    EXPECT_EQ(full_failure_name(-1), "UnableToCalculateSpectrogram");
    EXPECT_EQ(full_failure_name(7), "FailedToEncode");
    EXPECT_EQ(full_failure_name(8), "FailedToDecode");
    // A code without a name keeps its number in the text, so the log still tells such failures
    // apart.
    EXPECT_EQ(full_failure_name(-6), "GenericError(-6)");
}

TEST(IsNoise, MatchesEveryPhraseAnywhereAfterAsciiLowerCasing) {
    // Phrases match inside longer text, but "subscribed to" shows that the bare word "subscribe"
    // is not enough.
    const std::pair<const char*, bool> cases[] = {
        {"Thanks for watching", true},
        {"THANKS FOR WATCHING and see you next time", true},
        {"Thank you for watching.", true},
        {"Please subscribe to the channel", true},
        {"like and subscribe", true},
        {"[MUSIC]", true},
        {"(Music)", true},
        {"[Applause]", true},
        {"(APPLAUSE) great move", true},
        {"\xE2\x99\xAA la la \xE2\x99\xAA", true},
        {"Box box, box box", false},
        {"We are checking the data", false},
        {"THANKS FOR WATCH\xC4\xB0NG", false},  // dotted capital I is not lower-cased
        {"[M\xC3\x9AS\xC3\x8D"
         "C]",
         false},  // accented capitals are not A-Z
        {"subscribed to", false},
    };
    for (const auto& [text, noise] : cases) EXPECT_EQ(is_noise(text), noise) << text;
}

TEST(TranscriptFrom, JoinsTrimmedSegmentsWithOneSpace) {
    // Each segment is trimmed before joining and the blank one is skipped, so it leaves no double
    // space. The times are taken over from the window.
    const std::vector<Segment> segs{seg(" Box"), seg("box "), seg("   "), seg("\tpush now\n")};
    const auto t = transcript_from(segs, loud_window(10, 20));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->text, "Box box push now");
    EXPECT_EQ(t->captured_started_at_ms, 10U);
    EXPECT_EQ(t->captured_ended_at_ms, 20U);
}

TEST(TranscriptFrom, ConfidenceIsTheMeanOverEveryTokenIncludingEmptySegments) {
    // The tokens are pooled, not averaged segment by segment: (0.9 + 0.7 + 0.2) / 3 is 0.6,
    // whereas the mean of the segment means would be 0.5. "that" has no tokens and changes
    // nothing.
    const std::vector<Segment> segs{seg("Copy", {0.9F, 0.7F}), seg("", {0.2F}), seg("that", {})};
    const auto t = transcript_from(segs, loud_window());
    ASSERT_TRUE(t);
    EXPECT_FLOAT_EQ(t->confidence, (0.9F + 0.7F + 0.2F) / 3.0F);

    const std::vector<Segment> no_tokens{seg("Copy", {})};
    // Without tokens there is nothing to divide by, so the confidence is 0 and the text is still
    // kept.
    EXPECT_EQ(transcript_from(no_tokens, loud_window())->confidence, 0.0F);
}

TEST(TranscriptFrom, NothingForEmptyOrNoiseText) {
    const std::vector<std::vector<Segment>> dropped{
        {},
        {seg(""), seg("  "), seg("\n")},
        {seg("Thanks for"), seg("watching!")},  // the phrase is found in the joined text
        {seg("Box box"), seg("[MUSIC]")},       // one noisy segment drops the whole window
    };
    for (const auto& segs : dropped) EXPECT_FALSE(transcript_from(segs, loud_window()));
}

TEST(TranscriptFrom, InvalidUtf8IsReplacedAndLetterCaseKept) {
    const std::vector<Segment> segs{
        seg("P\xC3\xA9rez \xFF"
            "OK")};
    const auto t = transcript_from(segs, loud_window());
    ASSERT_TRUE(t);
    EXPECT_EQ(t->text,
              "P\xC3\xA9rez \xEF\xBF\xBD"
              "OK");
    // The JSON library throws when it writes a string that is not valid UTF-8, so the bad byte has
    // to be replaced before the text gets here.
    EXPECT_NO_THROW((void)t->to_json().dump());
}

TEST(Transcript, JsonMembersInOrderWithTheFloatsShortestForm) {
    // 0.9F widened to double would print as 0.8999999761581421; the expected text has the short
    // form 0.9.
    Transcript t{1700000000123, 1700000005123, "Box box", 0.9F};
    EXPECT_EQ(
        t.to_json().dump(),
        R"({"captured_started_at_ms":1700000000123,"captured_ended_at_ms":1700000005123,"text":"Box box","confidence":0.9})");
}

TEST(ProcessWindow, SilenceGateAndFailuresNeverReachOrPassTheRecogniser) {
    auto script = std::make_shared<Script>();
    DoubleRecogniser rec(script);

    AudioWindow quiet = loud_window();
    quiet.level = 0.0034F;
    // An empty optional inside a successful result: silence is not an error, there is just nothing
    // to send.
    EXPECT_EQ(process_window(rec, quiet, 3), std::nullopt);
    EXPECT_EQ(script->calls, 0);

    AudioWindow empty;
    // Loud enough for the gate, so it is the missing samples that are reported, again without a
    // call to the recogniser.
    empty.level = 0.5F;
    EXPECT_EQ(process_window(rec, empty, 3).error(), "NoSamples");
    EXPECT_EQ(script->calls, 0);

    script->answers.push_back({-1, {}});
    // A failed call may still carry segments; the code decides, and its text is not used.
    script->answers.push_back({8, {seg("ignored")}});
    script->answers.push_back({0, {seg("Box box")}});
    AudioWindow at_gate = loud_window();
    // Exactly at the gate counts as loud, so only levels below it are dropped.
    at_gate.level = silence_gate;
    EXPECT_EQ(process_window(rec, at_gate, 3).error(), "UnableToCalculateSpectrogram");
    EXPECT_EQ(process_window(rec, at_gate, 3).error(), "FailedToDecode");
    const auto ok = process_window(rec, at_gate, 3);
    // Two layers to check: that the call succeeded, and that it gave a transcript.
    ASSERT_TRUE(ok && *ok);
    EXPECT_EQ((*ok)->text, "Box box");
    EXPECT_EQ(script->calls, 3);
    EXPECT_EQ(script->last_threads, 3);
    EXPECT_EQ(script->last_samples, window_samples);
}

// Collects what a worker emits. The callback keeps a pointer to this object, so it has to outlive
// the worker; `list` is read directly only after the worker has returned.
struct Events {
    std::mutex mutex;
    std::vector<std::pair<std::string, Json>> list;
    Emit emit() {
        return [this](std::string_view e, const Json& p) {
            std::lock_guard lock(mutex);
            list.emplace_back(std::string(e), p);
        };
    }
    std::size_t size() {
        std::lock_guard lock(mutex);
        return list.size();
    }
};

TEST(RunWorker, EmitsOneTranscriptPerAcceptedWindowAndEndsWhenTheChannelCloses) {
    auto script = std::make_shared<Script>();
    // One answer for each loud window: kept, noise, failed, kept. The failure must not end the
    // loop, or the fourth would be missing.
    script->answers.push_back({0, {seg("Box box")}});
    script->answers.push_back({0, {seg("[Music]")}});
    script->answers.push_back({7, {}});
    script->answers.push_back({0, {seg(" Push", {1.0F}), seg("now ", {0.5F})}});
    auto [tx, rx] = make_channel();
    for (std::uint64_t i = 0; i < 4; ++i) tx.send(loud_window(i * 5000, (i + 1) * 5000));
    AudioWindow quiet = loud_window();
    quiet.level = 0.0F;
    tx.send(quiet);
    { WindowSender gone = std::move(tx); }

    Events events;
    ::testing::internal::CaptureStderr();
    run_worker(std::make_shared<DoubleModel>(script), std::move(rx), std::make_shared<std::atomic<bool>>(false),
               events.emit(), 2);
    // Comparing the whole output also shows that noise and silence are dropped without a log line.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[vantor whisper] full() failed: FailedToEncode\n");
    ASSERT_EQ(events.list.size(), 2U);
    EXPECT_EQ(events.list[0].first, "radio:transcript");
    EXPECT_EQ(events.list[0].second["text"], "Box box");
    EXPECT_EQ(events.list[1].second["text"], "Push now");
    // The fourth window, i = 3, starts at 3 * 5000, which shows that the earlier windows did not
    // shift the times.
    EXPECT_EQ(events.list[1].second["captured_started_at_ms"], 15000);
    EXPECT_EQ(events.list[1].second["confidence"], 0.75);
    EXPECT_EQ(script->calls, 4);  // the silent window never reached it
    // The recogniser's state was released when the worker returned.
    EXPECT_EQ(script->states_alive, 0);
}

TEST(RunWorker, StopWhileRecognisingStillSendsThatWindowAndDropsTheQueue) {
    auto script = std::make_shared<Script>();
    script->hold = true;
    script->answers.push_back({0, {seg("Copy, box this lap")}});
    auto [tx, rx] = make_channel();
    tx.send(loud_window());
    tx.send(loud_window(6000, 11000));  // still queued when the flag is seen

    Events events;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    // The receiver is moved into the thread, which takes a mutable lambda. The sender stays open
    // here, so only the flag can end the worker.
    std::thread worker([&, rx = std::move(rx)]() mutable {
        run_worker(std::make_shared<DoubleModel>(script), std::move(rx), stop, events.emit(), 2);
    });
    script->wait_in_full();
    // Set before the release: in the other order the worker could take the second window before it
    // saw the flag.
    stop->store(true);
    script->release();
    worker.join();
    ASSERT_EQ(events.list.size(), 1U);
    EXPECT_EQ(events.list[0].second["text"], "Copy, box this lap");
    EXPECT_EQ(script->calls, 1);
}

TEST(RunWorker, NoticesStopWithinHalfASecondWhenIdle) {
    auto script = std::make_shared<Script>();
    auto [tx, rx] = make_channel();
    Events events;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::thread worker([&, rx = std::move(rx)]() mutable {
        run_worker(std::make_shared<DoubleModel>(script), std::move(rx), stop, events.emit(), 2);
    });
    // Gives the worker time to reach its wait on the empty channel, so the flag is set while it is
    // idle.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop->store(true);
    worker.join();  // a hang here would be the fault; the suite's timeout reports it
    EXPECT_EQ(script->calls, 0);
    EXPECT_EQ(script->states_alive, 0);
}

TEST(RunWorker, StateFailureLogsAndEnds) {
    auto script = std::make_shared<Script>();
    script->state_fails = true;
    auto [tx, rx] = make_channel();
    // A window is waiting and the channel is open, yet the worker must return: without a state it
    // has nothing to recognise with.
    tx.send(loud_window());
    Events events;
    ::testing::internal::CaptureStderr();
    run_worker(std::make_shared<DoubleModel>(script), std::move(rx), std::make_shared<std::atomic<bool>>(false),
               events.emit(), 2);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[vantor whisper] could not create state: InitError\n");
    EXPECT_EQ(events.size(), 0U);
    EXPECT_EQ(script->calls, 0);
}

}  // namespace
