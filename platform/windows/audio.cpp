// Capture with WASAPI in shared mode, in the device's own mix format: what plays is
// the default render endpoint in loopback mode, the microphone the default capture
// endpoint. Each stream runs its own capture thread (the "stream thread" that calls
// the callbacks), woken by the audio engine.
#include "platform/audio.hpp"

// The other Windows headers need its types.
#include <windows.h>

#include <audioclient.h>
#include <mmdeviceapi.h>
#include <mmreg.h>

#include <future>
#include <thread>
#include <vector>

#include "platform/thread_name.hpp"
#include "platform/windows/wide.hpp"

namespace vantor::platform {

namespace {

// Owns one COM reference.
template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { reset(); }
    // A copy would hold the same pointer without an AddRef, and both destructors would then
    // release one reference.
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    // Lets go of the current reference before lending the slot to a COM call that writes a new
    // pointer into it; overwriting it directly would leak the old object. Calling this on a
    // pointer that is still needed therefore loses it.
    T** out() {
        reset();
        return &m_p;
    }
    void** out_void() { return reinterpret_cast<void**>(out()); }
    void reset() {
        if (m_p) m_p->Release();
        m_p = nullptr;
    }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

// COM for the calling thread, in whatever mode the thread already chose.
class ComScope {
public:
    ComScope() : m_hr(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    // CoUninitialize must match a successful CoInitializeEx. S_FALSE, for a thread already set up
    // in this mode, counts as success and needs its match too; RPC_E_CHANGED_MODE added nothing,
    // so nothing is undone.
    ~ComScope() {
        if (SUCCEEDED(m_hr)) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    // A thread already in the other mode still has COM.
    bool ok() const { return SUCCEEDED(m_hr) || m_hr == RPC_E_CHANGED_MODE; }

private:
    HRESULT m_hr;
};

std::string hr_text(const char* what, HRESULT hr) {
    return std::string(what) + ": " + win::error_text(static_cast<DWORD>(hr));
}

// For memory that COM allocates and the caller must free: here the mix format and the endpoint id.
struct CoTaskDeleter {
    void operator()(void* p) const { CoTaskMemFree(p); }
};

// Goes from the enumerator to the endpoint to its audio client. COM must already be running on the
// calling thread, and the client comes back activated but not initialized, so reading its mix
// format starts no recording.
std::expected<void, std::string> open_client(const CaptureDevice& device, ComPtr<IAudioClient>& client) {
    ComPtr<IMMDeviceEnumerator> devices;
    HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                  devices.out_void());
    if (FAILED(hr)) return std::unexpected(hr_text("no audio device list", hr));
    ComPtr<IMMDevice> endpoint;
    // The name is the endpoint id that default_device stored, not a title for people, so it finds
    // that exact device even if the default has changed since.
    hr = devices->GetDevice(win::widen(device.name).c_str(), endpoint.out());
    if (FAILED(hr)) return std::unexpected(hr_text("the audio device is gone", hr));
    hr = endpoint->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.out_void());
    if (FAILED(hr)) return std::unexpected(hr_text("the audio device cannot be recorded", hr));
    return {};
}

// Translates a Windows format into our own description. The tag says float or integer, the bits
// per sample pick the width, and a combination without a matching SampleFormat gives nullopt.
std::optional<StreamConfig> describe(const WAVEFORMATEX& f) {
    bool is_float = f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
    bool is_pcm = f.wFormatTag == WAVE_FORMAT_PCM;
    // The extensible form appends 22 bytes to WAVEFORMATEX: 2 for the valid bits, 4 for the
    // channel mask and 16 for the subformat GUID. The cast below reads those bytes, so cbSize has
    // to confirm that they are there.
    if (f.wFormatTag == WAVE_FORMAT_EXTENSIBLE && f.cbSize >= 22) {
        const auto& ext = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(f);
        is_float = IsEqualGUID(ext.SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
        is_pcm = IsEqualGUID(ext.SubFormat, KSDATAFORMAT_SUBTYPE_PCM);
    }
    StreamConfig c;
    c.channels = f.nChannels;
    c.sample_rate = f.nSamplesPerSec;
    if (is_float && f.wBitsPerSample == 32) {
        c.format = SampleFormat::f32;
    } else if (is_float && f.wBitsPerSample == 64) {
        c.format = SampleFormat::f64;
    } else if (is_pcm && f.wBitsPerSample == 8) {
        c.format = SampleFormat::u8;
    } else if (is_pcm && f.wBitsPerSample == 16) {
        c.format = SampleFormat::i16;
    } else if (is_pcm && f.wBitsPerSample == 24) {
        c.format = SampleFormat::i24;
    } else if (is_pcm && f.wBitsPerSample == 32) {
        // 24 valid bits in 32-bit containers still read as 32-bit samples.
        c.format = SampleFormat::i32;
    } else {
        return std::nullopt;
    }
    if (c.channels == 0 || c.sample_rate == 0) return std::nullopt;
    return c;
}

class WasapiCapture final : public CaptureStream {
public:
    WasapiCapture(CaptureDevice device, StreamConfig config, DataCallback on_data, ErrorCallback on_error)
        : m_device(std::move(device)),
          m_config(config),
          m_on_data(std::move(on_data)),
          m_on_error(std::move(on_error)),
          m_wake(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
          m_stop(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

    // Signals first and joins second; the other way round the join would wait for a loop nobody
    // had told to end. A callback in progress is waited for, so the stream must not be destroyed
    // from inside one of its own callbacks.
    ~WasapiCapture() override {
        if (m_stop) SetEvent(m_stop.get());
        if (m_thread.joinable()) m_thread.join();
    }

    std::expected<void, std::string> start() override {
        // Assigning a new thread over a joinable one would terminate the process, so a repeated
        // call leaves the first thread alone.
        if (m_thread.joinable()) return {};
        if (!m_wake || !m_stop) return std::unexpected(win::error_text(GetLastError()));
        // The client is set up on the stream thread, which owns it; the caller
        // learns whether that worked before start() returns.
        std::promise<std::expected<void, std::string>> ready;
        // The future has to be taken before the promise moves into the thread's lambda.
        auto started = ready.get_future();
        m_thread = std::thread([this, ready = std::move(ready)]() mutable { run(ready); });
        name_thread(m_thread, "vantor-capture");
        // Blocks until run() has either started the client or given up, so setup errors are
        // returned here and do not go through the error callback.
        auto result = started.get();
        // After a failed setup run() returns at once. Joining makes the thread object empty again,
        // so start() can be tried another time.
        if (!result && m_thread.joinable()) m_thread.join();
        return result;
    }

private:
    // Body of the stream thread. Each early return fulfils the promise first, because start() is
    // blocked on it. Once success has been announced, later errors go to the error callback
    // instead.
    void run(std::promise<std::expected<void, std::string>>& ready) {
        // Declared before the COM pointers so that it is destroyed after them: their references
        // must be released while COM is still up on this thread.
        ComScope com;
        if (!com.ok()) {
            ready.set_value(std::unexpected(std::string("COM is not available on the capture thread")));
            return;
        }
        ComPtr<IAudioClient> client;
        if (auto opened = open_client(m_device, client); !opened) {
            ready.set_value(std::unexpected(opened.error()));
            return;
        }
        WAVEFORMATEX* raw_format = nullptr;
        HRESULT hr = client->GetMixFormat(&raw_format);
        if (FAILED(hr)) {
            ready.set_value(std::unexpected(hr_text("the device's format is unknown", hr)));
            return;
        }
        std::unique_ptr<WAVEFORMATEX, CoTaskDeleter> format(raw_format);
        const auto mix = describe(*format);
        // Shared mode records in the mix format only; the caller asked for it
        // through device_config.
        if (!mix || mix->format != m_config.format || mix->channels != m_config.channels ||
            mix->sample_rate != m_config.sample_rate) {
            ready.set_value(std::unexpected(std::string("the audio device changed its format")));
            return;
        }
        // 100 ms of buffer in 100-nanosecond units: room for the thread's wake-ups.
        constexpr REFERENCE_TIME buffer_duration = 1'000'000;
        // A render endpoint is recorded through loopback; a capture endpoint directly.
        const DWORD flags = AUDCLNT_STREAMFLAGS_EVENTCALLBACK |
                            (m_device.source == CaptureSource::output ? AUDCLNT_STREAMFLAGS_LOOPBACK : 0);
        // The second duration, the device period, must be 0 in shared mode. The format is the one
        // GetMixFormat returned, passed on unchanged.
        hr = client->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, buffer_duration, 0, format.get(), nullptr);
        if (FAILED(hr)) {
            ready.set_value(std::unexpected(hr_text("the audio device cannot be recorded", hr)));
            return;
        }
        // An event-driven client needs its event before Start, and GetService works only on an
        // initialized client. The chained checks keep the first failure in hr for the message
        // below.
        hr = client->SetEventHandle(m_wake.get());
        ComPtr<IAudioCaptureClient> capture;
        if (SUCCEEDED(hr)) hr = client->GetService(__uuidof(IAudioCaptureClient), capture.out_void());
        if (SUCCEEDED(hr)) hr = client->Start();
        if (FAILED(hr)) {
            ready.set_value(std::unexpected(hr_text("recording could not start", hr)));
            return;
        }
        ready.set_value({});

        // Bytes in one frame, meaning one sample for every channel: stereo 32-bit float gives 2 ×
        // 4 = 8.
        const std::size_t frame_bytes = format->nBlockAlign;
        std::vector<std::byte> silence;
        // The stop event comes first because the wait reports the lowest signalled index: if both
        // are set, stopping wins over more audio.
        const HANDLE waits[] = {m_stop.get(), m_wake.get()};
        for (;;) {
            // The engine delivers nothing while nothing plays; wake up anyway
            // now and then to notice a stop.
            const DWORD w = WaitForMultipleObjects(2, waits, FALSE, 200);
            // A timeout matches neither test here and falls through to drain(), which returns true
            // straight away when no packet is waiting.
            if (w == WAIT_OBJECT_0) break;
            if (w == WAIT_FAILED) {
                m_on_error(win::error_text(GetLastError()));
                break;
            }
            if (!drain(*capture.get(), frame_bytes, silence)) break;
        }
        client->Stop();
    }

    // Hands over every packet waiting; false after an error was reported.
    bool drain(IAudioCaptureClient& capture, std::size_t frame_bytes, std::vector<std::byte>& silence) {
        // One wake-up can stand for several packets, so this reads on until the engine reports an
        // empty queue rather than taking one packet per event.
        for (;;) {
            UINT32 frames_next = 0;
            HRESULT hr = capture.GetNextPacketSize(&frames_next);
            if (FAILED(hr)) return report(hr);
            if (frames_next == 0) return true;
            BYTE* data = nullptr;
            UINT32 frames = 0;
            DWORD flags = 0;
            hr = capture.GetBuffer(&data, &frames, &flags, nullptr, nullptr);
            if (FAILED(hr)) return report(hr);
            // For example, 480 frames of 8 bytes make 3840 bytes.
            const std::size_t bytes = frames * frame_bytes;
            // With this flag the packet's contents are to be ignored. A zero-filled block of the
            // same length goes out instead, so the receiver still counts the right number of
            // frames. The vector is reused between packets to spare allocations.
            if (flags & AUDCLNT_BUFFERFLAGS_SILENT) {
                silence.assign(bytes, std::byte{0});
                m_on_data(std::span<const std::byte>(silence));
            } else {
                // The span points straight into the engine's buffer and ends with ReleaseBuffer
                // below, so the callback has to copy whatever it wants to keep.
                m_on_data(std::span<const std::byte>(reinterpret_cast<const std::byte*>(data), bytes));
            }
            // Gives back the whole packet. This must happen before the next GetBuffer, which fails
            // while a packet is still held.
            hr = capture.ReleaseBuffer(frames);
            if (FAILED(hr)) return report(hr);
        }
    }

    // Always returns false, so drain() can pass the result on and the capture loop ends after a
    // single report.
    bool report(HRESULT hr) {
        m_on_error(hr == AUDCLNT_E_DEVICE_INVALIDATED ? std::string("the audio device was removed")
                                                      : hr_text("recording failed", hr));
        return false;
    }

    CaptureDevice m_device;
    // What the caller expects to receive; run() compares it with the device's current mix format
    // and refuses to start on a difference.
    StreamConfig m_config;
    DataCallback m_on_data;
    ErrorCallback m_on_error;
    // Auto-reset: a wait that returns for it also clears it, so the thread sleeps until the engine
    // signals again.
    win::Handle m_wake;
    // Manual-reset: once set it stays set, so a stop requested while a callback is running is
    // still seen at the next wait.
    win::Handle m_stop;
    std::thread m_thread;  // last: joined before the rest goes away
};

class WasapiAudioSystem final : public AudioSystem {
public:
    // A missing device and a failed call both give nullopt; the caller cannot tell them apart.
    std::optional<CaptureDevice> default_device(CaptureSource source) override {
        ComScope com;
        if (!com.ok()) return std::nullopt;
        ComPtr<IMMDeviceEnumerator> devices;
        if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                    devices.out_void()))) {
            return std::nullopt;
        }
        ComPtr<IMMDevice> endpoint;
        const EDataFlow flow = source == CaptureSource::output ? eRender : eCapture;
        if (FAILED(devices->GetDefaultAudioEndpoint(flow, eConsole, endpoint.out()))) return std::nullopt;
        wchar_t* raw_id = nullptr;
        if (FAILED(endpoint->GetId(&raw_id)) || !raw_id) return std::nullopt;
        std::unique_ptr<wchar_t, CoTaskDeleter> id(raw_id);
        // The endpoint's id names it for later calls; it is plain text.
        return CaptureDevice{win::narrow_lossy(id.get()), source};
    }

    // Opens the client just to read its mix format and drops it again. The result is what
    // build_capture should be given, since run() accepts nothing but the current mix format.
    std::expected<StreamConfig, std::string> device_config(const CaptureDevice& device) override {
        ComScope com;
        if (!com.ok()) return std::unexpected(std::string("COM is not available"));
        ComPtr<IAudioClient> client;
        if (auto opened = open_client(device, client); !opened) return std::unexpected(opened.error());
        WAVEFORMATEX* raw_format = nullptr;
        const HRESULT hr = client->GetMixFormat(&raw_format);
        if (FAILED(hr)) return std::unexpected(hr_text("the device's format is unknown", hr));
        std::unique_ptr<WAVEFORMATEX, CoTaskDeleter> format(raw_format);
        auto config = describe(*format);
        if (!config) return std::unexpected(std::string("the audio device uses a sample format we cannot read"));
        return *config;
    }

    // Touches no device yet: a missing device or a changed format shows up in start(). Both
    // callbacks will run on the stream thread.
    std::expected<std::unique_ptr<CaptureStream>, std::string> build_capture(const CaptureDevice& device,
                                                                             const StreamConfig& config,
                                                                             DataCallback on_data,
                                                                             ErrorCallback on_error) override {
        return std::make_unique<WasapiCapture>(device, config, std::move(on_data), std::move(on_error));
    }
};

}  // namespace

// Built on the first call and shared from then on. It keeps no state of its own; its methods set
// up COM for whichever thread calls them.
AudioSystem& system_audio() {
    static WasapiAudioSystem audio;
    return audio;
}

}  // namespace vantor::platform
