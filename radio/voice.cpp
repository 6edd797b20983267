/*
 * Listens to the microphone and turns what is said into transcript events. VoiceState::start
 * checks the model and the device, then starts two threads joined by a channel: run_microphone
 * feeds buffers to an UtteranceCutter, which sends whole utterances, and run_voice_worker
 * recognises them and emits the results. Both threads share a Flags object with the requests to
 * end, the first error and their done marks. A stopped or replaced session moves to m_finishing
 * and is joined later, by reap_locked or the destructor. m_mutex guards the sessions, and start
 * releases it while the model loads.
 */
#include "radio/voice.hpp"

#include <algorithm>
#include <iostream>
#include <system_error>
#include <utility>

#include "platform/thread_name.hpp"

namespace vantor::radio {

namespace {

constexpr std::string_view no_microphone = "no microphone \u2014 connect one and make it the default input device";

}  // namespace

// A channel count of 0 is taken as 1. The ratio is device samples per model sample: 48,000 Hz
// against 16,000 Hz gives 3.
UtteranceCutter::UtteranceCutter(platform::StreamConfig config, bool single, WindowSender sender, Finished finished,
                                 Windower::Clock clock)
    : m_config(config),
      m_channels(config.channels == 0 ? 1 : config.channels),
      m_ratio(static_cast<double>(config.sample_rate) / static_cast<double>(model_rate)),
      m_single(single),
      m_sender(std::move(sender)),
      m_on_finished(std::move(finished)),
      m_clock(clock) {
    // Utterances grow by whole frames and reach the 240,000-sample limit exactly, so they never
    // outgrow this block on the stream thread.
    m_utterance.reserve(voice::max_samples);
}

void UtteranceCutter::on_buffer(std::span<const std::byte> interleaved) {
    if (m_finished) return;
    const auto samples = to_float(m_config.format, interleaved);
    m_mono = downmix(samples, m_channels);
    m_resampled.clear();
    pick_frames(m_mono, m_ratio, m_resampled);
    on_mono(m_resampled);
}

// Splits input of any length into 320-sample frames and carries the rest over. With 100 samples
// held and 700 arriving, 220 complete the first frame, 320 make a second and 160 wait in
// m_partial.
void UtteranceCutter::on_mono(std::span<const float> samples) {
    std::size_t i = 0;
    if (!m_partial.empty()) {
        i = std::min(voice::frame_samples - m_partial.size(), samples.size());
        m_partial.insert(m_partial.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(i));
        if (m_partial.size() < voice::frame_samples) return;
        on_frame(m_partial);
        m_partial.clear();
    }
    for (; samples.size() - i >= voice::frame_samples; i += voice::frame_samples) {
        on_frame(samples.subspan(i, voice::frame_samples));
    }
    m_partial.insert(m_partial.end(), samples.begin() + static_cast<std::ptrdiff_t>(i), samples.end());
}

void UtteranceCutter::on_frame(std::span<const float> frame) {
    // One buffer can hold several frames, and an earlier one may have ended the listening.
    if (m_finished) return;
    const float level = rms(frame);
    // Judged against the floor before this frame changes it. With a floor of 0.02 the bar is 0.06,
    // so a level of 0.05 is not voiced and lifts the floor to 0.02003. In a very quiet room the
    // fixed minimum of 0.01 decides.
    const bool voiced = level >= std::max(voice::min_speech_level, voice::above_floor * m_floor);
    m_floor = level < m_floor ? level : m_floor + (level - m_floor) * voice::floor_rise;
    // A knock or a cough does not end the wait for speech, so it counts as waiting too.
    if (m_single) m_waited += frame.size();

    if (!m_in_speech) {
        m_preroll.insert(m_preroll.end(), frame.begin(), frame.end());
        constexpr std::size_t keep = voice::preroll_frames * voice::frame_samples;
        if (m_preroll.size() > keep) {
            m_preroll.erase(m_preroll.begin(), m_preroll.end() - static_cast<std::ptrdiff_t>(keep));
        }
        // Onset frames must follow one another; a single quiet frame starts the count again.
        m_onset = voiced ? m_onset + 1 : 0;
        if (m_onset >= voice::onset_frames) {
            m_in_speech = true;
            // The pre-roll already ends with the onset frames, so the utterance holds those three
            // and at most twelve earlier ones.
            m_utterance.assign(m_preroll.begin(), m_preroll.end());
            m_preroll.clear();
            m_voiced = m_onset;
            m_quiet = 0;
            m_last_voiced_end = m_utterance.size();
        } else if (m_single && m_waited >= voice::no_speech_samples) {
            // Reached only outside speech, so a question begun just before the limit is still
            // heard out.
            finish(voice_error::no_speech);
        }
        return;
    }

    m_utterance.insert(m_utterance.end(), frame.begin(), frame.end());
    if (voiced) {
        ++m_voiced;
        m_quiet = 0;
        m_last_voiced_end = m_utterance.size();
    } else {
        ++m_quiet;
    }
    // Quiet frames count only in a row, since a voiced one resets them. At the length limit a
    // speaker is cut off mid-sentence, and what follows needs a new onset.
    if (m_quiet >= voice::pause_frames || m_utterance.size() >= voice::max_samples) cut();
}

void UtteranceCutter::cut() {
    // The onset frames count too, so seven more voiced frames are needed. A shorter sound is
    // dropped, and single mode goes on waiting.
    const bool spoken = m_voiced >= voice::min_voiced_frames;
    if (spoken) {
        // After a full pause this drops 25 of the 40 quiet frames. The minimum matters at the
        // length limit, where fewer than 15 quiet frames may have followed the last speech.
        m_utterance.resize(std::min(m_utterance.size(), m_last_voiced_end + voice::tail_frames * voice::frame_samples));
        AudioWindow w;
        w.level = rms(m_utterance);
        w.ended_at_ms = m_clock();
        // Level and span are taken before the padding below, so silence added for the recogniser
        // affects neither. An utterance of 32,000 samples spans 2,000 ms.
        const std::uint64_t span_ms = m_utterance.size() * 1000 / model_rate;
        w.started_at_ms = w.ended_at_ms > span_ms ? w.ended_at_ms - span_ms : 0;
        w.samples = std::move(m_utterance);
        if (w.samples.size() < voice::min_recognised_samples) w.samples.resize(voice::min_recognised_samples, 0.0F);
        m_sender.send(std::move(w));
        // The storage left with the window, so the buffer is put back into a known empty state and
        // reserved anew.
        m_utterance = {};
        m_utterance.reserve(voice::max_samples);
    } else {
        m_utterance.clear();
    }
    m_in_speech = false;
    m_onset = 0;
    m_voiced = 0;
    m_quiet = 0;
    m_last_voiced_end = 0;
    if (spoken && m_single) finish({});
}

void UtteranceCutter::flush() {
    if (m_in_speech && !m_finished) cut();
}

void UtteranceCutter::finish(std::string_view error) {
    if (m_finished) return;
    // Set before the callback, so a repeated call cannot report the end twice.
    m_finished = true;
    m_preroll.clear();
    if (m_on_finished) m_on_finished(error);
}

nlohmann::ordered_json VoiceStatus::to_json() const {
    nlohmann::ordered_json j;
    j["listening"] = listening;
    // A missing value is written as null, so the key is always there.
    j["session"] = session ? nlohmann::ordered_json(*session) : nlohmann::ordered_json(nullptr);
    j["model"] = model ? nlohmann::ordered_json(*model) : nlohmann::ordered_json(nullptr);
    j["continuous"] = continuous;
    return j;
}

std::string model_missing_error(std::string_view label) {
    return "speech model " + std::string(label) +
           " is not downloaded \u2014 download it in Settings under AI Radio (Whisper) to ask by voice";
}

// What a session's threads share: the requests to end and how it ended.
struct VoiceState::Flags {
    // stop_capture also means "no longer listening" to status_locked. Each done mark is set as the
    // last step of its thread's body, so reap_locked can join without waiting for work.
    std::atomic<bool> stop_capture{false};
    std::atomic<bool> discard{false};
    std::atomic<bool> capture_done{false};
    std::atomic<bool> worker_done{false};

    // Ends listening; the first error word given is the one reported.
    void end(std::string_view word, std::string_view text) {
        {
            std::lock_guard lock(m_mutex);
            if (m_error.empty() && !word.empty()) {
                m_error = word;
                m_message = text;
            }
        }
        // Set without an error word too, since a normal end stops the recording the same way. The
        // reason is stored first, so it is in place when the stop is seen.
        stop_capture.store(true);
    }

    // Without an error the word is null, while the message is an empty string.
    nlohmann::ordered_json closing(std::uint64_t session) {
        std::lock_guard lock(m_mutex);
        nlohmann::ordered_json j;
        j["session"] = session;
        j["listening"] = false;
        j["error"] = m_error.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(m_error);
        j["message"] = m_message;
        return j;
    }

private:
    std::mutex m_mutex;
    std::string m_error;
    std::string m_message;
};

namespace {

nlohmann::ordered_json transcript_json(std::uint64_t session, const Transcript& t) {
    // Confidence is taken from the transcript's own JSON, so both show it in the same form. The
    // key has to exist there, because lookup in a const object cannot add it.
    const auto plain = t.to_json();
    nlohmann::ordered_json j;
    j["session"] = session;
    j["text"] = t.text;
    j["final"] = true;
    j["confidence"] = plain["confidence"];
    j["captured_started_at_ms"] = t.captured_started_at_ms;
    j["captured_ended_at_ms"] = t.captured_ended_at_ms;
    return j;
}

// The body of "vantor-mic": records until asked to stop or until the cutter is
// done, then hands over the utterance under way. Ending drops the sender.
void run_microphone(platform::AudioSystem& audio, const platform::CaptureDevice& device,
                    const platform::StreamConfig& config, bool continuous, WindowSender sender,
                    const std::shared_ptr<VoiceState::Flags>& flags) {
    {
        auto cutter = std::make_shared<UtteranceCutter>(config, !continuous, std::move(sender),
                                                        [flags](std::string_view error) { flags->end(error, {}); });
        const bool recorded = record(
            audio, device, config, [cutter](std::span<const std::byte> data) { cutter->on_buffer(data); },
            [flags](const std::string& error) { flags->end(voice_error::audio_capture, error); }, flags->stop_capture,
            "[vantor mic] ");
        // The stream is gone: the cutter is this thread's alone now.
        if (!recorded) {
            // An error already reported by the callback keeps its own message. Either way the
            // error is stored before the block ends and drops the sender, so a worker that sees
            // the channel close finds it.
            flags->end(voice_error::audio_capture, "the microphone could not be recorded");
        } else if (!flags->discard.load()) {
            cutter->flush();
        }
    }
    flags->capture_done.store(true);
}

// The body of "vantor-voice": recognises utterances until the channel closes or the
// session is discarded, then says how the session ended.
void run_voice_worker(std::shared_ptr<SpeechModel> model, WindowReceiver receiver,
                      const std::shared_ptr<VoiceState::Flags>& flags, std::uint64_t session, const Emit& emit,
                      int threads) {
    if (auto state = model->new_state(); !state) {
        std::cerr << "[vantor voice] could not create state: " << state.error() << "\n";
        flags->end(voice_error::recognizer, state.error());
    } else {
        AudioWindow utterance;
        // Only a discard leaves early; after a plain stop the loop runs on until the channel
        // closes, so the last utterance is still recognised. The 200 ms timeout limits how long an
        // idle worker overlooks a discard.
        while (!flags->discard.load()) {
            const auto got = receiver.receive(utterance, std::chrono::milliseconds(200));
            if (got == WindowChannel::Recv::closed) break;
            if (got == WindowChannel::Recv::timeout) continue;
            auto result = process_window(**state, utterance, threads);
            if (flags->discard.load()) break;  // a discarded session says nothing more
            if (!result) {
                // A failed utterance is only logged and the session goes on; a result without a
                // transcript emits nothing.
                std::cerr << "[vantor voice] full() failed: " << result.error() << "\n";
            } else if (*result) {
                emit("voice:transcript", transcript_json(session, **result));
            }
        }
        // The state goes before the model's last share, which frees the context.
        state->reset();
    }
    model.reset();
    // Both branches lead here, so a session that never got a recognition state also sends its
    // closing event.
    emit("voice:state", flags->closing(session));
    flags->worker_done.store(true);
}

}  // namespace

VoiceState::VoiceState(RecognitionDeps deps) : m_deps(std::move(deps)) {}

VoiceState::~VoiceState() {
    std::lock_guard lock(m_mutex);
    // Moves the current session in with the finishing ones, so one loop ends them all. The flags
    // do not interrupt a recognition under way, so the joins can wait for one.
    retire_locked(true);
    for (auto& s : m_finishing) {
        s.flags->discard.store(true);
        s.flags->end(voice_error::aborted, {});
        if (s.capture.joinable()) s.capture.join();
        if (s.worker.joinable()) s.worker.join();
    }
}

VoiceStatus VoiceState::status_locked() const {
    VoiceStatus s;
    // A session that ended by itself is no longer listening, though not yet retired.
    if (!m_current || m_current->flags->stop_capture.load()) return s;
    s.listening = true;
    s.session = m_current->id;
    s.model = std::string(m_current->model->label);
    s.continuous = m_current->continuous;
    return s;
}

VoiceStatus VoiceState::status() const {
    std::lock_guard lock(m_mutex);
    return status_locked();
}

std::size_t VoiceState::finishing() const {
    std::lock_guard lock(m_mutex);
    return m_finishing.size();
}

void VoiceState::retire_locked(bool discard) {
    if (!m_current) return;
    // Discard is set before the stop: the capture thread checks it after leaving record, and would
    // otherwise flush an utterance meant to be dropped.
    if (discard) m_current->flags->discard.store(true);
    m_current->flags->end(discard ? voice_error::aborted : std::string_view{}, {});
    m_finishing.push_back(std::move(*m_current));
    // After the move the optional still holds a session, now with null flags, which status_locked
    // would dereference.
    m_current.reset();
}

void VoiceState::reap_locked() {
    // Destroying a joinable std::thread ends the program, so both are joined before the entry is
    // erased.
    std::erase_if(m_finishing, [](Session& s) {
        if (!s.flags->capture_done.load() || !s.flags->worker_done.load()) return false;
        s.capture.join();
        s.worker.join();
        return true;
    });
}

std::expected<VoiceStatus, std::string> VoiceState::start(std::string_view label, bool continuous) {
    const model::Entry* entry = model::find(label);
    if (!entry) return std::unexpected("unknown model: " + std::string(label));
    std::uint64_t id = 0;
    {
        std::lock_guard lock(m_mutex);
        reap_locked();
        // A session that has already ended by itself does not match, so asking again with the same
        // model and mode starts a new one.
        if (m_current && !m_current->flags->stop_capture.load() && m_current->model == entry &&
            m_current->continuous == continuous) {
            return status_locked();
        }
        // The old session is aborted before the checks below, so it stays ended even when this
        // start fails.
        retire_locked(true);
        id = m_next_id++;
    }

    const auto dir = m_deps.data_dir();
    if (!dir) return std::unexpected(std::string(model::no_data_dir));
    const auto path = model::file_path(*dir, *entry);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::unexpected(model_missing_error(entry->label));
    // Runs without m_mutex, so status and stop can answer while a large model loads.
    auto speech = m_deps.load_model(path);
    if (!speech) return std::unexpected("loading whisper model: " + speech.error());

    platform::AudioSystem& audio = *m_deps.audio;
    const auto device = audio.default_device(platform::CaptureSource::microphone);
    if (!device) return std::unexpected(std::string(no_microphone));
    const auto config = audio.device_config(*device);
    if (!config) return std::unexpected(std::string("reading the microphone's format"));

    Session s;
    s.id = id;
    s.model = entry;
    s.continuous = continuous;
    s.flags = std::make_shared<Flags>();
    auto channel = make_channel();
    try {
        // The thread owns copies of the device, format and flags but refers to the audio system,
        // which must therefore outlive the session.
        s.capture = std::thread(
            [&audio, dev = *device, cfg = *config, continuous, tx = std::move(channel.sender),
             flags = s.flags]() mutable { run_microphone(audio, dev, cfg, continuous, std::move(tx), flags); });
    } catch (const std::system_error&) {
        return std::unexpected(std::string("spawning microphone thread"));
    }
    platform::name_thread(s.capture, "vantor-mic");
    try {
        s.worker = std::thread([model = std::move(*speech), rx = std::move(channel.receiver), flags = s.flags, id,
                                emit = m_deps.emit, threads = m_deps.recognition_threads]() mutable {
            run_voice_worker(std::move(model), std::move(rx), flags, id, emit, threads);
        });
    } catch (const std::system_error& e) {
        // The microphone thread is already running and must be stopped and joined before s is
        // destroyed on return.
        s.flags->discard.store(true);
        s.flags->end(voice_error::aborted, {});
        s.capture.join();
        return std::unexpected(std::string(e.what()));
    }
    platform::name_thread(s.worker, "vantor-voice");

    std::lock_guard lock(m_mutex);
    // Another start may have finished meanwhile: the last one to get here wins.
    retire_locked(true);
    m_current = std::move(s);
    return status_locked();
}

VoiceStatus VoiceState::stop(std::optional<std::uint64_t> session, bool discard) {
    std::lock_guard lock(m_mutex);
    reap_locked();
    // A number other than the current session's changes nothing, so a late stop for an older
    // session cannot end a newer one.
    if (m_current && (!session || *session == m_current->id)) retire_locked(discard);
    return status_locked();
}

}  // namespace vantor::radio
