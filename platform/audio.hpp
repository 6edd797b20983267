// Audio capture from one of two places: what the computer plays (the default
// output device in loopback: PulseAudio / PipeWire record the default sink's
// monitor source, WASAPI records the render endpoint in loopback mode) or the
// user's microphone (the default input device).
//
// Threads: AudioSystem calls from any thread. A CaptureStream's callbacks run on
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

enum class CaptureSource {
    output,      // whatever the computer plays, without a microphone
    microphone,  // the default input device
};

struct CaptureDevice {
    std::string name;  // the backend's own name for the device
    CaptureSource source = CaptureSource::output;
};

struct StreamConfig {
    SampleFormat format = SampleFormat::f32;
    std::uint16_t channels = 2;
    std::uint32_t sample_rate = 48000;
};

// Interleaved samples in the stream's format, native byte order.
using DataCallback = std::function<void(std::span<const std::byte> interleaved)>;
using ErrorCallback = std::function<void(const std::string& error)>;

class CaptureStream {
public:
    virtual ~CaptureStream() = default;
    // Starts delivering buffers to the data callback.
    virtual std::expected<void, std::string> start() = 0;
};

class AudioSystem {
public:
    virtual ~AudioSystem() = default;
    // The default device for `source`; nothing when there is none (or no audio
    // system answers). A monitor of an output never counts as a microphone: it
    // would hear the race, not the user.
    virtual std::optional<CaptureDevice> default_device(CaptureSource source) = 0;
    // The device's own format, channel count and rate.
    virtual std::expected<StreamConfig, std::string> device_config(const CaptureDevice& device) = 0;
    // A stopped capture stream recording `device` in `config`.
    virtual std::expected<std::unique_ptr<CaptureStream>, std::string> build_capture(const CaptureDevice& device,
                                                                                     const StreamConfig& config,
                                                                                     DataCallback on_data,
                                                                                     ErrorCallback on_error) = 0;
};

// The audio system of this machine; lives as long as the process.
AudioSystem& system_audio();

}  // namespace vantor::platform
