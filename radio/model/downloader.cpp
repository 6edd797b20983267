/*
 * Downloads one model at a time per label: download() claims the label, and fetch() runs the
 * transfer and moves the finished file into place. The curl callbacks run on the calling thread
 * inside curl_easy_perform and leave what they learn in a Transfer and a HeaderWatch on fetch's
 * stack. Afterwards fetch() weighs the HTTP status first, then an error set by a callback, then
 * curl's own result, because a refusing callback also makes curl fail. The rename comes after all
 * three have passed.
 */
#include "radio/model/downloader.hpp"

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace vantor::radio::model {

namespace {

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// The phrase is looked up from the code alone, since an HTTP/2 response carries no phrase.
std::string_view reason_phrase(long code) {
    switch (code) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 305: return "Use Proxy";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        default: return "<unknown status code>";
    }
}

// An unknown total is sent as null, so a listener must be ready for progress without an end point.
nlohmann::ordered_json progress(std::string_view label, std::uint64_t written, std::optional<std::uint64_t> total) {
    nlohmann::ordered_json j;
    j["label"] = label;
    j["downloaded_bytes"] = written;
    j["total_bytes"] = total ? nlohmann::ordered_json(*total) : nlohmann::ordered_json(nullptr);
    return j;
}

// What the body callback learns and decides while curl runs.
struct Transfer {
    // Borrowed, like entry and emit: fetch() keeps all three alive until the transfer is over.
    CURL* curl = nullptr;
    const Entry* entry = nullptr;
    const Emit* emit = nullptr;
    std::filesystem::path partial;
    std::unique_ptr<std::FILE, FileCloser> file;
    bool body_started = false;
    long status = 0;
    std::optional<std::uint64_t> total;
    std::uint64_t written = 0;
    // The value of written at the last progress event, not a multiple of the step.
    std::uint64_t reported = 0;
    std::optional<std::string> error;  // set when the callback ends the transfer

    // The file is created only once a success status is known, so an error page
    // never truncates an earlier partial download.
    bool begin_body() {
        // Set before the checks, so it is true for a refused body too. fetch() relies on that to
        // tell a bad HTTP status from a request that got no response.
        body_started = true;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        // No error text is set here; fetch() builds the message from status, which it can do
        // because status was stored first.
        if (status < 200 || status > 299) return false;
        // curl reports -1 when the server gave no length, and total then stays empty.
        curl_off_t length = -1;
        if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
            total = static_cast<std::uint64_t>(length);
        }
        file.reset(std::fopen(partial.c_str(), "wb"));
        if (!file) {
            error = "creating " + partial.string();
            return false;
        }
        return true;
    }
};

// Called once per piece of body. Returning CURL_WRITEFUNC_ERROR makes curl_easy_perform end with a
// write error, so the real reason has to be left in status or error beforehand.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (!t->body_started && !t->begin_body()) return CURL_WRITEFUNC_ERROR;
    if (n > 0 && std::fwrite(data, 1, n, t->file.get()) != n) {
        t->error = "writing model bytes";
        return CURL_WRITEFUNC_ERROR;
    }
    t->written += n;
    // With pieces of 16384 bytes, 61 of them make 999424 and send nothing; the 62nd makes 1015808
    // and sends an event. reported then becomes 1015808, so the next event needs more than 2015808
    // bytes.
    if (t->written - t->reported > progress_step) {
        t->reported = t->written;
        (*t->emit)("radio:model-progress", progress(t->entry->label, t->written, t->total));
    }
    return n;
}

// Notes when the headers of the final (non-redirect) response have ended: from
// then on a failure is the body's, not the request's.
struct HeaderWatch {
    int code = 0;
    bool done = false;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* w = static_cast<HeaderWatch*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        const auto space = line.find(' ');
        // In "HTTP/1.1 302 Found" the first space is at index 8, and the three characters after it
        // give 302. A line without a space gives 0.
        w->code = space == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
    } else if (line == "\r\n" || line == "\n") {
        // A blank line ends one block of headers. After a 302 done stays false while curl follows
        // the redirect; the blank line after the 200 that follows sets it.
        w->done = w->code < 300 || w->code > 399;
    }
    // curl takes a count other than the one it passed in as a failure and aborts.
    return line.size();
}

// A nonzero result makes curl abort the transfer. curl also calls this while no data is moving, so
// a stop request is noticed on a stalled connection. Cancelling has no message of its own: fetch()
// reports it like a failed request or a broken stream, depending on how far the headers got.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::stop_token*>(user)->stop_requested() ? 1 : 0;
}

// Frees the model's label when its download ends, however it ends.
class ActiveGuard {
public:
    // The label must already be in the set. The destructor takes the mutex, which is not
    // recursive, so the guard must not be destroyed while the same thread holds it.
    ActiveGuard(std::mutex& m, std::set<std::string, std::less<>>& active, std::string label)
        : m_mutex(m), m_active(active), m_label(std::move(label)) {}
    ActiveGuard(const ActiveGuard&) = delete;
    ActiveGuard& operator=(const ActiveGuard&) = delete;
    ~ActiveGuard() {
        std::lock_guard lock(m_mutex);
        m_active.erase(m_label);
    }

private:
    std::mutex& m_mutex;
    std::set<std::string, std::less<>>& m_active;
    std::string m_label;
};

}  // namespace

std::string status_line(long code) {
    return std::to_string(code) + " " + std::string(reason_phrase(code));
}

Downloader::Downloader(DataDir data_dir, Source source, Emit emit)
    : m_data_dir(std::move(data_dir)), m_source(std::move(source)), m_emit(std::move(emit)) {}

std::expected<ModelInfo, std::string> Downloader::download(std::string_view label, const std::stop_token& stop) {
    const Entry* entry = find(label);
    if (!entry) return std::unexpected("unknown model: " + std::string(label));
    const auto data_dir = m_data_dir();
    if (!data_dir) return std::unexpected(std::string(no_data_dir));
    {
        // Two downloads of one model would write the same partial file.
        std::lock_guard lock(m_mutex);
        // emplace reports false when the label is already present, so the test and the claim are
        // one step under the lock. The lock is released before the transfer, which lets different
        // models download side by side.
        if (!m_active.emplace(entry->label).second) {
            return std::unexpected("whisper model " + std::string(entry->label) + " is already downloading");
        }
    }
    // Built after the claim succeeded: a refused call that owned a guard would erase the label of
    // the download still running.
    ActiveGuard guard(m_mutex, m_active, std::string(entry->label));
    return fetch(*entry, *data_dir, stop);
}

std::expected<ModelInfo, std::string> Downloader::fetch(const Entry& entry, const std::filesystem::path& data_dir,
                                                        const std::stop_token& stop) {
    const auto dir = folder(data_dir);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return std::unexpected("creating whisper dir " + dir.string());
    const auto final_path = file_path(data_dir, entry);
    const auto partial = partial_path(data_dir, entry);
    const std::string url = download_url(m_source.base_url, entry);

    // A function-local static is initialised once even when several threads arrive together, so
    // later downloads wait for curl's global setup. A failure is remembered as well, and later
    // calls then end at the check below.
    static const bool initialised = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    std::unique_ptr<CURL, CurlDeleter> curl(initialised ? curl_easy_init() : nullptr);
    if (!curl) return std::unexpected("could not build the HTTP client");

    // curl stores just the addresses of t, headers and stop, so they must outlive
    // curl_easy_perform.
    Transfer t;
    t.curl = curl.get();
    t.entry = &entry;
    t.emit = &m_emit;
    t.partial = partial;
    HeaderWatch headers;
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, m_source.protocols.c_str());
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, m_source.protocols.c_str());
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    // Keeps curl from using signals for timeouts, which matters because downloads run on several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // No overall time limit (a model can take long on a slow line), but a
    // connection that delivers nothing for two minutes is dead.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 120L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &headers);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &stop);
    // curl leaves the progress callback off by default; without this line a stop request would go
    // unseen.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

    // An HTTP error status is not a curl failure with these options, which is why the status is
    // checked separately below.
    const CURLcode rc = curl_easy_perform(c);
    if (!t.body_started && rc == CURLE_OK) {
        // A response without a body never reached the body callback.
        if (!t.begin_body() && !t.error) {
            return std::unexpected("whisper model download failed: " + status_line(t.status) + " " + url);
        }
    }
    // With a 404 page the callback has refused the body, so rc holds a write error. Testing the
    // status first yields "404 Not Found" instead of a stream error.
    if (t.body_started && (t.status < 200 || t.status > 299)) {
        return std::unexpected("whisper model download failed: " + status_line(t.status) + " " + url);
    }
    if (t.error) return std::unexpected(*t.error);
    if (rc != CURLE_OK) {
        // Without complete final headers the request itself failed; with them, the connection
        // broke during the body.
        if (!headers.done) return std::unexpected("GET " + url);
        return std::unexpected(std::string("reading model stream"));
    }
    // Closing can fail only after every byte was handed over; the rename and the
    // size rule below catch a file that is not whole.
    (void)std::fflush(t.file.get());
    t.file.reset();

    std::filesystem::rename(partial, final_path, ec);
    if (ec) return std::unexpected("renaming " + partial.string() + " -> " + final_path.string());
    // written is passed as the total too, so the last event reads as complete even when the server
    // gave no length or the final bytes were fewer than a step.
    m_emit("radio:model-progress", progress(entry.label, t.written, t.written));
    // The size is read back from disk, so a body of 1'000'000 bytes or fewer returns a ModelInfo
    // with installed false, not an error.
    return info(entry, data_dir);
}

}  // namespace vantor::radio::model
