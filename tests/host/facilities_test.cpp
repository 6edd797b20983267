#include "host/facilities.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <string_view>

#include "tests/support/loopback_server.hpp"

namespace {

using namespace vantor;
using bridge::Json;
using bridge::Result;

// A one-connection-at-a-time HTTP server on an ephemeral loopback port.
class TinyServer {
public:
    using Handler = std::function<std::string(const std::string& request)>;

    explicit TinyServer(Handler handler) : m_handler(std::move(handler)) {
        EXPECT_TRUE(m_listener.listening());
        m_thread = std::jthread([this](std::stop_token st) { serve(st); });
    }
    ~TinyServer() {
        m_thread.request_stop();
        m_listener.close();
    }
    std::string url(std::string_view path) const { return m_listener.url(path); }
    std::string last_request() {
        std::lock_guard lock(m_mutex);
        return m_last;
    }

private:
    void serve(std::stop_token st) {
        while (!st.stop_requested()) {
            const int c = m_listener.accept();
            if (c < 0) return;
            std::string req = test::read_request(c);
            {
                std::lock_guard lock(m_mutex);
                m_last = req;
            }
            test::send_all(c, m_handler(req));
            test::close_connection(c);
        }
    }

    Handler m_handler;
    test::LoopbackListener m_listener;
    std::mutex m_mutex;
    std::string m_last;
    std::jthread m_thread;
};

std::string ok_json(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-Test: yes\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

TEST(HttpFetcher, PostsAndReadsStatusHeadersAndBody) {
    TinyServer server([](const std::string&) { return ok_json(R"({"data":{"__typename":"Query"}})"); });
    facilities::FetchRequest req;
    req.url = server.url("/api/graphql");
    req.method = "POST";
    req.headers = {{"Content-Type", "application/json"}};
    req.body = R"({"query":"{ __typename }"})";
    std::atomic<bool> aborted{false};
    auto r = facilities::perform_fetch(req, aborted);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->status_text, "OK");
    EXPECT_EQ(r->body, R"({"data":{"__typename":"Query"}})");
    EXPECT_NE(std::ranges::find(r->headers, std::pair<std::string, std::string>{"X-Test", "yes"}), r->headers.end());
    const auto seen = server.last_request();
    EXPECT_TRUE(seen.starts_with("POST /api/graphql HTTP/1.1\r\n")) << seen;
    EXPECT_NE(seen.find("Content-Type: application/json"), std::string::npos);
    EXPECT_NE(seen.find(R"({"query":"{ __typename }"})"), std::string::npos);

    const auto j = facilities::response_to_json(*r).dump();
    EXPECT_TRUE(j.starts_with(R"({"status":200,"statusText":"OK","headers":[)")) << j;
}

TEST(HttpFetcher, ErrorStatusIsAnAnswerNotAFailure) {
    TinyServer server([](const std::string&) {
        return std::string("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 4\r\nConnection: close\r\n\r\nbusy");
    });
    std::atomic<bool> aborted{false};
    auto r = facilities::perform_fetch({server.url("/"), "GET", {}, {}}, aborted);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503);
    EXPECT_EQ(r->status_text, "Service Unavailable");
    EXPECT_EQ(r->body, "busy");
}

TEST(HttpFetcher, RedirectsAreNotFollowed) {
    TinyServer server([](const std::string&) {
        return std::string(
            "HTTP/1.1 302 Found\r\nLocation: http://example.com/\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    });
    std::atomic<bool> aborted{false};
    auto r = facilities::perform_fetch({server.url("/"), "GET", {}, {}}, aborted);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 302);
}

TEST(HttpFetcher, HeaderInjectionIsRefused) {
    std::atomic<bool> aborted{false};
    auto r = facilities::perform_fetch({"http://127.0.0.1:1/", "GET", {{"X-A", "1\r\nHost: evil"}}, {}}, aborted);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "fetch failed: invalid header");
}

TEST(HttpFetcher, AbortEndsAPendingRequest) {
    std::promise<void> release;
    auto released = release.get_future().share();
    TinyServer server([released](const std::string&) {
        released.wait_for(std::chrono::seconds(10));
        return std::string();
    });
    facilities::HttpFetcher fetcher;
    std::promise<std::expected<facilities::FetchResponse, std::string>> done;
    fetcher.start("r1", {server.url("/"), "GET", {}, {}}, [&](auto r) { done.set_value(std::move(r)); });
    // Let the request reach the server before aborting it.
    for (int i = 0; i < 200 && server.last_request().empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    fetcher.abort("r1");
    fetcher.abort("unknown-id");
    auto fut = done.get_future();
    ASSERT_EQ(fut.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    auto r = fut.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "aborted");
    release.set_value();
}

// A server that holds every request until released, counting what reached it.
class HoldingServer {
public:
    HoldingServer() : m_listener(64) {
        EXPECT_TRUE(m_listener.listening());
        m_accept = std::jthread([this] {
            for (;;) {
                const int c = m_listener.accept();
                if (c < 0) return;
                std::lock_guard lock(m_mutex);
                m_clients.push_back(c);
                m_seen.notify_all();
            }
        });
    }
    ~HoldingServer() {
        release();
        m_listener.close();
    }
    std::string url() const { return m_listener.url(); }
    std::size_t connections() {
        std::lock_guard lock(m_mutex);
        return m_clients.size();
    }
    bool wait_for_connections(std::size_t n) {
        std::unique_lock lock(m_mutex);
        return m_seen.wait_for(lock, std::chrono::seconds(10), [&] { return m_clients.size() >= n; });
    }
    // Answers every held request and closes it.
    void release() {
        std::lock_guard lock(m_mutex);
        for (int c : m_clients) {
            test::send_all(c, ok_json("{}"));
            test::close_connection(c);
        }
        m_clients.clear();
    }

private:
    test::LoopbackListener m_listener;
    std::mutex m_mutex;
    std::condition_variable m_seen;
    std::vector<int> m_clients;
    std::jthread m_accept;
};

// Collects the answers of many requests.
struct Answers {
    std::mutex m;
    std::condition_variable cv;
    std::map<std::string, std::expected<facilities::FetchResponse, std::string>> by_id;
    facilities::HttpFetcher::Done for_id(const std::string& id) {
        return [this, id](auto r) {
            std::lock_guard lock(m);
            by_id.emplace(id, std::move(r));
            cv.notify_all();
        };
    }
    bool wait_for(std::size_t n) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(20), [&] { return by_id.size() >= n; });
    }
    std::size_t count() {
        std::lock_guard lock(m);
        return by_id.size();
    }
};

TEST(HttpFetcher, ManyRequestsShareAFewThreadsAndAllGetAnswered) {
    HoldingServer server;
    Answers answers;
    facilities::HttpFetcher fetcher;
    constexpr int n = 40;
    for (int i = 0; i < n; ++i) {
        fetcher.start("r" + std::to_string(i), {server.url(), "GET", {}, {}}, answers.for_id("r" + std::to_string(i)));
    }
    ASSERT_TRUE(server.wait_for_connections(facilities::HttpFetcher::parallel_requests));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Only the pool's requests are on the wire; the rest wait their turn.
    EXPECT_EQ(server.connections(), facilities::HttpFetcher::parallel_requests);
    EXPECT_EQ(answers.count(), 0u);
    // Answer whatever is held until everything has come through.
    for (int round = 0; round < 200 && answers.count() < n; ++round) {
        server.release();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(answers.wait_for(n));
    for (const auto& [id, r] : answers.by_id) {
        ASSERT_TRUE(r) << id << ": " << r.error();
        EXPECT_EQ(r->status, 200);
    }
}

TEST(HttpFetcher, AbortingAWaitingRequestAnswersAtOnce) {
    HoldingServer server;
    Answers answers;
    facilities::HttpFetcher fetcher;
    for (std::size_t i = 0; i < facilities::HttpFetcher::parallel_requests; ++i) {
        fetcher.start("busy" + std::to_string(i), {server.url(), "GET", {}, {}},
                      answers.for_id("busy" + std::to_string(i)));
    }
    ASSERT_TRUE(server.wait_for_connections(facilities::HttpFetcher::parallel_requests));
    fetcher.start("waiting", {server.url(), "GET", {}, {}}, answers.for_id("waiting"));
    fetcher.abort("waiting");
    ASSERT_TRUE(answers.wait_for(1));
    {
        std::lock_guard lock(answers.m);
        ASSERT_EQ(answers.by_id.size(), 1u);
        ASSERT_TRUE(answers.by_id.contains("waiting"));
        EXPECT_EQ(answers.by_id.at("waiting").error(), "aborted");
    }
    // A running one is aborted too, and the aborted one never reaches the server.
    fetcher.abort("busy0");
    ASSERT_TRUE(answers.wait_for(2));
    EXPECT_EQ(answers.by_id.at("busy0").error(), "aborted");
    server.release();
    ASSERT_TRUE(answers.wait_for(facilities::HttpFetcher::parallel_requests + 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(server.connections(), 0u) << "the aborted request was sent after all";
}

TEST(HttpFetcher, ClosingWithRequestsRunningAndWaitingDoesNotHang) {
    HoldingServer server;
    Answers answers;
    {
        facilities::HttpFetcher fetcher;
        for (int i = 0; i < 20; ++i) {
            fetcher.start("r" + std::to_string(i), {server.url(), "GET", {}, {}},
                          answers.for_id("r" + std::to_string(i)));
        }
        ASSERT_TRUE(server.wait_for_connections(facilities::HttpFetcher::parallel_requests));
        // The server never answers; the fetcher goes away regardless.
    }
    // The running ones ended as aborted; the waiting ones were dropped.
    EXPECT_EQ(answers.count(), facilities::HttpFetcher::parallel_requests);
    for (const auto& [id, r] : answers.by_id) EXPECT_EQ(r.error(), "aborted") << id;
}

TEST(HttpFetcher, RefusesRequestsBeyondWhatItCanQueue) {
    HoldingServer server;
    Answers answers;
    facilities::HttpFetcher fetcher;
    constexpr std::size_t capacity = facilities::HttpFetcher::parallel_requests + facilities::HttpFetcher::max_waiting;
    for (std::size_t i = 0; i <= capacity; ++i) {
        fetcher.start("r" + std::to_string(i), {server.url(), "GET", {}, {}}, answers.for_id("r" + std::to_string(i)));
    }
    ASSERT_TRUE(answers.wait_for(1));
    const std::string last = "r" + std::to_string(capacity);
    std::lock_guard lock(answers.m);
    ASSERT_TRUE(answers.by_id.contains(last));
    EXPECT_EQ(answers.by_id.at(last).error(), "fetch refused: too many requests at once");
}

TEST(WorkerPool, StartsThreadsOnlyAsWorkArrivesAndRunsItAll) {
    facilities::WorkerPool pool(3);
    EXPECT_EQ(pool.threads_started(), 0u);
    std::atomic<int> ran{0};
    std::promise<void> all;
    for (int i = 0; i < 100; ++i) {
        pool.post([&](std::stop_token) {
            if (++ran == 100) all.set_value();
        });
    }
    ASSERT_EQ(all.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_LE(pool.threads_started(), 3u);
    EXPECT_GE(pool.threads_started(), 1u);
}

TEST(HttpFetcher, RefusedConnectionIsAnError) {
    std::atomic<bool> aborted{false};
    // Port 1 on loopback has nothing listening here.
    auto r = facilities::perform_fetch({"http://127.0.0.1:1/", "GET", {}, {}}, aborted);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("fetch failed: ")) << r.error();
}

class FakeShell : public platform::Shell {
public:
    void post_to_ui(std::function<void()> fn) override { fn(); }
    void send_to_page(std::string) override {}
    std::expected<void, std::string> open_in_browser(const std::string& url) override {
        opened.push_back(url);
        return {};
    }
    void notify(const std::string& title, const std::string& body) override { notes.emplace_back(title, body); }
    void set_always_on_top(bool on) override { on_top = on; }
    std::vector<platform::Monitor> monitors() override {
        return {{"DELL U2720Q", 0, 0, 3840, 2160, 2.0, true}, {"Side", 3840, 0, 1920, 1080, 1.0, false}};
    }
    void run_script(const std::string&, std::function<void(std::expected<std::string, std::string>)>) override {}
    void close() override {}

    std::vector<std::string> opened;
    std::vector<std::pair<std::string, std::string>> notes;
    std::optional<bool> on_top;
};

class FakeCredentials : public platform::CredentialStore {
public:
    std::expected<std::optional<std::string>, std::string> read(std::string_view name) override {
        std::lock_guard lock(m);
        auto it = values.find(std::string(name));
        if (it == values.end()) return std::optional<std::string>{};
        return std::optional(it->second);
    }
    std::expected<void, std::string> store(std::string_view name, std::string_view value) override {
        std::lock_guard lock(m);
        values[std::string(name)] = value;
        return {};
    }
    std::expected<void, std::string> remove(std::string_view name) override {
        std::lock_guard lock(m);
        values.erase(std::string(name));
        return {};
    }
    std::mutex m;
    std::map<std::string, std::string> values;
};

class Facilities : public ::testing::Test {
protected:
    void SetUp() override {
        facilities::register_host_facilities(
            ops, {.shell = &shell, .credentials = &creds, .fetcher = &fetcher, .credential_worker = &worker});
    }
    Result call(std::string_view op, const Json& args) {
        std::promise<Result> p;
        ops.dispatch(op, args, [&p](Result r) { p.set_value(std::move(r)); });
        auto f = p.get_future();
        EXPECT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready) << op;
        return f.get();
    }

    FakeShell shell;
    FakeCredentials creds;
    facilities::HttpFetcher fetcher;
    facilities::WorkerPool worker{1};
    bridge::Dispatcher ops;
};

TEST_F(Facilities, FetchOutsideTheAllowListIsRefusedBeforeAnyRequest) {
    TinyServer server([](const std::string&) { return ok_json("{}"); });
    for (const std::string& url :
         {server.url("/api/graphql"), std::string("https://127.0.0.1:10101/api/graphql"),
          std::string("http://user@127.0.0.1:10101/"), std::string("http://example.com:10101/")}) {
        auto r = call("fetch", Json{{"url", url}, {"requestId", "x"}, {"method", "POST"}});
        ASSERT_FALSE(r) << url;
        EXPECT_EQ(r.error(), "fetch refused: " + url + " is not allowed");
    }
    EXPECT_TRUE(server.last_request().empty());
}

TEST_F(Facilities, FetchArgumentsAreChecked) {
    EXPECT_EQ(call("fetch", Json{{"url", "http://127.0.0.1:10101/"}}).error(),
              "invalid args for command fetch: missing required key requestId");
    EXPECT_EQ(call("fetch", Json{{"url", "http://127.0.0.1:10101/"}, {"requestId", "1"}, {"headers", "x"}}).error(),
              "invalid args for host fetch: headers must be a list of pairs");
    EXPECT_EQ(call("fetch", Json{{"url", "http://127.0.0.1:10101/"}, {"requestId", "1"}, {"method", "TRACE"}}).error(),
              "fetch refused: method TRACE is not allowed");
}

TEST_F(Facilities, OpenOnlyAllowedSites) {
    EXPECT_TRUE(call("open_url", Json{{"url", "https://multiviewer.app/download"}}));
    auto refused = call("open_url", Json{{"url", "https://evil.example/"}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "open refused: https://evil.example/ is not allowed");
    EXPECT_EQ(shell.opened, std::vector<std::string>{"https://multiviewer.app/download"});
}

TEST_F(Facilities, NotifyAlwaysOnTopAndMonitors) {
    EXPECT_TRUE(call("notify", Json{{"title", "Yellow flag"}, {"body", "Sector 2"}}));
    EXPECT_EQ(shell.notes, (std::vector<std::pair<std::string, std::string>>{{"Yellow flag", "Sector 2"}}));
    EXPECT_TRUE(call("set_always_on_top", Json{{"enabled", true}}));
    EXPECT_EQ(shell.on_top, true);
    EXPECT_FALSE(call("set_always_on_top", Json{{"enabled", "yes"}}));
    auto mons = call("monitors", nullptr);
    ASSERT_TRUE(mons);
    EXPECT_EQ(mons->dump(),
              R"([{"name":"DELL U2720Q","x":0,"y":0,"width":3840,"height":2160,"scale_factor":2.0,"primary":true},)"
              R"({"name":"Side","x":3840,"y":0,"width":1920,"height":1080,"scale_factor":1.0,"primary":false}])");
}

TEST_F(Facilities, CredentialsRoundTripOnlyForTheTwoNames) {
    EXPECT_EQ(*call("credential_get", Json{{"name", "aiByoKey"}}), nullptr);
    EXPECT_TRUE(call("credential_set", Json{{"name", "aiByoKey"}, {"value", "sk-ant-123"}}));
    EXPECT_EQ(*call("credential_get", Json{{"name", "aiByoKey"}}), "sk-ant-123");
    EXPECT_TRUE(call("credential_delete", Json{{"name", "aiByoKey"}}));
    EXPECT_EQ(*call("credential_get", Json{{"name", "aiByoKey"}}), nullptr);
    for (const char* name : {"aibyokey", "other", "aiSharedToken "}) {
        auto r = call("credential_set", Json{{"name", name}, {"value", "x"}});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), std::string("credential refused: ") + name + " is not a Vantor credential");
    }
    EXPECT_TRUE(call("credential_set", Json{{"name", "aiSharedToken"}, {"value", "t"}}));
    EXPECT_EQ(creds.values.size(), 1u);
}

}  // namespace
