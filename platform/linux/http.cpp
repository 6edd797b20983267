// libcurl backend of the plain-HTTP transport.
#include "platform/http.hpp"

#include <curl/curl.h>

#include <cctype>
#include <memory>

namespace vantor::platform {

namespace {

struct Transfer {
    HttpResponse response;
    const std::atomic<bool>* aborted = nullptr;
    bool too_large = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t len = size * n;
    if (t->response.body.size() + len > max_http_body_bytes) {
        t->too_large = true;
        return 0;
    }
    t->response.body.append(data, len);
    return len;
}

std::string trim(std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    return s.substr(i);
}

std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::string line(data, size * n);
    if (line.starts_with("HTTP/")) {
        // A new response (after 100 Continue, say): start over.
        t->response.headers.clear();
        const auto sp1 = line.find(' ');
        const auto sp2 = sp1 == std::string::npos ? std::string::npos : line.find(' ', sp1 + 1);
        t->response.status_text = sp2 == std::string::npos ? std::string() : trim(line.substr(sp2 + 1));
        return size * n;
    }
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
        t->response.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    return size * n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    return t->aborted->load() ? 1 : 0;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* s) const { curl_slist_free_all(s); }
};

}  // namespace

std::expected<HttpResponse, std::string> http_request(const HttpRequest& request, const std::atomic<bool>& aborted) {
    static const bool initialised = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    if (!initialised) return std::unexpected("fetch failed: HTTP client unavailable");

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return std::unexpected("fetch failed: HTTP client unavailable");
    Transfer t;
    t.aborted = &aborted;

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    // Appending keeps the list's head; only the first append makes one.
    const auto append = [&headers](const std::string& line) {
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (grown && !headers) headers.reset(grown);
        return grown != nullptr;
    };
    for (const auto& [k, v] : request.headers) {
        std::string line = k;
        line += ": ";
        line += v;
        if (!append(line)) return std::unexpected("fetch failed: out of memory");
    }
    // curl adds "Expect: 100-continue" on larger bodies; MultiViewer need not wait for it.
    if (!append("Expect:")) return std::unexpected("fetch failed: out of memory");

    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);  // a redirect must not leave the allow-list
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 60000L);
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.method == "HEAD") curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    if (request.body) {
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body->data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

    const CURLcode rc = curl_easy_perform(c);
    if (aborted.load()) return std::unexpected("aborted");
    if (t.too_large) return std::unexpected("fetch failed: response too large");
    if (rc != CURLE_OK) return std::unexpected(std::string("fetch failed: ") + curl_easy_strerror(rc));
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &t.response.status);
    return std::move(t.response);
}

}  // namespace vantor::platform
