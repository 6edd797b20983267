#include "host/url_policy.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "host/config.hpp"

namespace vantor::url_policy {
namespace {

struct Parsed {
    std::string scheme;  // lower case
    std::string host;    // lower case
    std::string port;    // always present: the scheme's default when not written
    bool has_user_info = false;
    std::string path;  // at least "/", with its query; bytes outside ASCII percent-escaped
    std::string fragment;
};

std::string lower(std::string_view s) {
    std::string out(s);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::optional<std::string> default_port(std::string_view scheme) {
    if (scheme == "http") return "80";
    if (scheme == "https") return "443";
    return std::nullopt;
}

bool valid_scheme(std::string_view s) {
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s.front()))) return false;
    return std::ranges::all_of(s, [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
}

// A registered name or an IPv4 address as plain text, or an IPv6 literal in
// brackets. Escapes and anything else a browser might rewrite are refused, so
// the host compared is the host the request goes to.
bool valid_host(std::string_view h) {
    if (h.empty()) return false;
    if (h.front() == '[') {
        return h.size() > 2 && h.back() == ']' && std::ranges::all_of(h.substr(1, h.size() - 2), [](unsigned char c) {
                   return std::isxdigit(c) || c == ':' || c == '.';
               });
    }
    return std::ranges::all_of(h, [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_'; });
}

bool valid_port(std::string_view p) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), value);
    return !p.empty() && p.size() <= 5 && ec == std::errc() && end == p.data() + p.size() && value <= 65535;
}

std::string escape_non_ascii(std::string_view s) {
    static constexpr std::string_view hex = "0123456789ABCDEF";
    std::string out;
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xf];
        }
    }
    return out;
}

// "scheme://[user-info@]host[:port][/path][?query][#fragment]" and nothing
// looser: no scheme guessing, no relative forms, no backslashes.
std::optional<Parsed> parse(std::string_view text) {
    // Embedded NULs, spaces or control characters never belong in a URL we act on.
    if (std::ranges::any_of(text, [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u <= 0x20 || u == 0x7f || c == '\\';
        })) {
        return std::nullopt;
    }
    const auto sep = text.find("://");
    if (sep == std::string_view::npos || !valid_scheme(text.substr(0, sep))) return std::nullopt;
    Parsed p;
    p.scheme = lower(text.substr(0, sep));
    auto rest = text.substr(sep + 3);
    const auto authority_end = std::min(rest.find_first_of("/?#"), rest.size());
    auto authority = rest.substr(0, authority_end);
    rest.remove_prefix(authority_end);

    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        p.has_user_info = true;
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    const auto bracket = authority.rfind(']');
    if (const auto colon = authority.rfind(':');
        colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (!valid_host(host)) return std::nullopt;
    p.host = lower(host);
    if (port.empty()) {
        auto d = default_port(p.scheme);
        if (!d) return std::nullopt;
        p.port = *d;
    } else {
        if (!valid_port(port)) return std::nullopt;
        p.port = std::string(port);
    }

    const auto hash = rest.find('#');
    if (hash != std::string_view::npos) {
        p.fragment = escape_non_ascii(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (!rest.starts_with('/')) p.path.push_back('/');
    p.path += escape_non_ascii(rest);
    return p;
}

std::string rebuild(const Parsed& p, std::string_view written_port, bool with_fragment) {
    std::string url = p.scheme;
    url += "://";
    url += p.host;
    if (!written_port.empty()) {
        url += ':';
        url += written_port;
    }
    url += p.path;
    if (with_fragment && !p.fragment.empty()) {
        url += '#';
        url += p.fragment;
    }
    return url;
}

// The authority exactly as written ("host:port"). The parser folds case and
// fills in default ports; the allow-lists accept only the plain spelling, so look
// at the text itself too.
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
    // The fragment is the page's own business; it is never sent.
    return rebuild(*p, p->port, false);
}

std::optional<std::string> checked_open_url(std::string_view url) {
    auto p = parse(url);
    if (!p || p->has_user_info) return std::nullopt;
    if (p->scheme != "https") return std::nullopt;
    if (!host_in(p->host, config::open_hosts)) return std::nullopt;
    if (p->port != "443") return std::nullopt;
    const auto authority = written_authority(url);
    if (authority != p->host && authority != p->host + ":443") return std::nullopt;
    return rebuild(*p, authority == p->host ? std::string_view() : std::string_view("443"), true);
}

}  // namespace vantor::url_policy
