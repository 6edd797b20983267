// The transcription worker: recognises each loud-enough window, joins the
// segments into one text, drops the phrases speech models invent over music or
// silence, scores the rest and broadcasts it as "radio:transcript".
//
// Threads: run_worker is the body of the "vantor-whisper" thread; the text
// functions are pure and callable anywhere.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "platform/audio.hpp"
#include "radio/capture.hpp"
#include "radio/model/catalog.hpp"
#include "radio/speech.hpp"

namespace vantor::radio {

// Broadcasts an event to every listener; delivery failures are the sender's to ignore.
using Emit = std::function<void(std::string_view event, const nlohmann::ordered_json& payload)>;

// Windows quieter than this (root mean square) are never recognised.
inline constexpr float silence_gate = 0.0035F;

struct Transcript {
    std::uint64_t captured_started_at_ms = 0;
    std::uint64_t captured_ended_at_ms = 0;
    std::string text;
    float confidence = 0.0F;

    nlohmann::ordered_json to_json() const;
};

// n − 1 when n > 2, else n, at most 8; 2 when the count is unknown (0).
int recognition_threads(unsigned logical_processors);

// What a recognition service (the team radio, the voice questions) takes from the
// host: where models live, how one is loaded, the audio system and the event sink.
struct RecognitionDeps {
    model::DataDir data_dir;
    LoadModel load_model = load_whisper_model;
    platform::AudioSystem* audio = nullptr;
    Emit emit;
    // Threads the recogniser may use; the logical processor count decides by default.
    int recognition_threads = radio::recognition_threads(std::thread::hardware_concurrency());
};

// "UnableToCalculateSpectrogram" (−1), "FailedToEncode" (7), "FailedToDecode" (8),
// otherwise "GenericError(<code>)".
std::string full_failure_name(int code);

// The text contains one of the phrases models invent over music or silence.
bool is_noise(std::string_view text);

// Joins the segment texts and scores them; nothing when the text is empty or noise.
std::optional<Transcript> transcript_from(std::span<const Segment> segments, const AudioWindow& window);

// One window end to end. Nothing when gated, empty or noise; the error is the
// failure name of the recognition.
std::expected<std::optional<Transcript>, std::string> process_window(Recogniser& recogniser, const AudioWindow& window,
                                                                     int threads);

// The body of the "vantor-whisper" thread. Ends when `stop` is seen (within
// 500 ms when idle, after the current window otherwise) or when the channel is
// closed and empty; releases its share of the model on the way out.
void run_worker(std::shared_ptr<SpeechModel> model, WindowReceiver receiver, std::shared_ptr<std::atomic<bool>> stop,
                Emit emit, int threads);

}  // namespace vantor::radio
