// Loopback capture from the default output device: whatever the computer plays,
// without a microphone (PulseAudio / PipeWire on Linux: the default sink's monitor
// source; WASAPI loopback on Windows).
//
// Threads: AudioSystem calls from any thread. A LoopbackStream's callbacks run on
// the audio system's own stream thread, never concurrently with each other;
// destroying the stream stops them (no callback runs after the destructor returns).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace vantor::platform {

enum class SampleFormat { i8, i16, i24, i32, i64, u8, u16, u32, u64, f32, f64 };

struct OutputDevice {
    std::string name;  // the backend's own name for the device
};

struct StreamConfig {
    SampleFormat format = SampleFormat::f32;
    std::uint16_t channels = 2;
    std::uint32_t sample_rate = 48000;
};

// Interleaved samples in the stream's format, native byte order.
using DataCallback = std::function<void(std::span<const std::byte> interleaved)>;
using ErrorCallback = std::function<void(const std::string& error)>;

class LoopbackStream {
public:
    virtual ~LoopbackStream() = default;
    // Starts delivering buffers to the data callback.
    virtual std::expected<void, std::string> start() = 0;
};

class AudioSystem {
public:
    virtual ~AudioSystem() = default;
    // Nothing when the system has no output device (or no audio system answers).
    virtual std::optional<OutputDevice> default_output() = 0;
    // The device's own format, channel count and rate.
    virtual std::expected<StreamConfig, std::string> default_output_config(const OutputDevice& device) = 0;
    // A stopped capture stream recording what `device` plays, in `config`.
    virtual std::expected<std::unique_ptr<LoopbackStream>, std::string> build_loopback(const OutputDevice& device,
                                                                                       const StreamConfig& config,
                                                                                       DataCallback on_data,
                                                                                       ErrorCallback on_error) = 0;
};

// The audio system of this machine; lives as long as the process.
AudioSystem& system_audio();

}  // namespace vantor::platform
