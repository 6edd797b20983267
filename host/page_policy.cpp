#include "host/page_policy.hpp"

#include "host/config.hpp"
#include "host/url_policy.hpp"

namespace vantor::page_policy {

using platform::NavigationDecision;
using platform::NavigationVerdict;

NavigationDecision decide_navigation(const platform::Navigation& navigation) {
    if (!navigation.new_window && url_policy::is_app_page(navigation.url)) return {NavigationVerdict::allow, {}};
    // Only a person's click may send something to the browser: a script on its
    // own must not be able to start other programs.
    if (navigation.user_gesture) {
        if (auto url = url_policy::checked_open_url(navigation.url)) {
            return {NavigationVerdict::open_in_browser, std::move(*url)};
        }
    }
    return {NavigationVerdict::deny, {}};
}

bool accepts_message(const platform::PageMessage& message) {
    return message.main_frame && url_policy::is_app_page(message.page_url) &&
           url_policy::is_app_page(message.frame_url);
}

std::optional<std::string> served_path(std::string_view url) {
    if (!url_policy::is_app_page(url)) return std::nullopt;
    const auto rest = url.substr(config::app_origin.size());
    const auto path = rest.substr(0, rest.find_first_of("?#"));
    return path.empty() ? std::string("/") : std::string(path);
}

std::string_view content_security_policy() {
    static const std::string policy = [] {
        std::string mv;
        for (const auto host : config::fetch_hosts) {
            mv += std::string(" ") + std::string(config::fetch_scheme) + "://" + std::string(host) + ":" +
                  std::to_string(config::fetch_port);
        }
        return "default-src 'self'; "
               "script-src 'self'; "
               "style-src 'self'; "
               "img-src 'self' data: https:; "
               "font-src 'self' data:; "
               "media-src 'self' https:; "
               "connect-src 'self' https:" +
               mv +
               "; "
               "worker-src 'self'; "
               "frame-src 'none'; "
               "child-src 'none'; "
               "object-src 'none'; "
               "base-uri 'none'; "
               "form-action 'none'";
    }();
    return policy;
}

}  // namespace vantor::page_policy
