// libsoup backend of the plain-HTTP transport. WebKit already maps libsoup into the
// app, so the page's requests to MultiViewer (one or more a second during a race)
// cost no library of their own; libcurl, which initialises OpenSSL and libssh2 on
// its first use (2-3 MB of their pages), is then only woken by a model download.
#include "platform/http.hpp"

#include <libsoup/soup.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace vantor::platform {

namespace {

template <typename T>
struct Unref {
    void operator()(T* p) const { g_object_unref(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, Unref<T>>;

struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
struct BytesUnref {
    void operator()(GBytes* b) const { g_bytes_unref(b); }
};

constexpr auto whole_request_limit = std::chrono::seconds(60);

// Cancels the request once the caller aborts it or it has taken too long; stopped
// (and joined) when the request ends.
class Watch {
public:
    Watch(GCancellable* cancel, const std::atomic<bool>& aborted)
        : m_thread([this, cancel, &aborted](std::stop_token) {
              const auto deadline = std::chrono::steady_clock::now() + whole_request_limit;
              std::unique_lock lock(m_mutex);
              while (!m_done) {
                  if (aborted.load() || std::chrono::steady_clock::now() >= deadline) {
                      m_timed_out = !aborted.load();
                      g_cancellable_cancel(cancel);
                      return;
                  }
                  m_wake.wait_for(lock, std::chrono::milliseconds(20));
              }
          }) {}
    ~Watch() { stop(); }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    void stop() {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }
    bool timed_out() const { return m_timed_out; }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    bool m_timed_out = false;
    std::jthread m_thread;  // last: starts once the members above exist
};

std::string failure(const GError* err) {
    return std::string("fetch failed: ") + (err && err->message ? err->message : "unknown error");
}

}  // namespace

std::expected<HttpResponse, std::string> http_request(const HttpRequest& request, const std::atomic<bool>& aborted) {
    // Null for a URL that does not parse or is not http(s).
    Owned<SoupMessage> msg(soup_message_new(request.method.c_str(), request.url.c_str()));
    if (!msg) return std::unexpected("fetch failed: bad URL");
    if (g_ascii_strcasecmp(g_uri_get_scheme(soup_message_get_uri(msg.get())), "http") != 0) {
        return std::unexpected("fetch failed: only plain http is supported");
    }
    // A redirect must not leave the allow-list the caller checked.
    soup_message_add_flags(msg.get(), SOUP_MESSAGE_NO_REDIRECT);
    SoupMessageHeaders* out = soup_message_get_request_headers(msg.get());
    for (const auto& [k, v] : request.headers) soup_message_headers_append(out, k.c_str(), v.c_str());
    if (request.body) {
        std::unique_ptr<GBytes, BytesUnref> body(g_bytes_new(request.body->data(), request.body->size()));
        // The caller's own Content-Type header, if any, stays as it was.
        soup_message_set_request_body_from_bytes(msg.get(), nullptr, body.get());
    }

    // One session per request, made on the thread that runs it: a session belongs to
    // the thread that made it. No proxy, no cookies, no content decoding: the page
    // gets MultiViewer's answer as sent.
    Owned<SoupSession> session(soup_session_new_with_options("timeout", 60U, nullptr));
    soup_session_set_proxy_resolver(session.get(), nullptr);
    soup_session_remove_feature_by_type(session.get(), SOUP_TYPE_CONTENT_DECODER);
    soup_session_set_user_agent(session.get(), nullptr);

    Owned<GCancellable> cancel(g_cancellable_new());
    Watch watch(cancel.get(), aborted);
    GError* raw = nullptr;
    Owned<GInputStream> in(soup_session_send(session.get(), msg.get(), cancel.get(), &raw));
    std::unique_ptr<GError, ErrorFree> err(raw);
    raw = nullptr;
    HttpResponse response;
    bool too_large = false;
    if (in) {
        char chunk[64 * 1024];
        for (;;) {
            const gssize n = g_input_stream_read(in.get(), chunk, sizeof chunk, cancel.get(), &raw);
            if (n < 0) {
                err.reset(raw);
                raw = nullptr;
                break;
            }
            if (n == 0) break;
            if (response.body.size() + static_cast<std::size_t>(n) > max_http_body_bytes) {
                too_large = true;
                break;
            }
            response.body.append(chunk, static_cast<std::size_t>(n));
        }
        g_input_stream_close(in.get(), nullptr, nullptr);
    }
    watch.stop();
    if (aborted.load()) return std::unexpected("aborted");
    if (too_large) return std::unexpected("fetch failed: response too large");
    if (watch.timed_out()) return std::unexpected("fetch failed: timed out");
    if (err) return std::unexpected(failure(err.get()));

    response.status = static_cast<long>(soup_message_get_status(msg.get()));
    const char* reason = soup_message_get_reason_phrase(msg.get());
    response.status_text = reason ? reason : "";
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, soup_message_get_response_headers(msg.get()));
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&it, &name, &value)) response.headers.emplace_back(name, value);
    return response;
}

}  // namespace vantor::platform
