// Allow-lists for the page's fetch and open-in-browser facilities, checked with a
// real URL parser so that tricks (user-info, look-alike hosts, other ports) fail.
// Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantor::url_policy {

// The normalised URL to fetch when `url` is http on the loopback host at the
// MultiViewer port; nothing otherwise. Fetch what this returns, not the input, so
// the request goes exactly where the check looked.
std::optional<std::string> checked_fetch_url(std::string_view url);

// The normalised URL to open when `url` is https on one of the allowed sites.
std::optional<std::string> checked_open_url(std::string_view url);

// True for a page of our own: the app scheme on its one host. Only such pages
// may use the bridge, and the web view may navigate nowhere else.
bool is_app_page(std::string_view url);

}  // namespace vantor::url_policy
