#include "host/url_policy.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "host/config.hpp"

namespace vantor::url_policy {
namespace {

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlStringDeleter {
    void operator()(char* s) const { curl_free(s); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;
using CurlString = std::unique_ptr<char, CurlStringDeleter>;

struct Parsed {
    std::string scheme;
    std::string host;
    std::string port;  // always present: the scheme's default when not written
    bool has_user_info = false;
    std::string normalised;
};

std::optional<std::string> get_part(CURLU* u, CURLUPart part, unsigned flags = 0) {
    char* raw = nullptr;
    if (curl_url_get(u, part, &raw, flags) != CURLUE_OK || raw == nullptr) return std::nullopt;
    CurlString owned(raw);
    return std::string(owned.get());
}

std::optional<Parsed> parse(std::string_view text) {
    // Embedded NULs or control characters never belong in a URL we act on.
    if (std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
        return std::nullopt;
    }
    UrlHandle u(curl_url());
    if (!u) return std::nullopt;
    const std::string owned(text);
    // No default scheme guessing: "localhost:10101/x" is not a URL we accept.
    if (curl_url_set(u.get(), CURLUPART_URL, owned.c_str(), 0) != CURLUE_OK) return std::nullopt;

    Parsed p;
    auto scheme = get_part(u.get(), CURLUPART_SCHEME);
    auto host = get_part(u.get(), CURLUPART_HOST);
    auto port = get_part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    auto url = get_part(u.get(), CURLUPART_URL);
    if (!scheme || !host || !port || !url) return std::nullopt;
    p.scheme = *scheme;
    p.host = *host;
    p.port = *port;
    p.normalised = *url;
    p.has_user_info = get_part(u.get(), CURLUPART_USER).has_value() ||
                      get_part(u.get(), CURLUPART_PASSWORD).has_value() ||
                      get_part(u.get(), CURLUPART_OPTIONS).has_value();
    return p;
}

// The authority exactly as written ("host:port"). The parser normalises
// spellings such as "127.1", "0x7f000001" or percent-escapes to a canonical host;
// the allow-lists accept only the plain spelling, so look at the text itself too.
std::string_view written_authority(std::string_view url) {
    const auto start = url.find("://");
    if (start == std::string_view::npos) return {};
    const auto rest = url.substr(start + 3);
    return rest.substr(0, rest.find_first_of("/?#\\"));
}

bool host_in(std::string_view host, auto const& allowed) {
    return std::ranges::find(allowed, host) != allowed.end();
}

}  // namespace

bool is_app_page(std::string_view url) {
    // "app://localhost" followed by the end, a path, a query or a fragment; a
    // longer host such as "app://localhost.evil" is another origin.
    const std::string_view origin = config::app_origin;
    if (!url.starts_with(origin)) return false;
    const auto rest = url.substr(origin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::optional<std::string> checked_fetch_url(std::string_view url) {
    auto p = parse(url);
    if (!p || p->has_user_info) return std::nullopt;
    if (p->scheme != config::fetch_scheme) return std::nullopt;
    if (!host_in(p->host, config::fetch_hosts)) return std::nullopt;
    if (p->port != std::to_string(config::fetch_port)) return std::nullopt;
    if (written_authority(url) != p->host + ":" + p->port) return std::nullopt;
    return p->normalised;
}

std::optional<std::string> checked_open_url(std::string_view url) {
    auto p = parse(url);
    if (!p || p->has_user_info) return std::nullopt;
    if (p->scheme != "https") return std::nullopt;
    if (!host_in(p->host, config::open_hosts)) return std::nullopt;
    if (p->port != "443") return std::nullopt;
    const auto authority = written_authority(url);
    if (authority != p->host && authority != p->host + ":443") return std::nullopt;
    return p->normalised;
}

}  // namespace vantor::url_policy
