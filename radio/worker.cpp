/*
 * Turns captured audio windows into transcript events. run_worker takes one window at a time from
 * the channel and passes it to process_window, which drops quiet windows and runs the recogniser
 * on the rest. transcript_from then joins the recognised segments, filters noise phrases and
 * averages the token probabilities. What survives is emitted as JSON, while failures go to
 * standard error and the loop carries on.
 */
#include "radio/worker.hpp"

#include "radio/text.hpp"

#include <array>
#include <charconv>
#include <iostream>

namespace vantor::radio {

nlohmann::ordered_json Transcript::to_json() const {
    // The shortest text that reads back as the same 32-bit value: 0.9, not 0.8999999761581421.
    std::array<char, 32> buf{};
    const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), confidence);
    double shown = confidence;
    // Parsed back as a double, so the JSON shows the short decimal; if to_chars fails, the plainly
    // widened value stays.
    if (ec == std::errc()) std::from_chars(buf.data(), end, shown);
    nlohmann::ordered_json j;
    j["captured_started_at_ms"] = captured_started_at_ms;
    j["captured_ended_at_ms"] = captured_ended_at_ms;
    j["text"] = text;
    j["confidence"] = shown;
    return j;
}

// Keeps one processor free when there are more than two, and caps the result at eight: 0 gives 2,
// 2 gives 2, 4 gives 3, 16 gives 8.
int recognition_threads(unsigned logical_processors) {
    if (logical_processors == 0) return 2;
    const unsigned n = logical_processors > 2 ? logical_processors - 1 : logical_processors;
    return static_cast<int>(n > 8 ? 8 : n);
}

std::string full_failure_name(int code) {
    switch (code) {
        case -1: return "UnableToCalculateSpectrogram";
        case 7: return "FailedToEncode";
        case 8: return "FailedToDecode";
        default: return "GenericError(" + std::to_string(code) + ")";
    }
}

namespace {

// Entries must be lower case, because is_noise lower-cases only the text it searches.
constexpr std::array<std::string_view, 9> noise_phrases{
    "thanks for watching",
    "thank you for watching",
    "subscribe to",
    "like and subscribe",
    "[music]",
    "(music)",
    "[applause]",
    "(applause)",
    "\u266A",
};

}  // namespace

// Matches anywhere in the text, so one phrase inside a longer sentence discards the whole
// transcript.
bool is_noise(std::string_view text) {
    const std::string lower = ascii_lower(text);
    for (const auto phrase : noise_phrases) {
        if (lower.find(phrase) != std::string::npos) return true;
    }
    return false;
}

std::optional<Transcript> transcript_from(std::span<const Segment> segments, const AudioWindow& window) {
    std::string combined;
    double sum = 0.0;
    std::size_t count = 0;
    for (const auto& seg : segments) {
        const std::string text = to_valid_utf8(seg.text);
        const std::string_view trimmed = trim(text);
        if (!trimmed.empty()) {
            if (!combined.empty()) combined += ' ';
            combined += trimmed;
        }
        // Tokens of blank segments count too: 0.8 and 0.6 from a spoken segment with 0.4 from a
        // blank one average to 0.6.
        for (const float p : seg.token_probs) {
            sum += p;
            ++count;
        }
    }
    const std::string_view text = trim(combined);
    // Tested on the joined text, so a phrase split over two segments is still caught.
    if (text.empty() || is_noise(text)) return std::nullopt;
    Transcript t;
    t.captured_started_at_ms = window.started_at_ms;
    t.captured_ended_at_ms = window.ended_at_ms;
    t.text = std::string(text);
    t.confidence = count > 0 ? static_cast<float>(sum / static_cast<double>(count)) : 0.0F;
    return t;
}

std::expected<std::optional<Transcript>, std::string> process_window(Recogniser& recogniser, const AudioWindow& window,
                                                                     int threads) {
    // Comes before the empty check, so a quiet window without samples is silence and not an error.
    if (window.level < silence_gate) return std::nullopt;
    if (window.samples.empty()) return std::unexpected("NoSamples");
    if (const int rc = recogniser.full(window.samples, threads); rc != 0) {
        return std::unexpected(full_failure_name(rc));
    }
    const auto segments = recogniser.segments();
    return transcript_from(segments, window);
}

void run_worker(std::shared_ptr<SpeechModel> model, WindowReceiver receiver, std::shared_ptr<std::atomic<bool>> stop,
                Emit emit, int threads) {
    auto state = model->new_state();
    if (!state) {
        std::cerr << "[vantor whisper] could not create state: " << state.error() << "\n";
        return;
    }
    AudioWindow window;
    while (!stop->load()) {
        // The timeout bounds how long an idle worker takes to notice `stop`; a recognition under
        // way runs to its end.
        const auto got = receiver.receive(window, std::chrono::milliseconds(500));
        // Reported only once the queue is empty, so windows sent before the sender closed are
        // still handled unless `stop` is set.
        if (got == WindowChannel::Recv::closed) break;
        if (got == WindowChannel::Recv::timeout) continue;
        auto result = process_window(**state, window, threads);
        if (!result) {
            std::cerr << "[vantor whisper] full() failed: " << result.error() << "\n";
        } else if (*result) {
            emit("radio:transcript", (*result)->to_json());
        }
    }
    // The state goes before the model's last share, which frees the context.
    state->reset();
    model.reset();
}

}  // namespace vantor::radio
