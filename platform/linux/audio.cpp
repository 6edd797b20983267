// Capture on PulseAudio (and PipeWire's PulseAudio server): what plays is the
// default sink's monitor source, recorded in the sink's own format, channels and
// rate; the microphone is the default source, in its own format.
// Every connection runs its own threaded main loop; a stream's loop thread is
// the "stream thread" that calls the callbacks.
#include <pulse/pulseaudio.h>

#include <memory>

#include "platform/audio.hpp"

namespace vantor::platform {

namespace {

constexpr const char* client_name = "Vantor";

std::optional<SampleFormat> from_pulse(pa_sample_format_t f) {
    switch (f) {
        case PA_SAMPLE_U8:
        case PA_SAMPLE_ALAW:
        case PA_SAMPLE_ULAW: return SampleFormat::u8;
        case PA_SAMPLE_S16LE:
        case PA_SAMPLE_S16BE: return SampleFormat::i16;
        case PA_SAMPLE_FLOAT32LE:
        case PA_SAMPLE_FLOAT32BE: return SampleFormat::f32;
        case PA_SAMPLE_S32LE:
        case PA_SAMPLE_S32BE: return SampleFormat::i32;
        case PA_SAMPLE_S24LE:
        case PA_SAMPLE_S24BE:
        case PA_SAMPLE_S24_32LE:
        case PA_SAMPLE_S24_32BE: return SampleFormat::i24;
        default: return std::nullopt;
    }
}

// Samples are handed over in this machine's byte order whatever the sink uses;
// the server converts.
std::optional<pa_sample_format_t> to_pulse(SampleFormat f) {
    switch (f) {
        case SampleFormat::u8: return PA_SAMPLE_U8;
        case SampleFormat::i16: return PA_SAMPLE_S16NE;
        case SampleFormat::i24: return PA_SAMPLE_S24NE;
        case SampleFormat::i32: return PA_SAMPLE_S32NE;
        case SampleFormat::f32: return PA_SAMPLE_FLOAT32NE;
        default: return std::nullopt;
    }
}

// A connected context on its own loop thread. Methods other than the
// constructor and destructor are called with the loop locked.
class Connection {
public:
    static std::expected<std::unique_ptr<Connection>, std::string> open() {
        std::unique_ptr<Connection> c(new Connection());
        if (!c->m_loop) return std::unexpected(std::string("could not create the audio main loop"));
        pa_threaded_mainloop_lock(c->m_loop);
        c->m_ctx = pa_context_new(pa_threaded_mainloop_get_api(c->m_loop), client_name);
        if (!c->m_ctx) {
            pa_threaded_mainloop_unlock(c->m_loop);
            return std::unexpected(std::string("could not create the audio context"));
        }
        pa_context_set_state_callback(c->m_ctx, &Connection::on_state, c.get());
        if (pa_context_connect(c->m_ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
            pa_threaded_mainloop_start(c->m_loop) < 0) {
            std::string e = pa_strerror(pa_context_errno(c->m_ctx));
            pa_threaded_mainloop_unlock(c->m_loop);
            return std::unexpected(e);
        }
        for (;;) {
            const pa_context_state_t st = pa_context_get_state(c->m_ctx);
            if (st == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(st)) {
                std::string e = pa_strerror(pa_context_errno(c->m_ctx));
                pa_threaded_mainloop_unlock(c->m_loop);
                return std::unexpected(e);
            }
            pa_threaded_mainloop_wait(c->m_loop);
        }
        pa_threaded_mainloop_unlock(c->m_loop);
        return c;
    }

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    ~Connection() {
        if (m_loop) {
            pa_threaded_mainloop_lock(m_loop);
            if (m_ctx) {
                pa_context_set_state_callback(m_ctx, nullptr, nullptr);
                pa_context_disconnect(m_ctx);
            }
            pa_threaded_mainloop_unlock(m_loop);
            pa_threaded_mainloop_stop(m_loop);
            if (m_ctx) pa_context_unref(m_ctx);
            pa_threaded_mainloop_free(m_loop);
        }
    }

    pa_threaded_mainloop* loop() const { return m_loop; }
    pa_context* context() const { return m_ctx; }
    std::string last_error() const { return pa_strerror(pa_context_errno(m_ctx)); }

    // Waits for an operation; the loop must be locked.
    void wait(pa_operation* op) const {
        if (!op) return;
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(m_loop);
        pa_operation_unref(op);
    }

    struct Sink {
        std::string name;
        std::string monitor;
        pa_sample_spec spec{};
    };

    struct Defaults {
        std::string sink;
        std::string source;
    };

    // The server's default sink and source names (empty when it has none).
    Defaults defaults() {
        struct Q {
            Connection* self;
            Defaults names;
        } q{this, {}};
        wait(pa_context_get_server_info(
            m_ctx,
            [](pa_context*, const pa_server_info* i, void* u) {
                auto* q = static_cast<Q*>(u);
                if (i && i->default_sink_name) q->names.sink = i->default_sink_name;
                if (i && i->default_source_name) q->names.source = i->default_source_name;
                pa_threaded_mainloop_signal(q->self->m_loop, 0);
            },
            &q));
        return q.names;
    }

    // The default sink, or the named one; nothing when there is none.
    std::optional<Sink> sink(const std::string* name) {
        const std::string wanted = name ? *name : defaults().sink;
        if (wanted.empty()) return std::nullopt;
        struct Q {
            Connection* self;
            std::optional<Sink> sink;
        } q{this, std::nullopt};
        wait(pa_context_get_sink_info_by_name(
            m_ctx, wanted.c_str(),
            [](pa_context*, const pa_sink_info* i, int eol, void* u) {
                auto* q = static_cast<Q*>(u);
                if (eol == 0 && i) {
                    q->sink = Sink{i->name ? i->name : "", i->monitor_source_name ? i->monitor_source_name : "",
                                   i->sample_spec};
                }
                pa_threaded_mainloop_signal(q->self->m_loop, 0);
            },
            &q));
        return q.sink;
    }

    struct Source {
        std::string name;
        bool is_monitor = false;
        pa_sample_spec spec{};
    };

    // The default source, or the named one; nothing when there is none.
    std::optional<Source> source(const std::string* name) {
        const std::string wanted = name ? *name : defaults().source;
        if (wanted.empty()) return std::nullopt;
        struct Q {
            Connection* self;
            std::optional<Source> source;
        } q{this, std::nullopt};
        wait(pa_context_get_source_info_by_name(
            m_ctx, wanted.c_str(),
            [](pa_context*, const pa_source_info* i, int eol, void* u) {
                auto* q = static_cast<Q*>(u);
                if (eol == 0 && i) {
                    q->source = Source{i->name ? i->name : "", i->monitor_of_sink != PA_INVALID_INDEX, i->sample_spec};
                }
                pa_threaded_mainloop_signal(q->self->m_loop, 0);
            },
            &q));
        return q.source;
    }

private:
    Connection() : m_loop(pa_threaded_mainloop_new()) {}

    static void on_state(pa_context*, void* user) {
        pa_threaded_mainloop_signal(static_cast<Connection*>(user)->m_loop, 0);
    }

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_ctx = nullptr;
};

class PulseCapture final : public CaptureStream {
public:
    PulseCapture(std::unique_ptr<Connection> conn, DataCallback on_data, ErrorCallback on_error)
        : m_conn(std::move(conn)), m_on_data(std::move(on_data)), m_on_error(std::move(on_error)) {}

    PulseCapture(const PulseCapture&) = delete;
    PulseCapture& operator=(const PulseCapture&) = delete;

    ~PulseCapture() override {
        pa_threaded_mainloop_lock(m_conn->loop());
        if (m_stream) {
            pa_stream_set_read_callback(m_stream, nullptr, nullptr);
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
        }
        pa_threaded_mainloop_unlock(m_conn->loop());
        // The connection's destructor stops the loop thread: no callback after this.
    }

    std::expected<void, std::string> connect(const std::string& source, const pa_sample_spec& spec,
                                             const char* purpose) {
        pa_threaded_mainloop_lock(m_conn->loop());
        auto fail = [this]() {
            std::string e = m_conn->last_error();
            pa_threaded_mainloop_unlock(m_conn->loop());
            return std::unexpected(e);
        };
        m_stream = pa_stream_new(m_conn->context(), purpose, &spec, nullptr);
        if (!m_stream) return fail();
        pa_stream_set_state_callback(m_stream, &PulseCapture::on_state, this);
        pa_stream_set_read_callback(m_stream, &PulseCapture::on_read, this);
        if (pa_stream_connect_record(m_stream, source.c_str(), nullptr, PA_STREAM_START_CORKED) < 0) return fail();
        for (;;) {
            const pa_stream_state_t st = pa_stream_get_state(m_stream);
            if (st == PA_STREAM_READY) break;
            if (!PA_STREAM_IS_GOOD(st)) return fail();
            pa_threaded_mainloop_wait(m_conn->loop());
        }
        m_ready = true;
        pa_threaded_mainloop_unlock(m_conn->loop());
        return {};
    }

    std::expected<void, std::string> start() override {
        pa_threaded_mainloop_lock(m_conn->loop());
        struct Q {
            pa_threaded_mainloop* loop;
            int ok = 0;
        } q{m_conn->loop()};
        m_conn->wait(pa_stream_cork(
            m_stream, 0,
            [](pa_stream*, int success, void* u) {
                auto* q = static_cast<Q*>(u);
                q->ok = success;
                pa_threaded_mainloop_signal(q->loop, 0);
            },
            &q));
        std::expected<void, std::string> r;
        if (!q.ok) r = std::unexpected(m_conn->last_error());
        pa_threaded_mainloop_unlock(m_conn->loop());
        return r;
    }

private:
    static void on_state(pa_stream* s, void* user) {
        auto* self = static_cast<PulseCapture*>(user);
        const pa_stream_state_t st = pa_stream_get_state(s);
        if (self->m_ready && !PA_STREAM_IS_GOOD(st)) self->m_on_error(self->m_conn->last_error());
        pa_threaded_mainloop_signal(self->m_conn->loop(), 0);
    }

    static void on_read(pa_stream* s, std::size_t /*bytes*/, void* user) {
        auto* self = static_cast<PulseCapture*>(user);
        const void* data = nullptr;
        std::size_t n = 0;
        while (pa_stream_readable_size(s) > 0) {
            if (pa_stream_peek(s, &data, &n) < 0) {
                self->m_on_error(self->m_conn->last_error());
                return;
            }
            if (n == 0) return;  // nothing buffered after all
            // A hole (data == nullptr) is audio the server never had; skip it.
            if (data) self->m_on_data(std::span<const std::byte>(static_cast<const std::byte*>(data), n));
            pa_stream_drop(s);
        }
    }

    std::unique_ptr<Connection> m_conn;
    DataCallback m_on_data;
    ErrorCallback m_on_error;
    pa_stream* m_stream = nullptr;
    bool m_ready = false;
};

class PulseAudioSystem final : public AudioSystem {
public:
    std::optional<CaptureDevice> default_device(CaptureSource source) override {
        auto conn = Connection::open();
        if (!conn) return std::nullopt;
        pa_threaded_mainloop_lock((*conn)->loop());
        std::optional<CaptureDevice> device;
        if (source == CaptureSource::output) {
            if (auto sink = (*conn)->sink(nullptr)) device = CaptureDevice{sink->name, source};
        } else if (auto mic = (*conn)->source(nullptr); mic && !mic->is_monitor) {
            // Without a microphone the server makes a sink's monitor the default
            // source; that records the race, not the user.
            device = CaptureDevice{mic->name, source};
        }
        pa_threaded_mainloop_unlock((*conn)->loop());
        return device;
    }

    std::expected<StreamConfig, std::string> device_config(const CaptureDevice& device) override {
        auto conn = Connection::open();
        if (!conn) return std::unexpected(conn.error());
        auto spec = device_spec(**conn, device);
        if (!spec) return std::unexpected(spec.error());
        const auto format = from_pulse(spec->spec.format);
        if (!format) return std::unexpected(std::string("the device's sample format has no capture equivalent"));
        return StreamConfig{*format, spec->spec.channels, spec->spec.rate};
    }

    std::expected<std::unique_ptr<CaptureStream>, std::string> build_capture(const CaptureDevice& device,
                                                                             const StreamConfig& config,
                                                                             DataCallback on_data,
                                                                             ErrorCallback on_error) override {
        const auto format = to_pulse(config.format);
        if (!format) return std::unexpected(std::string("sample format not available on this audio system"));
        auto conn = Connection::open();
        if (!conn) return std::unexpected(conn.error());
        auto found = device_spec(**conn, device);
        if (!found) return std::unexpected(found.error());
        const pa_sample_spec spec{*format, config.sample_rate, static_cast<std::uint8_t>(config.channels)};
        if (!pa_sample_spec_valid(&spec)) return std::unexpected(std::string("invalid sample specification"));
        auto stream = std::make_unique<PulseCapture>(std::move(*conn), std::move(on_data), std::move(on_error));
        const char* purpose = device.source == CaptureSource::output ? "team radio loopback" : "voice questions";
        if (auto ok = stream->connect(found->record_from, spec, purpose); !ok) return std::unexpected(ok.error());
        return stream;
    }

private:
    struct Found {
        std::string record_from;  // the source to record
        pa_sample_spec spec{};    // the device's own format
    };

    // The source a device is recorded from, with the device's own format.
    static std::expected<Found, std::string> device_spec(Connection& conn, const CaptureDevice& device) {
        pa_threaded_mainloop_lock(conn.loop());
        std::expected<Found, std::string> found = std::unexpected("no device named " + device.name);
        if (device.source == CaptureSource::output) {
            if (auto sink = conn.sink(&device.name)) {
                if (sink->monitor.empty()) {
                    found = std::unexpected("no monitor source for " + device.name);
                } else {
                    found = Found{sink->monitor, sink->spec};
                }
            }
        } else if (auto mic = conn.source(&device.name)) {
            found = Found{mic->name, mic->spec};
        }
        pa_threaded_mainloop_unlock(conn.loop());
        return found;
    }
};

}  // namespace

AudioSystem& system_audio() {
    static PulseAudioSystem audio;
    return audio;
}

}  // namespace vantor::platform
