// WinHTTP backend of the plain-HTTP transport.
#include "platform/http.hpp"

// The other Windows headers need its types.
#include <windows.h>

#include <winhttp.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/windows/wide.hpp"

namespace vantor::platform {

namespace {

// Owns one WinHTTP handle and closes it on scope exit. WinHTTP reports failure with a null handle,
// which tests false here and is never closed.
class Internet {
public:
    explicit Internet(HINTERNET h = nullptr) : m_h(h) {}
    ~Internet() {
        if (m_h) WinHttpCloseHandle(m_h);
    }
    Internet(const Internet&) = delete;
    Internet& operator=(const Internet&) = delete;
    HINTERNET get() const { return m_h; }
    // Gives up ownership without closing; from then on the caller must close the handle.
    HINTERNET release() {
        HINTERNET h = m_h;
        m_h = nullptr;
        return h;
    }
    explicit operator bool() const { return m_h != nullptr; }

private:
    HINTERNET m_h;
};

// Fixed texts for the common failures, then WinHTTP's message table, then the system's text if
// that has nothing. Callers read GetLastError before any cleanup, since closing a handle could
// replace the code.
std::string failure(DWORD code) {
    switch (code) {
        case ERROR_WINHTTP_CANNOT_CONNECT: return "fetch failed: could not connect";
        case ERROR_WINHTTP_TIMEOUT: return "fetch failed: timed out";
        case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "fetch failed: host name not resolved";
        case ERROR_WINHTTP_CONNECTION_ERROR: return "fetch failed: connection lost";
        case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return "fetch failed: invalid response";
        case ERROR_WINHTTP_INVALID_URL:
        case ERROR_WINHTTP_UNRECOGNIZED_SCHEME: return "fetch failed: invalid URL";
        default: break;
    }
    // WinHTTP's own codes have their texts in its module, not the system's table.
    wchar_t* raw = nullptr;
    // Windows allocates the text, hence the LocalFree below. Ignoring inserts matters because no
    // arguments are passed for placeholders such as %1.
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                       GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
    std::string text;
    if (n > 0 && raw) text = win::narrow_lossy(std::wstring_view(raw, n));
    if (raw) LocalFree(raw);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) text.pop_back();
    return "fetch failed: " + (text.empty() ? win::error_text(code) : text);
}

// One request in flight. The exchange runs on a thread of its own, so the
// caller can give up the moment it is aborted: closing the request handle is
// how WinHTTP cancels a blocking call, and should the system take its time
// over that, the thread finishes alone and nobody waits for it.
struct Exchange {
    // Guards all the fields below, which the caller and the worker thread share.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    // Holds the outcome once done is set; before that it is just a default value.
    std::expected<HttpResponse, std::string> result;
    HINTERNET request = nullptr;  // while it is open; closed once by whoever ends first
    // Set by the caller when it gives up. It also tells the worker that the request handle is no
    // longer its to close.
    bool cancelled = false;
};

// Asks twice: the first call fails on purpose and reports the size needed, the second fills the
// buffer. An absent header gives an empty string.
std::wstring query_header_text(HINTERNET request, DWORD info) {
    DWORD bytes = 0;
    WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &bytes,
                        WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0) return {};
    std::wstring text(bytes / sizeof(wchar_t), L'\0');
    if (!WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &bytes,
                             WINHTTP_NO_HEADER_INDEX)) {
        return {};
    }
    // The first size includes the terminating null, the second does not. For "OK" that is 6 bytes
    // and then 4, so the text shrinks from 3 characters to 2.
    text.resize(bytes / sizeof(wchar_t));
    return text;
}

std::string trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return std::string(s);
}

// The status text and the headers, from the raw header block (status line first).
void read_head(HINTERNET request, HttpResponse& response) {
    DWORD status = 0;
    DWORD size = sizeof status;
    WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                        &status, &size, WINHTTP_NO_HEADER_INDEX);
    response.status = static_cast<long>(status);
    const std::string raw = win::narrow_lossy(query_header_text(request, WINHTTP_QUERY_RAW_HEADERS_CRLF));
    std::size_t start = 0;
    bool first = true;
    while (start < raw.size()) {
        // A last line without CRLF runs to the end of the text; start then lands past the end and
        // the loop stops.
        const auto end = std::min(raw.find("\r\n", start), raw.size());
        const std::string_view line(raw.data() + start, end - start);
        start = end + 2;
        if (first) {
            first = false;
            // The reason follows the second space. In "HTTP/1.1 404 Not Found" the spaces are at 8
            // and 12, so the text from 13 on is "Not Found". Without a second space the status
            // text is left as it was.
            const auto sp1 = line.find(' ');
            const auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
            if (sp2 != std::string_view::npos) response.status_text = trim(line.substr(sp2 + 1));
            continue;
        }
        // Splits at the first colon only, so "Date: 10:30" keeps "10:30" as its value. The blank
        // line that ends the block has no colon and is skipped, and repeated headers are appended
        // one by one.
        const auto colon = line.find(':');
        if (colon != std::string_view::npos && colon > 0) {
            response.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
        }
    }
}

struct Target {
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring path;  // with the query, without the fragment
};

// Splits an address into what WinHTTP wants separately. Anything but plain http gives nullopt,
// which the caller reports as an invalid URL.
std::optional<Target> crack(const std::string& url) {
    const std::wstring wide = win::widen(url);
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof parts;
    // A length of -1 with a null pointer asks for a pointer into the input instead of a copy. The
    // parts are not null-terminated and live only as long as the wide string, so they are copied
    // out by length below.
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) return std::nullopt;
    if (parts.nScheme != INTERNET_SCHEME_HTTP) return std::nullopt;
    Target t;
    t.host.assign(parts.lpszHostName, parts.dwHostNameLength);
    t.port = parts.nPort;
    t.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    std::wstring extra(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    // The fragment is never sent to a server: "?a=1#top" becomes "?a=1". Without a '#', find
    // returns npos and the whole text stays.
    extra = extra.substr(0, extra.find(L'#'));
    t.path += extra;
    // A request path must start with a slash, so an empty path with the query "?a=1" becomes
    // "/?a=1".
    if (t.path.empty() || t.path.front() != L'/') t.path.insert(0, L"/");
    return t;
}

}  // namespace

namespace {

// Closes the request handle unless the caller already did; answers whether it
// had been cancelled.
bool close_request(Exchange& ex) {
    // The test and the close share one lock with the caller's abort, so the handle cannot be
    // closed by both sides.
    std::lock_guard lock(ex.mutex);
    if (ex.request && !ex.cancelled) WinHttpCloseHandle(ex.request);
    ex.request = nullptr;
    return ex.cancelled;
}

// Runs on the worker thread and blocks in WinHTTP. The local handles close in reverse order of
// creation, connection before session, and the request handle is closed earlier through
// close_request().
std::expected<HttpResponse, std::string> exchange(const HttpRequest& request, Exchange& ex) {
    const auto target = crack(request.url);
    if (!target) return std::unexpected("fetch failed: invalid URL");

    // No proxy: the only address we fetch is on this machine.
    Internet session(
        WinHttpOpen(L"Vantor", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return std::unexpected(failure(GetLastError()));
    // In milliseconds: 5 seconds each to resolve and connect, 60 seconds each to send and receive.
    WinHttpSetTimeouts(session.get(), 5000, 5000, 60000, 60000);
    Internet connection(WinHttpConnect(session.get(), target->host.c_str(), target->port, 0));
    if (!connection) return std::unexpected(failure(GetLastError()));
    const std::wstring method = win::widen(request.method);
    Internet handle(WinHttpOpenRequest(connection.get(), method.c_str(), target->path.c_str(), nullptr,
                                       WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, 0));
    if (!handle) return std::unexpected(failure(GetLastError()));
    // A redirect must not leave the allow-list; cookies and the system's
    // credentials have no business with MultiViewer either.
    DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
    WinHttpSetOption(handle.get(), WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects, sizeof no_redirects);
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(handle.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
    // HIGH is the strictest level: it keeps WinHTTP from logging on with the user's default
    // credentials by itself.
    DWORD no_logon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
    WinHttpSetOption(handle.get(), WINHTTP_OPTION_AUTOLOGON_POLICY, &no_logon, sizeof no_logon);

    std::wstring headers;
    for (const auto& [k, v] : request.headers) headers += win::widen(k) + L": " + win::widen(v) + L"\r\n";

    HINTERNET req = nullptr;
    {
        std::lock_guard lock(ex.mutex);
        // An abort that came before the handle was published found nothing to close, so it has to
        // be noticed here. Checking and publishing under one lock leaves no gap between them; on
        // this return the local owner closes the handle.
        if (ex.cancelled) return std::unexpected("aborted");
        // From here on the exchange owns closing the request handle.
        req = ex.request = handle.release();
    }
    // Ends the request after an error. Cancelling makes the blocked call fail with some error of
    // its own, so a cancelled exchange answers "aborted" instead of that code.
    const auto fail = [&ex](std::string why) -> std::expected<HttpResponse, std::string> {
        if (close_request(ex)) return std::unexpected("aborted");
        return std::unexpected(std::move(why));
    };

    // The body goes out with the headers in one call, so its size is passed both as the part sent
    // now and as the total. The bytes stay valid because the worker holds its own copy of the
    // request.
    const auto body_size = request.body ? static_cast<DWORD>(request.body->size()) : 0;
    void* body = request.body ? const_cast<char*>(request.body->data()) : WINHTTP_NO_REQUEST_DATA;
    if (!WinHttpSendRequest(req, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                            static_cast<DWORD>(headers.size()), body, body_size, body_size, 0)) {
        return fail(failure(GetLastError()));
    }
    if (!WinHttpReceiveResponse(req, nullptr)) return fail(failure(GetLastError()));

    HttpResponse response;
    read_head(req, response);
    if (request.method != "HEAD") {
        for (;;) {
            DWORD available = 0;
            if (!WinHttpQueryDataAvailable(req, &available)) return fail(failure(GetLastError()));
            if (available == 0) break;
            // Checked before the buffer grows, so an oversized response is refused without
            // allocating for it. A body of exactly the limit still passes.
            if (response.body.size() + available > max_http_body_bytes) return fail("fetch failed: response too large");
            const std::size_t at = response.body.size();
            response.body.resize(at + available);
            DWORD read = 0;
            if (!WinHttpReadData(req, response.body.data() + at, available, &read))
                return fail(failure(GetLastError()));
            // Less may arrive than was announced: with 100 bytes held, 50 available and 30 read,
            // the body grows to 150 and is cut back to 130.
            response.body.resize(at + read);
            if (read == 0) break;
        }
    }
    // An abort can still arrive after the last read; it then wins over the finished response.
    if (close_request(ex)) return std::unexpected("aborted");
    return response;
}

}  // namespace

std::expected<HttpResponse, std::string> http_request(const HttpRequest& request, const std::atomic<bool>& aborted) {
    auto ex = std::make_shared<Exchange>();
    try {
        // The worker may outlive this call, so it shares ownership of the exchange and copies the
        // request. The abort flag is deliberately not captured, as it belongs to the caller.
        std::thread([ex, request] {
            auto result = exchange(request, *ex);
            // Locked only after exchange() returns, because that function takes the same
            // non-recursive mutex itself.
            std::lock_guard lock(ex->mutex);
            ex->result = std::move(result);
            ex->done = true;
            ex->finished.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return std::unexpected("fetch failed: cannot start a thread");
    }
    std::unique_lock lock(ex->mutex);
    // Completion is tested before the abort flag, so a result that is already there is returned
    // even if an abort arrives at the same moment.
    while (!ex->done) {
        if (aborted.load()) {
            ex->cancelled = true;
            // Closing the handle makes the worker's blocking call return. It is null if the worker
            // has not opened it yet or is already finished with it.
            if (ex->request) WinHttpCloseHandle(ex->request);
            ex->request = nullptr;
            return std::unexpected("aborted");
        }
        // Nobody notifies when the abort flag changes, so it is polled about every 50 ms. Waiting
        // releases the mutex, which the worker needs to publish its handle and its result.
        ex->finished.wait_for(lock, std::chrono::milliseconds(50));
    }
    return std::move(ex->result);
}

}  // namespace vantor::platform
