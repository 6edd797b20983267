// Plain-HTTP requests for the page's fetch facility (MultiViewer on the loopback
// address). The caller has already checked the URL against its allow-list, so the
// transport only has to go exactly there: no redirect is followed and no proxy is
// used. Any thread; each call blocks the thread it runs on.
#pragma once

#include <atomic>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantor::platform {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string url;
    std::string method = "GET";
    // Names and values are free of line breaks (the caller checks).
    HttpHeaders headers;
    std::optional<std::string> body;
};

struct HttpResponse {
    long status = 0;
    std::string status_text;
    HttpHeaders headers;
    std::string body;
};

// Bodies larger than this are not something MultiViewer sends; refuse rather
// than grow without bound.
inline constexpr std::size_t max_http_body_bytes = std::size_t{64} * 1024 * 1024;

// Performs one request. Any HTTP status is an answer; errors are texts starting
// with "fetch failed: ", or "aborted" once `aborted` became true (it is polled
// while the request runs).
std::expected<HttpResponse, std::string> http_request(const HttpRequest& request, const std::atomic<bool>& aborted);

}  // namespace vantor::platform
