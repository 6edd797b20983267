#include "host/url_policy.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using vantor::url_policy::checked_fetch_url;
using vantor::url_policy::checked_open_url;
using vantor::url_policy::is_app_page;

struct Case {
    const char* url;
    bool allowed;
    friend std::ostream& operator<<(std::ostream& os, const Case& c) { return os << '"' << c.url << '"'; }
};

class FetchAllowList : public ::testing::TestWithParam<Case> {};

TEST_P(FetchAllowList, AllowsOnlyLoopbackOnTheMultiViewerPort) {
    const auto& c = GetParam();
    EXPECT_EQ(checked_fetch_url(c.url).has_value(), c.allowed) << c.url;
}

INSTANTIATE_TEST_SUITE_P(
    Urls, FetchAllowList,
    ::testing::Values(
        Case{"http://127.0.0.1:10101/api/graphql", true}, Case{"http://localhost:10101/api/graphql", true},
        Case{"http://127.0.0.1:10101/", true}, Case{"http://localhost:10101/api/graphql?x=1#frag", true},
        // other schemes and ports
        Case{"https://127.0.0.1:10101/api/graphql", false}, Case{"http://127.0.0.1/api/graphql", false},
        Case{"http://127.0.0.1:10102/api/graphql", false}, Case{"http://127.0.0.1:010101/api/graphql", false},
        Case{"ftp://127.0.0.1:10101/", false}, Case{"file:///etc/passwd", false}, Case{"javascript:alert(1)", false},
        // user-info and look-alike hosts
        Case{"http://user@127.0.0.1:10101/", false}, Case{"http://user:pw@localhost:10101/", false},
        Case{"http://127.0.0.1:10101@evil.example/", false}, Case{"http://localhost:10101.evil.example/", false},
        Case{"http://localhost.evil.example:10101/", false}, Case{"http://127.0.0.1.nip.io:10101/", false},
        Case{"http://127.1:10101/", false}, Case{"http://2130706433:10101/", false},
        Case{"http://0x7f000001:10101/", false}, Case{"http://[::1]:10101/", false},
        Case{"http://localhost.:10101/", false}, Case{"http://%6cocalhost:10101/", false},
        // not URLs at all
        Case{"localhost:10101/api/graphql", false}, Case{"//127.0.0.1:10101/", false}, Case{"", false},
        Case{"http://127.0.0.1:10101/\nHost: evil", false}));

class OpenAllowList : public ::testing::TestWithParam<Case> {};

TEST_P(OpenAllowList, AllowsOnlyHttpsOnTheFourSites) {
    const auto& c = GetParam();
    EXPECT_EQ(checked_open_url(c.url).has_value(), c.allowed) << c.url;
}

INSTANTIATE_TEST_SUITE_P(
    Urls, OpenAllowList,
    ::testing::Values(Case{"https://console.anthropic.com/settings/keys", true},
                      Case{"https://docs.anthropic.com/en/api", true}, Case{"https://multiviewer.app/download", true},
                      Case{"https://huggingface.co/ggerganov/whisper.cpp", true},
                      Case{"https://multiviewer.app:443/", true}, Case{"http://multiviewer.app/download", false},
                      Case{"https://multiviewer.app:8443/", false}, Case{"https://evil.multiviewer.app/", false},
                      Case{"https://multiviewer.app.evil.example/", false},
                      Case{"https://user@multiviewer.app/", false}, Case{"https://anthropic.com/", false},
                      Case{"https://example.com/", false}, Case{"file:///etc/passwd", false},
                      Case{"app://localhost/", false}));

TEST(AppPage, OnlyTheAppOriginCounts) {
    EXPECT_TRUE(is_app_page("app://localhost"));
    EXPECT_TRUE(is_app_page("app://localhost/"));
    EXPECT_TRUE(is_app_page("app://localhost/session?template=starter%3Apit-wall"));
    EXPECT_TRUE(is_app_page("app://localhost#x"));
    EXPECT_FALSE(is_app_page("app://localhost.evil/"));
    EXPECT_FALSE(is_app_page("app://localhostx/"));
    EXPECT_FALSE(is_app_page("app://other/"));
    EXPECT_FALSE(is_app_page("https://localhost/"));
    EXPECT_FALSE(is_app_page("about:blank"));
}

TEST(AllowLists, AnswerTheUrlTheyChecked) {
    // The request goes to the URL answered, so nothing the check saw differently slips through.
    struct Normalised {
        const char* url;
        const char* answer;
    };
    for (const auto& c : {
             Normalised{"http://127.0.0.1:10101/api/graphql", "http://127.0.0.1:10101/api/graphql"},
             Normalised{"http://localhost:10101", "http://localhost:10101/"},
             Normalised{"HTTP://localhost:10101/a?b=1", "http://localhost:10101/a?b=1"},
             // The fragment never goes out with a request.
             Normalised{"http://localhost:10101/x?y#frag", "http://localhost:10101/x?y"},
             Normalised{"http://localhost:10101/caf\xc3\xa9", "http://localhost:10101/caf%C3%A9"},
         }) {
        EXPECT_EQ(checked_fetch_url(c.url).value_or("refused"), c.answer) << c.url;
    }
    for (const auto& c : {
             Normalised{"https://docs.anthropic.com/en/api#keys", "https://docs.anthropic.com/en/api#keys"},
             Normalised{"https://multiviewer.app", "https://multiviewer.app/"},
             Normalised{"https://multiviewer.app:443/a", "https://multiviewer.app:443/a"},
         }) {
        EXPECT_EQ(checked_open_url(c.url).value_or("refused"), c.answer) << c.url;
    }
}

TEST(AllowLists, SpellingsTheParserWouldFoldAreRefused) {
    for (const char* url :
         {"http://LOCALHOST:10101/", "http://localhost:99999/", "http://localhost:/", "http://local host:10101/",
          "http://localhost:10101\\@evil/", "http:/localhost:10101/", "http://:10101/", "http://[::1:10101/"}) {
        EXPECT_FALSE(checked_fetch_url(url).has_value()) << url;
    }
    EXPECT_FALSE(checked_open_url("https://MultiViewer.app/").has_value());
}

}  // namespace
