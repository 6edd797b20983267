#include "host/page_policy.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using vantor::page_policy::accepts_message;
using vantor::page_policy::content_security_policy;
using vantor::page_policy::decide_navigation;
using vantor::page_policy::served_path;
using vantor::platform::Navigation;
using vantor::platform::NavigationVerdict;
using vantor::platform::PageMessage;

TEST(Navigation, OnlyAppPagesStayAndOnlyClicksOpenTheBrowser) {
    const struct {
        const char* url;
        bool new_window;
        bool user_gesture;
        NavigationVerdict verdict;
        const char* opened;
    } cases[] = {
        // Our own pages, by link or by script, in the window only.
        {"app://localhost/", false, false, NavigationVerdict::allow, ""},
        {"app://localhost/session?template=starter%3Apit-wall", false, true, NavigationVerdict::allow, ""},
        {"app://localhost/settings#ai", false, false, NavigationVerdict::allow, ""},
        {"app://localhost/", true, true, NavigationVerdict::deny, ""},
        // Pages that are not ours: an empty page would leave every call unanswered.
        {"about:blank", false, false, NavigationVerdict::deny, ""},
        {"about:blank", false, true, NavigationVerdict::deny, ""},
        {"about:srcdoc", false, false, NavigationVerdict::deny, ""},
        {"data:text/html,<script>alert(1)</script>", false, true, NavigationVerdict::deny, ""},
        {"javascript:alert(1)", false, true, NavigationVerdict::deny, ""},
        {"app://localhost.evil/", false, false, NavigationVerdict::deny, ""},
        {"app://other/", false, true, NavigationVerdict::deny, ""},
        {"file:///etc/passwd", false, true, NavigationVerdict::deny, ""},
        {"http://127.0.0.1:10101/", false, true, NavigationVerdict::deny, ""},
        // Allowed sites go to the browser, but only when the user asked.
        {"https://multiviewer.app/download", false, true, NavigationVerdict::open_in_browser,
         "https://multiviewer.app/download"},
        {"https://console.anthropic.com/settings/keys", true, true, NavigationVerdict::open_in_browser,
         "https://console.anthropic.com/settings/keys"},
        {"https://multiviewer.app/download", false, false, NavigationVerdict::deny, ""},
        {"https://multiviewer.app/download", true, false, NavigationVerdict::deny, ""},
        {"https://example.com/", false, true, NavigationVerdict::deny, ""},
        {"https://example.com/", true, true, NavigationVerdict::deny, ""},
        {"http://multiviewer.app/", false, true, NavigationVerdict::deny, ""},
        {"https://user@multiviewer.app/", false, true, NavigationVerdict::deny, ""},
        {"", false, true, NavigationVerdict::deny, ""},
    };
    for (const auto& c : cases) {
        const auto d = decide_navigation(Navigation{c.url, c.new_window, c.user_gesture});
        EXPECT_EQ(d.verdict, c.verdict) << c.url << " new_window=" << c.new_window << " gesture=" << c.user_gesture;
        EXPECT_EQ(d.url, c.opened) << c.url;
    }
}

TEST(Messages, OnlyTheMainFrameOfAnAppPageIsHeard) {
    const struct {
        const char* page;
        const char* frame;
        bool main_frame;
        bool accepted;
    } cases[] = {
        {"app://localhost/", "app://localhost/", true, true},
        {"app://localhost/session?template=x", "app://localhost/session?template=x", true, true},
        // A frame inside our page, whatever its address (same origin, srcdoc,
        // blank, unknown to the backend).
        {"app://localhost/", "app://localhost/", false, false},
        {"app://localhost/", "about:srcdoc", false, false},
        {"app://localhost/", "about:blank", false, false},
        {"app://localhost/", "", false, false},
        // A top-level page that is not ours.
        {"about:blank", "about:blank", true, false},
        {"https://example.com/", "https://example.com/", true, false},
        {"app://localhost.evil/", "app://localhost.evil/", true, false},
        {"", "", true, false},
        // Inconsistent reports are refused too.
        {"app://localhost/", "https://example.com/", true, false},
        {"https://example.com/", "app://localhost/", true, false},
    };
    for (const auto& c : cases) {
        PageMessage m{"{}", c.page, c.frame, c.main_frame};
        EXPECT_EQ(accepts_message(m), c.accepted) << c.page << " / " << c.frame << " main=" << c.main_frame;
    }
}

TEST(Scheme, AnswersOnlyOurOriginWithThePathAlone) {
    const struct {
        const char* url;
        const char* path;  // null: refused
    } cases[] = {
        {"app://localhost/", "/"},
        {"app://localhost", "/"},
        {"app://localhost/session", "/session"},
        {"app://localhost/assets/index-abc.js", "/assets/index-abc.js"},
        {"app://localhost/session?template=a/b#x", "/session"},
        {"app://localhost?x=/etc/passwd", "/"},
        {"app://localhost#/settings", "/"},
        {"app://localhost.evil/index.html", nullptr},
        {"app://other/index.html", nullptr},
        {"https://localhost/index.html", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const auto p = served_path(c.url);
        if (c.path) {
            ASSERT_TRUE(p.has_value()) << c.url;
            EXPECT_EQ(*p, c.path) << c.url;
        } else {
            EXPECT_FALSE(p.has_value()) << c.url << " -> " << p.value_or("");
        }
    }
}

TEST(SecurityPolicy, ScriptsOnlyFromTheAppAndNetworkOnlyOverHttpsOrToMultiViewer) {
    const std::string csp(content_security_policy());
    // Each directive as the browser reads it: name, then its sources.
    const auto directive = [&csp](const std::string& name) {
        const auto at = csp.find(name + " ");
        if (at == std::string::npos || (at != 0 && csp[at - 2] != ';')) return std::string("<absent>");
        const auto end = csp.find(';', at);
        return csp.substr(at + name.size() + 1,
                          end == std::string::npos ? std::string::npos : end - at - name.size() - 1);
    };
    EXPECT_EQ(directive("default-src"), "'self'");
    EXPECT_EQ(directive("script-src"), "'self'");
    EXPECT_EQ(directive("object-src"), "'none'");
    EXPECT_EQ(directive("frame-src"), "'none'");
    EXPECT_EQ(directive("child-src"), "'none'");
    EXPECT_EQ(directive("base-uri"), "'none'");
    EXPECT_EQ(directive("connect-src"), "'self' https: http://127.0.0.1:10101 http://localhost:10101");
    EXPECT_EQ(csp.find("unsafe-inline"), std::string::npos);
    EXPECT_EQ(csp.find("unsafe-eval"), std::string::npos);
}

}  // namespace
