// The speech recogniser seen by the radio: a loaded model that hands out
// recognition states, each running full recognition over 16 kHz mono samples.
// The product's implementation is whisper.cpp on the CPU; tests use doubles.
//
// Threads: a SpeechModel may be shared by threads; a Recogniser belongs to one.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace vantor::radio {

struct Segment {
    std::string text;                // raw bytes from the library, maybe not valid UTF-8
    std::vector<float> token_probs;  // every token of the segment, special tokens included
};

class Recogniser {
public:
    virtual ~Recogniser() = default;
    // Full recognition with English greedy decoding; answers the library's result
    // code (0 on success).
    virtual int full(std::span<const float> samples, int threads) = 0;
    // The segments of the last successful recognition, in order.
    virtual std::vector<Segment> segments() = 0;
};

class SpeechModel {
public:
    virtual ~SpeechModel() = default;
    // A fresh recognition state; the error is a failure name.
    virtual std::expected<std::unique_ptr<Recogniser>, std::string> new_state() = 0;
};

// Loads a whisper.cpp model file on the CPU; the error is the failure name
// ("InitError" when the library refuses the file).
std::expected<std::shared_ptr<SpeechModel>, std::string> load_whisper_model(const std::filesystem::path& path);

using LoadModel = std::function<std::expected<std::shared_ptr<SpeechModel>, std::string>(const std::filesystem::path&)>;

// One loaded model per file for as long as anyone holds it, so the radio and
// voice questions running together share the model's memory (hundreds of MB for
// the larger models) instead of loading it twice. A loaded model serves any number
// of recognition states at once, each on its own thread.
//
// Threads: load from any thread; a load of a file already loading waits for it.
class SharedModels {
public:
    explicit SharedModels(LoadModel load = load_whisper_model) : m_load(std::move(load)) {}
    std::expected<std::shared_ptr<SpeechModel>, std::string> load(const std::filesystem::path& path);

private:
    std::mutex m_mutex;
    LoadModel m_load;
    std::map<std::filesystem::path, std::weak_ptr<SpeechModel>> m_models;
};

}  // namespace vantor::radio
