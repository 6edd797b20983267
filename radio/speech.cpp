/*
 * Runs whisper.cpp behind the SpeechModel and Recogniser interfaces. load_whisper_model opens a
 * context without a state, and each new_state call adds a state whose recogniser holds a share of
 * the model, so the context cannot be freed while a recogniser lives. A recogniser's full leaves
 * its result in its own state, and segments reads it back from there. SharedModels keeps only weak
 * references, so it hands out a model still in use but keeps none in memory itself.
 */
#include "radio/speech.hpp"

#include <whisper.h>

#include <cstdio>
#include <mutex>

namespace vantor::radio {

namespace {

// The library reports every step of loading on standard error; the radio keeps
// only what points at a problem, with its own prefix.
void quiet_log(ggml_log_level level, const char* text, void* /*user*/) {
    if (level == GGML_LOG_LEVEL_WARN || level == GGML_LOG_LEVEL_ERROR) {
        std::fprintf(stderr, "[vantor whisper] %s", text);
    }
}

struct ContextDeleter {
    void operator()(whisper_context* c) const { whisper_free(c); }
};
struct StateDeleter {
    void operator()(whisper_state* s) const { whisper_free_state(s); }
};

class WhisperModel;

class WhisperRecogniser final : public Recogniser {
public:
    WhisperRecogniser(std::shared_ptr<WhisperModel> model, whisper_state* state)
        : m_model(std::move(model)), m_state(state) {}
    int full(std::span<const float> samples, int threads) override;
    std::vector<Segment> segments() override;

private:
    std::shared_ptr<WhisperModel> m_model;  // the context outlives every state
    // Members are destroyed in reverse order, so the state is freed before the model share, which
    // may be the last one.
    std::unique_ptr<whisper_state, StateDeleter> m_state;
};

class WhisperModel final : public SpeechModel, public std::enable_shared_from_this<WhisperModel> {
public:
    explicit WhisperModel(whisper_context* ctx) : m_ctx(ctx) {}
    whisper_context* context() const { return m_ctx.get(); }

    // shared_from_this needs a model already owned by a shared_ptr, which load_whisper_model
    // provides with make_shared; otherwise it throws.
    std::expected<std::unique_ptr<Recogniser>, std::string> new_state() override {
        whisper_state* s = whisper_init_state(m_ctx.get());
        if (!s) return std::unexpected("InitError");
        return std::make_unique<WhisperRecogniser>(shared_from_this(), s);
    }

private:
    std::unique_ptr<whisper_context, ContextDeleter> m_ctx;
};

int WhisperRecogniser::full(std::span<const float> samples, int threads) {
    whisper_full_params p = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    p.greedy.best_of = 1;
    p.n_threads = threads;
    p.language = "en";
    p.translate = false;
    // The text of an earlier call is not used as a prompt, so one utterance cannot colour the
    // next.
    p.no_context = true;
    p.single_segment = false;
    p.print_special = false;
    p.print_progress = false;
    p.print_realtime = false;
    p.print_timestamps = false;
    return whisper_full_with_state(m_model->context(), m_state.get(), p, samples.data(),
                                   static_cast<int>(samples.size()));
}

std::vector<Segment> WhisperRecogniser::segments() {
    std::vector<Segment> out;
    const int n = whisper_full_n_segments_from_state(m_state.get());
    // A negative count would become a huge size here; the loop below runs zero times for it.
    out.reserve(static_cast<std::size_t>(n > 0 ? n : 0));
    for (int i = 0; i < n; ++i) {
        Segment seg;
        if (const char* text = whisper_full_get_segment_text_from_state(m_state.get(), i)) seg.text = text;
        const int tokens = whisper_full_n_tokens_from_state(m_state.get(), i);
        for (int t = 0; t < tokens; ++t) {
            seg.token_probs.push_back(whisper_full_get_token_p_from_state(m_state.get(), i, t));
        }
        out.push_back(std::move(seg));
    }
    return out;
}

}  // namespace

std::expected<std::shared_ptr<SpeechModel>, std::string> load_whisper_model(const std::filesystem::path& path) {
    static std::once_flag quiet;
    // The log callback is global to the library and has to be set before the first load, whose
    // messages would otherwise go out unfiltered.
    std::call_once(quiet, [] { whisper_log_set(quiet_log, nullptr); });

    whisper_context_params params = whisper_context_default_params();
    params.use_gpu = false;
    params.flash_attn = false;
    params.gpu_device = 0;
    params.dtw_token_timestamps = false;
    whisper_context* ctx = whisper_init_from_file_with_params_no_state(path.string().c_str(), params);
    if (!ctx) return std::unexpected("InitError");
    return std::make_shared<WhisperModel>(ctx);
}

std::expected<std::shared_ptr<SpeechModel>, std::string> SharedModels::load(const std::filesystem::path& path) {
    // Held through the load itself, so a second caller waits and then finds the first one's model.
    // Loads of different files wait for each other too.
    std::lock_guard lock(m_mutex);
    // A new path gets an empty entry here. That entry, one left by a failed load and one whose
    // model was released all give null, so the file is loaded again.
    if (auto held = m_models[path].lock()) return held;
    auto loaded = m_load(path);
    if (loaded) m_models[path] = *loaded;
    return loaded;
}

}  // namespace vantor::radio
