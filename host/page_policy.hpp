// What the web view may do, decided once for every platform: where it may
// navigate, which messages may reach native code, which requests the app scheme
// answers, and the security policy every page is served with. A backend reports
// what happens and applies the answer. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/shell.hpp"

namespace vantor::page_policy {

// Our own pages stay in the window. A link the user follows to one of the sites
// we may open goes to the system's browser; everything else (other sites,
// about:blank, data: and javascript: addresses, new windows) is refused.
platform::NavigationDecision decide_navigation(const platform::Navigation& navigation);

// Only the main frame of one of our own pages may talk to native code: a frame
// inside it (even one with our origin, or an opaque srcdoc) may not, and neither
// may a page that is not ours.
bool accepts_message(const platform::PageMessage& message);

// The embedded file path a request on the app scheme asks for ("/" for the
// origin itself); nothing when the request is not for our origin.
std::optional<std::string> served_path(std::string_view url);

// Scripts only from the app itself and no inline script, no frames or objects;
// network over https and to MultiViewer on the loopback address.
std::string_view content_security_policy();

}  // namespace vantor::page_policy
