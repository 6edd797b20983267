// Voice questions for the desktop app, whose web view has no speech recognition:
// the microphone (the default input device) is recorded through the same capture
// layer as the radio, cut into utterances at the speaker's pauses, and every
// utterance is recognised by the installed speech model and broadcast as
// "voice:transcript". Nothing leaves the machine.
//
// A listening session is numbered; its transcripts and its one closing
// "voice:state" event carry the number, so a page that has moved on to a newer
// session ignores the stragglers of an older one.
//
// Threads: VoiceState's methods from any thread, none of them waits for a
// recognition. While a session runs, "vantor-mic" sets up the stream and waits,
// the audio system's stream thread runs the UtteranceCutter, and "vantor-voice"
// recognises utterances one at a time.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/audio.hpp"
#include "radio/capture.hpp"
#include "radio/model/catalog.hpp"
#include "radio/speech.hpp"
#include "radio/worker.hpp"

namespace vantor::radio {

// How speech is told from the room, at 16 kHz. A fixed-length window (the radio's
// five seconds) would make a spoken question wait for the window to fill and cut
// words in half; cutting at the pause after the question answers as soon as the
// speaker stops.
namespace voice {
inline constexpr std::size_t rate = model_rate;
inline constexpr std::size_t frame_samples = 320;  // 20 ms: the detector's unit
// Quieter frames are never speech (about −40 dBFS) ...
inline constexpr float min_speech_level = 0.01F;
// ... and speech stands this far above the room's own noise (a television beside
// the user raises the noise floor, so only nearer, louder speech counts).
inline constexpr float above_floor = 3.0F;
// The noise floor drops at once to a quieter frame and creeps up over about 20 s.
inline constexpr float floor_rise = 1.0F / 1000.0F;
inline constexpr std::size_t onset_frames = 3;         // 60 ms of sound starts speech; a click is shorter
inline constexpr std::size_t preroll_frames = 15;      // 300 ms kept from before the onset: the first syllable
inline constexpr std::size_t pause_frames = 40;        // 800 ms of quiet ends the utterance
inline constexpr std::size_t tail_frames = 15;         // 300 ms of that quiet kept after the last speech
inline constexpr std::size_t min_voiced_frames = 10;   // under 200 ms of speech: a cough or a knock
inline constexpr std::size_t max_samples = 15 * rate;  // a question is shorter; bounds the wait
// The recogniser skips input under a second; shorter utterances are padded with silence.
inline constexpr std::size_t min_recognised_samples = rate + rate / 10;
// Single-utterance listening gives up after this long without speech.
inline constexpr std::size_t no_speech_samples = 8 * rate;
}  // namespace voice

// Error words of a session that ended badly, as a web speech recogniser names them.
namespace voice_error {
inline constexpr std::string_view no_speech = "no-speech";
inline constexpr std::string_view audio_capture = "audio-capture";
inline constexpr std::string_view aborted = "aborted";
inline constexpr std::string_view recognizer = "recognizer-failed";
}  // namespace voice_error

// Turns microphone buffers into utterances sent over the channel. In single mode
// it finishes after the first utterance, or after a long wait without speech.
//
// Threads: one thread at a time (the stream thread, then whoever flushes).
class UtteranceCutter {
public:
    // Called once when single-mode listening is over: an empty word after the
    // utterance was sent, "no-speech" when none came.
    using Finished = std::function<void(std::string_view error)>;

    UtteranceCutter(platform::StreamConfig config, bool single, WindowSender sender, Finished finished,
                    Windower::Clock clock = wall_clock_ms);

    // One delivered buffer of interleaved samples in the device format.
    void on_buffer(std::span<const std::byte> interleaved);
    // 16 kHz mono samples.
    void on_mono(std::span<const float> samples);
    // Sends the utterance under way, if it held enough speech (the user stopped
    // listening mid-sentence).
    void flush();

    bool finished() const { return m_finished; }
    bool in_speech() const { return m_in_speech; }
    float noise_floor() const { return m_floor; }

private:
    void on_frame(std::span<const float> frame);
    void cut();
    void finish(std::string_view error);

    platform::StreamConfig m_config;
    unsigned m_channels;
    double m_ratio;
    bool m_single;
    WindowSender m_sender;
    Finished m_on_finished;
    Windower::Clock m_clock;

    std::vector<float> m_mono;  // reused between buffers
    std::vector<float> m_resampled;
    std::vector<float> m_partial;  // samples short of a whole frame
    std::vector<float> m_preroll;  // the latest frames before speech
    std::vector<float> m_utterance;
    std::optional<float> m_floor_seen;
    float m_floor = 0.0F;
    bool m_in_speech = false;
    bool m_finished = false;
    std::size_t m_onset = 0;
    std::size_t m_voiced = 0;
    std::size_t m_quiet = 0;
    std::size_t m_last_voiced_end = 0;  // samples of the utterance up to its last speech
    std::size_t m_waited = 0;           // samples heard in single mode; speech ends the wait
};

struct VoiceStatus {
    bool listening = false;
    std::optional<std::uint64_t> session;  // the listening session
    std::optional<std::string> model;      // its model's label
    bool continuous = false;

    nlohmann::ordered_json to_json() const;
};

// The error of voice_start when the model file is missing; names what to download.
std::string model_missing_error(std::string_view label);

class VoiceState {
public:
    explicit VoiceState(RecognitionDeps deps);
    ~VoiceState();  // aborts and joins every session
    VoiceState(const VoiceState&) = delete;
    VoiceState& operator=(const VoiceState&) = delete;

    VoiceStatus status() const;
    // Starts listening with the model `label`: continuously (utterance after
    // utterance) or for a single utterance. Listening already with the same
    // model and mode answers that session; anything else listening is aborted.
    std::expected<VoiceStatus, std::string> start(std::string_view label, bool continuous);
    // Stops the listening session (only `session`, when given). A stop still
    // recognises the utterance under way; `discard` drops it and everything queued.
    VoiceStatus stop(std::optional<std::uint64_t> session, bool discard);

    // Sessions stopped but still finishing their recognition; for tests.
    std::size_t finishing() const;

    struct Flags;

private:
    struct Session {
        std::uint64_t id = 0;
        const model::Entry* model = nullptr;
        bool continuous = false;
        std::shared_ptr<Flags> flags;
        std::thread capture;
        std::thread worker;
    };

    VoiceStatus status_locked() const;
    // Moves the current session to the finishing ones, asking it to end.
    void retire_locked(bool discard);
    // Joins finishing sessions whose threads are done; never waits for one that is not.
    void reap_locked();

    RecognitionDeps m_deps;
    mutable std::mutex m_mutex;
    std::optional<Session> m_current;
    std::vector<Session> m_finishing;
    std::uint64_t m_next_id = 1;
};

}  // namespace vantor::radio
