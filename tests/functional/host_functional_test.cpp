// The real host with the real embedded interface in a window, driven by page
// scripts. Runs inside scripts/with-desktop (private X display, session bus and
// keyring); the web build folder is moved away first, so everything the page
// gets comes out of the executable.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <thread>

#include <csignal>

#include "host/app.hpp"
#include "host/config.hpp"
#include "host/facilities.hpp"
#include "platform/system.hpp"
#include "radio/speech.hpp"
#include "tests/support/loopback_server.hpp"

namespace {

using nlohmann::json;
using vantor::bridge::EventHub;
namespace fs = std::filesystem;

struct Step {
    // An async function body run in the page; its awaited value comes back as JSON.
    std::string script;
    // Native work done just before the script runs (on the GUI thread).
    std::function<void(EventHub&)> before;
};

struct Outcome {
    bool ok = false;
    json value;
    std::string error;
};

// Opens `path`, runs the steps in order once the page has loaded, closes the
// window, and answers what each step gave.
std::vector<Outcome> run_page(const std::string& path, std::vector<Step> steps, vantor::app::Options options = {}) {
    std::vector<Outcome> outcomes;
    options.start_path = path;
    options.single_instance = false;
    options.on_first_load = [&](vantor::platform::Shell& shell, EventHub& events) {
        auto next = std::make_shared<std::function<void(std::size_t)>>();
        *next = [&, next](std::size_t i) {
            if (i == steps.size()) {
                shell.close();
                return;
            }
            if (steps[i].before) steps[i].before(events);
            shell.run_script(steps[i].script, [&, next, i](std::expected<std::string, std::string> r) {
                Outcome o;
                if (r) {
                    o.ok = true;
                    o.value = json::parse(*r, nullptr, false);
                } else {
                    o.error = r.error();
                }
                outcomes.push_back(std::move(o));
                (*next)(i + 1);
            });
        };
        (*next)(0);
    };
    // A stuck page must fail the test, not hang it.
    std::atomic<bool> finished{false};
    std::jthread watchdog([&finished](std::stop_token st) {
        for (int i = 0; i < 600 && !st.stop_requested(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!finished) {
            std::fprintf(stderr, "functional test timed out\n");
            std::_Exit(3);
        }
    });
    const int rc = vantor::app::run(options);
    finished = true;
    EXPECT_EQ(rc, 0);
    return outcomes;
}

// Waits in the page until the interface has rendered something into its root.
const char* wait_for_render = R"JS(
  for (let i = 0; i < 100; i++) {
    const root = document.getElementById('root');
    if (root && root.childElementCount > 0) break;
    await new Promise(r => setTimeout(r, 50));
  }
)JS";

std::string with_render(const std::string& body) {
    return std::string(wait_for_render) + body;
}

TEST(Host, ServesTheEmbeddedHomePageOnTheAppScheme) {
    ASSERT_FALSE(fs::exists(fs::path(VANTOR_SOURCE_DIR) / "ui/dist/index.html"))
        << "the web build folder must be out of the way: the page has to come from the executable";
    auto out = run_page("/", {{with_render(R"JS(
        return { origin: location.origin, path: location.pathname, title: document.title,
                 marker: typeof window.__VANTOR_HOST__, frozen: Object.isFrozen(window.__VANTOR_HOST__),
                 rendered: document.getElementById('root').childElementCount > 0,
                 scripts: Array.from(document.scripts).map(s => s.src) };
    )JS"),
                               {}}});
    ASSERT_EQ(out.size(), 1u);
    ASSERT_TRUE(out[0].ok) << out[0].error;
    EXPECT_EQ(out[0].value["origin"], "app://localhost");
    EXPECT_EQ(out[0].value["path"], "/");
    EXPECT_EQ(out[0].value["title"], "Vantor");
    EXPECT_EQ(out[0].value["marker"], "object");
    EXPECT_EQ(out[0].value["frozen"], true);
    EXPECT_EQ(out[0].value["rendered"], true) << "the bundle did not run";
}

TEST(Host, DeepLinksLoadTheirPagesAndUnknownRoutesTheHomePage) {
    const struct {
        const char* path;
        const char* entry;
    } cases[] = {
        {"/settings", "settings"}, {"/session?template=starter%3Apit-wall", "session"}, {"/no/such/page", "index"}};
    for (const auto& c : cases) {
        auto out = run_page(c.path, {{with_render(R"JS(
            return Array.from(document.querySelectorAll('script[type=module]')).map(s => s.src).join(' ');
        )JS"),
                                      {}}});
        ASSERT_EQ(out.size(), 1u);
        ASSERT_TRUE(out[0].ok) << out[0].error;
        EXPECT_NE(out[0].value.get<std::string>().find(std::string("/") + c.entry), std::string::npos)
            << c.path << " loaded " << out[0].value;
    }
}

TEST(Host, CommandsAnswerJsonAndUnknownOnesAreRejected) {
    const fs::path dir = fs::path(std::getenv("HOME")) / "mv-install";
    fs::create_directories(dir);
    const fs::path exe = dir / "multiviewer";
    const fs::path marker = dir / "started";
    std::ofstream(exe) << "#!/bin/sh\necho yes > '" << marker.string() << "'\n";
    fs::permissions(exe, fs::perms::owner_all);
    ::setenv("VANTOR_MV_EXE", exe.c_str(), 1);

    auto out = run_page("/", {
                                 {"return await window.__VANTOR_HOST__.invoke('mv_status');", {}},
                                 {"return await window.__VANTOR_HOST__.invoke('mv_installed', {});", {}},
                                 {"return await window.__VANTOR_HOST__.invoke('mv_launch');", {}},
                                 {"try { await window.__VANTOR_HOST__.invoke('radio_reboot'); return 'resolved'; }"
                                  " catch (e) { return e; }",
                                  {}},
                             });
    ::unsetenv("VANTOR_MV_EXE");
    ASSERT_EQ(out.size(), 4u);
    for (const auto& o : out) ASSERT_TRUE(o.ok) << o.error;
    const std::string started = R"({"kind":"started","path":")" + exe.string() + "\"}";
    EXPECT_EQ(out[0].value.dump(), started);
    EXPECT_EQ(out[1].value, true);
    EXPECT_EQ(out[2].value.dump(), started);
    EXPECT_EQ(out[3].value, "command radio_reboot not found");
    for (int i = 0; i < 100 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(fs::exists(marker)) << "mv_launch did not start the executable";
}

TEST(Host, EventsFromAnyThreadReachPageListenersUntilUnlistened) {
    auto emit_from_thread = [](EventHub& events) {
        std::thread([&events] {
            events.emit("radio:status", json{{"running", false}, {"active_model", nullptr}});
        }).join();
    };
    auto out = run_page("/", {
                                 {R"JS(
                    window.__got = [];
                    window.__stop = window.__VANTOR_HOST__.listen('radio:status', p => window.__got.push(p));
                    window.__VANTOR_HOST__.listen('radio:transcript', () => window.__got.push('wrong event'));
                    return true;)JS",
                                  {}},
                                 {R"JS(
                    for (let i = 0; i < 100 && window.__got.length === 0; i++) await new Promise(r => setTimeout(r, 20));
                    window.__stop();
                    return window.__got;)JS",
                                  emit_from_thread},
                                 {R"JS(
                    await new Promise(r => setTimeout(r, 300));
                    return window.__got.length;)JS",
                                  emit_from_thread},
                             });
    ASSERT_EQ(out.size(), 3u);
    for (const auto& o : out) ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(out[1].value.dump(), R"([{"active_model":null,"running":false}])");
    EXPECT_EQ(out[2].value, 1) << "a listener kept firing after unlisten";
}

TEST(Host, MessagesReachThePageExactlyWhateverTextTheyHold) {
    // Characters that end or break a script if a message were ever pasted into one,
    // text outside the basic plane, and a message the size of a late-race Snapshot.
    const json tricky = {
        {"quotes", "it's \"P1\" \\ </script><script>alert(1)</script>"},
        {"separators", "a\u2028b\u2029c\nd\te"},
        {"unicode", "Pérez 🏁 Hülkenberg 周冠宇"},
        {"nothing", nullptr},
        {"numbers", json::array({0, -1.5, 1e300})},
        {"big", std::string(300000, 'x')},
    };
    auto emit = [&tricky](EventHub& events) { events.emit("radio:status", tricky); };
    auto out = run_page("/", {
                                 {R"JS(
                    window.__got = [];
                    window.__VANTOR_HOST__.listen('radio:status', p => window.__got.push(p));
                    return true;)JS",
                                  {}},
                                 {R"JS(
                    for (let i = 0; i < 100 && window.__got.length === 0; i++) await new Promise(r => setTimeout(r, 20));
                    return { count: window.__got.length, kind: typeof window.__got[0], payload: window.__got[0] };)JS",
                                  emit},
                             });
    ASSERT_EQ(out.size(), 2u);
    for (const auto& o : out) ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(out[1].value["count"], 1);
    EXPECT_EQ(out[1].value["kind"], "object");
    EXPECT_EQ(out[1].value["payload"], tricky);
}

// A single-request HTTP server on the MultiViewer port.
class FakeMultiViewer {
public:
    FakeMultiViewer() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(10101);
        m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(m_fd, 4) == 0;
        if (m_bound) m_thread = std::jthread([this] { serve(); });
    }
    ~FakeMultiViewer() {
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
    }
    bool bound() const { return m_bound; }

private:
    void serve() {
        for (;;) {
            const int c = ::accept(m_fd, nullptr, nullptr);
            if (c < 0) return;
            char buf[8192];
            std::string req;
            while (req.find("__typename") == std::string::npos) {
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                req.append(buf, static_cast<std::size_t>(n));
            }
            const std::string body = R"({"data":{"__typename":"Query"}})";
            const std::string resp =
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\nConnection: close\r\n\r\n" + body;
            ::send(c, resp.data(), resp.size(), MSG_NOSIGNAL);
            ::close(c);
        }
    }
    int m_fd = -1;
    bool m_bound = false;
    std::jthread m_thread;
};

TEST(Host, FetchReachesMultiViewersPortAndNothingElse) {
    FakeMultiViewer mv;
    if (!mv.bound()) GTEST_SKIP() << "port 10101 is busy on this machine; cannot stand in for MultiViewer";
    const std::string fetch = R"JS(
        const host = window.__VANTOR_HOST__;
        const go = (url) => host.host('fetch', { url, method: 'POST', requestId: url,
            headers: [['Content-Type', 'application/json']], body: '{"query":"{ __typename }"}' })
          .then(r => ({ ok: true, status: r.status, body: r.body }), e => ({ ok: false, error: e }));
        return [await go('http://127.0.0.1:10101/api/graphql'), await go('http://localhost:10101/api/graphql'),
                await go('http://127.0.0.1:10102/api/graphql'), await go('https://api.jolpi.ca/ergast/f1/current.json')];
    )JS";
    auto out = run_page("/", {{fetch, {}}});
    ASSERT_EQ(out.size(), 1u);
    ASSERT_TRUE(out[0].ok) << out[0].error;
    const auto& v = out[0].value;
    EXPECT_EQ(v[0].dump(), R"({"body":"{\"data\":{\"__typename\":\"Query\"}}","ok":true,"status":200})");
    EXPECT_EQ(v[1]["status"], 200);
    EXPECT_EQ(v[2].dump(),
              R"({"error":"fetch refused: http://127.0.0.1:10102/api/graphql is not allowed","ok":false})");
    EXPECT_EQ(v[3]["ok"], false);
}

TEST(Host, ThePageCannotNavigateAwayFromTheAppScheme) {
    auto out = run_page("/", {{R"JS(
        const seen = [];
        const settle = () => new Promise(r => setTimeout(r, 500));
        location.href = 'https://example.com/';
        await settle(); seen.push(location.href);
        const a = document.createElement('a'); a.href = 'http://127.0.0.1:10101/'; a.click();
        await settle(); seen.push(location.href);
        location.href = 'about:blank';
        await settle(); seen.push(location.href);
        location.assign('data:text/html,<p>elsewhere</p>');
        await settle(); seen.push(location.href);
        // The bridge still answers afterwards: the page never went away.
        seen.push(await window.__VANTOR_HOST__.invoke('mv_installed'));
        return seen;)JS",
                               {}}});
    ASSERT_EQ(out.size(), 1u);
    ASSERT_TRUE(out[0].ok) << out[0].error;
    const auto& seen = out[0].value;
    ASSERT_EQ(seen.size(), 5u) << seen;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(seen[i], "app://localhost/") << i;
    EXPECT_TRUE(seen[4].is_boolean());
}

TEST(Host, FramesInsideOurPageCannotReachNativeCode) {
    // Each frame posts straight to the native message handler, as a hostile
    // frame would, asking to store a credential; the main frame then reads it
    // back through the bridge.
    auto out = run_page("/", {{R"JS(
        const host = window.__VANTOR_HOST__;
        const store = (value) => JSON.stringify(
          { id: value, kind: 'host', name: 'credential_set', args: { name: 'aiByoKey', value } });
        const results = {};
        const frames = { srcdoc: (f) => { f.srcdoc = '<p>inside</p>'; }, blank: (f) => { f.src = 'about:blank'; } };
        for (const [name, setUp] of Object.entries(frames)) {
          const f = document.createElement('iframe');
          setUp(f);
          document.body.append(f);
          await new Promise(r => setTimeout(r, 300));
          const w = f.contentWindow;
          const handler = w && w.webkit && w.webkit.messageHandlers && w.webkit.messageHandlers.vantor;
          results[name] = { bridge: typeof w.__VANTOR_HOST__, handler: typeof handler };
          if (handler) handler.postMessage(store('from-' + name));
        }
        // The main frame's own script, going around the bridge, is no better.
        window.webkit.messageHandlers.vantor.postMessage(store('around-the-bridge'));
        await new Promise(r => setTimeout(r, 500));
        results.stored = await host.host('credential_get', { name: 'aiByoKey' });
        // The bridge of the main frame itself is heard.
        await host.host('credential_set', { name: 'aiByoKey', value: 'through-the-bridge' });
        results.control = await host.host('credential_get', { name: 'aiByoKey' });
        await host.host('credential_delete', { name: 'aiByoKey' });
        return results;)JS",
                               {}}});
    ASSERT_EQ(out.size(), 1u);
    ASSERT_TRUE(out[0].ok) << out[0].error;
    const auto& v = out[0].value;
    for (const char* frame : {"srcdoc", "blank"}) {
        EXPECT_EQ(v[frame]["bridge"], "undefined") << frame << ": the bridge was injected into a frame";
        EXPECT_EQ(v[frame]["handler"], "object") << frame << ": the frame could not even try";
    }
    EXPECT_TRUE(v["stored"].is_null()) << "a message from outside the bridge of the main frame was taken: "
                                       << v["stored"];
    EXPECT_EQ(v["control"], "through-the-bridge");
}

TEST(Host, EveryRequestIsAnsweredEvenWhenItCannotBeTaken) {
    auto out = run_page("/", {{R"JS(
        const host = window.__VANTOR_HOST__;
        const settle = (p) => Promise.race([
          p.then(v => ({ ok: true, v }), e => ({ ok: false, e: String(e) })),
          new Promise(r => setTimeout(() => r({ hung: true }), 5000))]);
        const nest = (n) => { let v = n % 2 ? {} : []; for (let l = n - 1; l >= 1; l--) v = l % 2 ? { v } : [v]; return v; };
        return {
          surrogate: await settle(host.invoke('mv_status', { label: 'a\ud800b' })),
          credential: await settle(host.host('credential_set', { name: 'aiByoKey', value: '\udfff' })),
          after: await settle(host.host('credential_set', { name: 'aiByoKey', value: 'sk-after' })),
          depth64: await settle(host.invoke('mv_installed', nest(64))),
          depth65: await settle(host.invoke('mv_installed', nest(65))),
          huge: await settle(host.host('notify', { title: 'x'.repeat(16 * 1024 * 1024) })),
          deep: await settle(host.invoke('mv_installed', nest(100000))),
        };)JS",
                               {}}});
    ASSERT_EQ(out.size(), 1u);
    ASSERT_TRUE(out[0].ok) << out[0].error;
    const auto& v = out[0].value;
    EXPECT_EQ(v["surrogate"].dump(),
              R"({"e":"invalid args for command mv_status: text is not valid Unicode","ok":false})");
    EXPECT_EQ(v["credential"].dump(),
              R"({"e":"invalid args for command credential_set: text is not valid Unicode","ok":false})");
    EXPECT_EQ(v["after"]["ok"], true) << "a refused credential write blocked the next one: " << v["after"];
    EXPECT_EQ(v["depth64"]["ok"], true) << v["depth64"];
    EXPECT_EQ(v["depth65"].dump(),
              R"({"e":"invalid args for command mv_installed: nested deeper than 64 levels","ok":false})");
    EXPECT_EQ(v["huge"].dump(),
              R"({"e":"invalid args for command notify: the message is larger than 16 MiB","ok":false})");
    // Whoever refuses it (the page cannot even serialise it, or the host), it is answered.
    EXPECT_EQ(v["deep"]["ok"], false) << v["deep"];
}

TEST(Host, EveryPageRunsUnderItsSecurityPolicy) {
    for (const char* path : {"/", "/session", "/settings", "/no-such-page"}) {
        vantor::app::Options options;
        // The page's console goes to the test log, for whoever reads a failure.
        options.echo_console = true;
        auto out = run_page(path,
                            {{with_render(R"JS(
            const violations = [];
            document.addEventListener('securitypolicyviolation',
              (e) => violations.push(e.effectiveDirective + ' ' + e.blockedURI));
            // What was served: no script without a source, no inline handlers.
            const html = await (await fetch(location.pathname + location.search)).text();
            const doc = new DOMParser().parseFromString(html, 'text/html');
            const inline = Array.from(doc.scripts).filter(s => !s.src).length;
            const handlers = Array.from(doc.querySelectorAll('*'))
              .flatMap(e => Array.from(e.attributes).map(a => a.name)).filter(n => n.startsWith('on')).length;
            // The page keeps running (polls, timers, redraws) with the listener on.
            await new Promise(r => setTimeout(r, 1500));
            const fromThePage = violations.slice();
            // What the policy stops: inline script, eval, frames.
            const s = document.createElement('script');
            s.textContent = 'window.__inlineRan = true;';
            document.head.append(s);
            let evalRan = false;
            try { (0, eval)('1'); evalRan = true; } catch (e) {}
            const f = document.createElement('iframe');
            f.src = location.origin + '/';
            document.body.append(f);
            await new Promise(r => setTimeout(r, 500));
            return { rendered: document.getElementById('root').childElementCount > 0,
                     styled: document.styleSheets.length > 0, inline, handlers, fromThePage,
                     inlineRan: window.__inlineRan === true, evalRan,
                     frameLoaded: (() => { try { return f.contentDocument.scripts.length > 0; } catch (e) { return false; } })(),
                     refused: violations.slice(fromThePage.length) };)JS"),
                              {}}},
                            options);
        ASSERT_EQ(out.size(), 1u) << path;
        ASSERT_TRUE(out[0].ok) << path << ": " << out[0].error;
        const auto& v = out[0].value;
        EXPECT_EQ(v["rendered"], true) << path << " did not render under the policy";
        EXPECT_EQ(v["styled"], true) << path;
        EXPECT_EQ(v["inline"], 0) << path;
        EXPECT_EQ(v["handlers"], 0) << path;
        EXPECT_EQ(v["fromThePage"], json::array()) << path << " broke its own policy";
        EXPECT_EQ(v["inlineRan"], false) << path;
        EXPECT_EQ(v["evalRan"], false) << path;
        EXPECT_EQ(v["frameLoaded"], false) << path;
        // The listener saw the test's own attempts, so it would have seen the page's.
        EXPECT_EQ(v["refused"],
                  json::array({"script-src-elem inline", "script-src eval", "frame-src app://localhost/"}))
            << path;
    }
}

TEST(Host, CredentialsLiveInTheKeyringNotInLocalStorage) {
    auto out = run_page("/", {{R"JS(
        const host = window.__VANTOR_HOST__;
        await host.host('credential_set', { name: 'aiByoKey', value: 'sk-ant-functional-test' });
        const read = await host.host('credential_get', { name: 'aiByoKey' });
        let refused = null;
        try { await host.host('credential_set', { name: 'somethingElse', value: 'x' }); } catch (e) { refused = e; }
        const storage = JSON.stringify(Object.fromEntries(Object.entries(localStorage)));
        return { read, refused, inStorage: storage.includes('sk-ant-functional-test') };)JS",
                               {}}});
    ASSERT_EQ(out.size(), 1u);
    ASSERT_TRUE(out[0].ok) << out[0].error;
    EXPECT_EQ(out[0].value["read"], "sk-ant-functional-test");
    EXPECT_EQ(out[0].value["refused"], "credential refused: somethingElse is not a Vantor credential");
    EXPECT_EQ(out[0].value["inStorage"], false);

    // The secret is really in the system keyring, where other tools find it.
    const auto looked_up = vantor::platform::run_capture("secret-tool", {"lookup", "name", "aiByoKey"});
    ASSERT_TRUE(looked_up.has_value()) << "secret-tool is missing";
    EXPECT_EQ(*looked_up, "sk-ant-functional-test");

    auto after = run_page("/", {{R"JS(
        const host = window.__VANTOR_HOST__;
        const kept = await host.host('credential_get', { name: 'aiByoKey' });
        await host.host('credential_delete', { name: 'aiByoKey' });
        return { kept, gone: await host.host('credential_get', { name: 'aiByoKey' }) };)JS",
                                 {}}});
    ASSERT_EQ(after.size(), 1u);
    ASSERT_TRUE(after[0].ok) << after[0].error;
    EXPECT_EQ(after[0].value["kept"], "sk-ant-functional-test") << "the credential did not survive a restart";
    EXPECT_TRUE(after[0].value["gone"].is_null());
}

TEST(Host, NotificationsMonitorsAndAlwaysOnTop) {
    auto out = run_page("/", {{R"JS(
        const host = window.__VANTOR_HOST__;
        const shown = await new Promise(resolve => {
          const n = new Notification('Yellow flag', { body: 'Sector 2' });
          n.onshow = () => resolve('show'); n.onerror = () => resolve('error');
        });
        return { permission: Notification.permission, shown,
                 monitors: await host.host('monitors'),
                 onTop: await host.host('set_always_on_top', { enabled: true }) };)JS",
                               {}}});
    ASSERT_EQ(out.size(), 1u);
    ASSERT_TRUE(out[0].ok) << out[0].error;
    EXPECT_EQ(out[0].value["permission"], "granted");
    EXPECT_EQ(out[0].value["shown"], "show");
    ASSERT_EQ(out[0].value["monitors"].size(), 1u);
    const auto& m = out[0].value["monitors"][0];
    EXPECT_EQ(m["x"], 0);
    EXPECT_EQ(m["width"], 2560);
    EXPECT_EQ(m["height"], 1440);
    EXPECT_EQ(m["primary"], true);
    EXPECT_TRUE(out[0].value["onTop"].is_null());
}

TEST(Host, StartUpCreatesTheModelFolder) {
    const fs::path whisper = vantor::app::data_dir().value() / "whisper";
    fs::remove_all(whisper);
    auto out = run_page("/", {{"return 1;", {}}});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(fs::is_directory(whisper));
}

// The environment of this process's WebKit web process, or nothing without one.
std::optional<std::map<std::string, std::string>> web_process_environment() {
    std::map<int, std::pair<int, std::string>> processes;  // pid: parent, name
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string pid = e.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;  // not a process
        std::ifstream stat(e.path() / "stat");
        const std::string text((std::istreambuf_iterator<char>(stat)), {});
        const auto open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        std::string state;
        int parent = 0;
        rest >> state >> parent;
        processes[std::stoi(pid)] = {parent, text.substr(open + 1, close - open - 1)};
    }
    const auto ours = [&processes](int pid) {
        for (int hops = 0; hops < 8 && processes.contains(pid); ++hops) {
            pid = processes[pid].first;
            if (pid == getpid()) return true;
        }
        return false;
    };
    for (const auto& [pid, process] : processes) {
        if (process.second != "WebKitWebProces" || !ours(pid)) continue;
        std::ifstream environ(fs::path("/proc") / std::to_string(pid) / "environ");
        std::map<std::string, std::string> vars;
        for (std::string entry; std::getline(environ, entry, '\0');) {
            const auto eq = entry.find('=');
            if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        return vars;
    }
    return std::nullopt;
}

TEST(Host, TheWebProcessGetsTheLightSettingsUnlessTheUserSaysOtherwise) {
    // No script compilers, no young-generation collection timer and a smaller first
    // heap limit, the system's allocator instead of WebKit's own, and that allocator's
    // thresholds fixed.
    const struct {
        const char* name;
        const char* preset;  // the variable in our own environment at start, if any
        const char* seen;    // what the web process must get
    } cases[] = {
        {"JSC_useJIT", nullptr, "false"},
        {"JSC_useJIT", "true", "true"},
        {"JSC_percentCPUPerMBForEdenTimer", nullptr, "0"},
        {"JSC_percentCPUPerMBForEdenTimer", "0.0025", "0.0025"},
        {"JSC_largeHeapSize", nullptr, "12582912"},
        {"JSC_largeHeapSize", "33554432", "33554432"},
        {"Malloc", nullptr, "1"},
        {"Malloc", "0", "0"},
        {"MALLOC_TRIM_THRESHOLD_", nullptr, "65536"},
        {"MALLOC_TRIM_THRESHOLD_", "131072", "131072"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + (c.preset ? c.preset : "(unset)"));
        if (c.preset) {
            setenv(c.name, c.preset, 1);
        } else {
            unsetenv(c.name);
        }
        std::optional<std::map<std::string, std::string>> seen;
        auto out = run_page("/", {{"return 1;", [&seen](EventHub&) { seen = web_process_environment(); }}});
        unsetenv(c.name);
        ASSERT_EQ(out.size(), 1u);
        ASSERT_TRUE(out[0].ok) << out[0].error;
        ASSERT_TRUE(seen.has_value()) << "no web process found among our children";
        EXPECT_EQ((*seen)[c.name], c.seen);
    }
}

TEST(Host, AnOverflowingListKeepsItsScrollbarInPlaceUnlessTheUserSaysOtherwise) {
    // A scrollbar in place takes room beside its list; an overlay one takes none.
    const struct {
        const char* preset;  // GTK_OVERLAY_SCROLLING in our own environment at start, if any
        bool in_place;
    } cases[] = {{nullptr, true}, {"1", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("GTK_OVERLAY_SCROLLING=") + (c.preset ? c.preset : "(unset)"));
        if (c.preset) {
            setenv("GTK_OVERLAY_SCROLLING", c.preset, 1);
        } else {
            unsetenv("GTK_OVERLAY_SCROLLING");
        }
        auto out = run_page("/", {{R"JS(
            // Styled through the object model: the page's policy drops style attributes in markup.
            const list = document.createElement('div');
            list.style.cssText = 'width: 200px; height: 50px; overflow: auto';
            const rows = document.createElement('div');
            rows.style.height = '500px';
            list.append(rows);
            document.body.append(list);
            const answer = { overflows: list.scrollHeight > list.clientHeight, room: list.offsetWidth - list.clientWidth };
            list.remove();
            return answer;
        )JS",
                                   {}}});
        unsetenv("GTK_OVERLAY_SCROLLING");
        ASSERT_EQ(out.size(), 1u);
        ASSERT_TRUE(out[0].ok) << out[0].error;
        ASSERT_EQ(out[0].value["overflows"], true);
        if (c.in_place) {
            EXPECT_GT(out[0].value["room"].get<int>(), 0);
        } else {
            EXPECT_EQ(out[0].value["room"].get<int>(), 0);
        }
    }
}

// The simulator on MultiViewer's own port (the only one the host lets the page reach).
class Simulator {
public:
    bool start(const std::string& extra_args = "") {
        m_dir = fs::path(std::getenv("HOME")) / "sim";
        fs::create_directories(m_dir);
        const std::string cmd = std::string("'") + VANTOR_SOURCE_DIR + "/tools/mv-sim/mv-sim' --synthetic race " +
                                "--port 10101 --speed 4 " + extra_args + " >'" + (m_dir / "log").string() +
                                "' 2>&1 & echo $! >'" + (m_dir / "pid").string() + "'";
        if (std::system(cmd.c_str()) != 0) return false;
        // Node can take many seconds to start on a loaded machine (a sanitizer build
        // beside it); the wait ends as soon as the simulator answers.
        for (int i = 0; i < 600; ++i) {
            if (control_raw("GET", "/sim/status", std::nullopt)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    // What the simulator printed, for a failure message.
    std::string log() const {
        std::ifstream in(m_dir / "log");
        return {std::istreambuf_iterator<char>(in), {}};
    }
    ~Simulator() {
        std::ifstream pid(m_dir / "pid");
        int p = 0;
        if (pid >> p && p > 0) ::kill(p, SIGTERM);
    }
    bool control(const std::string& body) { return control_raw("POST", "/sim/control", body); }
    // A GraphQL query as any MultiViewer client sends it; its data, or null on failure.
    json query(const std::string& document) {
        auto body = request("POST", "/api/graphql", json{{"query", document}}.dump());
        if (!body) return nullptr;
        json answer = json::parse(*body, nullptr, false);
        return answer.is_object() && answer.contains("data") ? answer["data"] : json(nullptr);
    }

private:
    static std::optional<std::string> request(const std::string& method, const std::string& path,
                                              std::optional<std::string> body) {
        vantor::facilities::FetchRequest req{
            "http://127.0.0.1:10101" + path, method, {{"Content-Type", "application/json"}}, std::move(body)};
        std::atomic<bool> never{false};
        auto r = vantor::facilities::perform_fetch(req, never);
        if (!r || r->status != 200) return std::nullopt;
        return r->body;
    }
    static bool control_raw(const std::string& method, const std::string& path, std::optional<std::string> body) {
        return request(method, path, std::move(body)).has_value();
    }
    fs::path m_dir;
};

bool port_10101_busy() {
    std::atomic<bool> never{false};
    return vantor::facilities::perform_fetch({"http://127.0.0.1:10101/", "GET", {}, {}}, never).has_value();
}

// Polls the page until `predicate` (a JS expression over `text`, the page's visible
// text) holds, and answers that text; null on time-out.
std::string until_text(const std::string& predicate, int seconds) {
    return "for (let i = 0; i < " + std::to_string(seconds * 10) +
           "; i++) { const text = document.body.innerText; if (" + predicate +
           ") return text; await new Promise(r => setTimeout(r, 100)); } return null;";
}

TEST(Host, TheInterfaceFollowsTheSimulatorThroughTheHostFetch) {
    if (port_10101_busy()) GTEST_SKIP() << "port 10101 is busy on this machine; cannot run the simulator there";
    Simulator sim;
    ASSERT_TRUE(sim.start()) << "the simulator did not start (is tools/mv-sim built?): " << sim.log();
    auto out = run_page(
        "/", {
                 {until_text("/MV connected · \\d+ms/.test(text)", 20), {}},
                 {until_text("text.includes('MV offline · MultiViewer answered with an error (HTTP 500)')", 40),
                  [&sim](EventHub&) { ASSERT_TRUE(sim.control(R"({"fault":{"status":500}})")); }},
                 {until_text("/MV connected · \\d+ms/.test(text)", 20),
                  [&sim](EventHub&) { ASSERT_TRUE(sim.control(R"({"fault":null})")); }},
             });
    ASSERT_EQ(out.size(), 3u);
    for (const auto& o : out) ASSERT_TRUE(o.ok) << o.error;
    EXPECT_FALSE(out[0].value.is_null()) << "never connected";
    EXPECT_FALSE(out[1].value.is_null()) << "never went offline";
    EXPECT_FALSE(out[2].value.is_null()) << "never recovered";

    // The session page: live data through the live state provider, stale while the
    // simulator stops answering, live again after.
    const std::string pill = "(document.querySelector('[aria-label^=\"Data source:\"]') || {}).ariaLabel || ''";
    const auto until_pill = [&](const std::string& prefix, int seconds) {
        return "for (let i = 0; i < " + std::to_string(seconds * 10) + "; i++) { const p = " + pill +
               "; if (p.startsWith('" + prefix +
               "')) return p; await new Promise(r => setTimeout(r, 100)); } return null;";
    };
    auto session = run_page(
        "/session",
        {
            {until_pill("Data source: LIVE", 20), {}},
            {until_pill("Data source: STALE", 30),
             [&sim](EventHub&) { ASSERT_TRUE(sim.control(R"({"fault":{"dropConnection":true}})")); }},
            {until_pill("Data source: LIVE", 30), [&sim](EventHub&) { ASSERT_TRUE(sim.control(R"({"fault":null})")); }},
        });
    ASSERT_EQ(session.size(), 3u);
    for (const auto& o : session) ASSERT_TRUE(o.ok) << o.error;
    EXPECT_FALSE(session[0].value.is_null()) << "the session page never showed live data";
    EXPECT_FALSE(session[1].value.is_null()) << "never went stale";
    EXPECT_FALSE(session[2].value.is_null()) << "never recovered";
}

// Where X put the window's client area (the web content fills it), in screen pixels,
// asked of the X server rather than of the page.
std::optional<std::pair<int, int>> client_origin_on_screen() {
    const std::string cmd =
        "xwininfo -id \"$(xdotool search --onlyvisible --name '^Vantor$' | head -n 1)\" 2>/dev/null";
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string text;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
    ::pclose(pipe);
    const auto field = [&](const std::string& name) -> std::optional<int> {
        const auto at = text.find(name);
        if (at == std::string::npos) return std::nullopt;
        return std::atoi(text.c_str() + at + name.size());
    };
    const auto x = field("Absolute upper-left X:");
    const auto y = field("Absolute upper-left Y:");
    if (!x || !y) return std::nullopt;
    return std::pair{*x, *y};
}

// Clicks Layout once the page has live data, waits for its verdict, and answers it
// with the video tiles' rectangles inside the page.
const char* layout_run_js = R"JS(
  const pause = (ms) => new Promise(r => setTimeout(r, ms));
  localStorage.setItem('vantor:onboarding', JSON.stringify({ schemaVersion: 1, completed: true }));
  localStorage.setItem('vantor:favorites', JSON.stringify({ schemaVersion: 1, driverNumbers: [44], teams: [] }));
  const layoutButton = () => [...document.querySelectorAll('button')]
    .find(b => (b.querySelector('.chip-caption') || {}).textContent === 'Layout');
  let button = null;
  for (let i = 0; i < 300; i++) {
    button = layoutButton();
    if (button && !button.disabled) break;
    await pause(100);
  }
  if (!button || button.disabled) return { message: null, why: 'Layout never enabled' };
  button.click();
  for (let i = 0; i < 20 && !button.disabled; i++) await pause(25);
  let message = null;
  for (let i = 0; i < 300; i++) {
    if (!button.disabled && button.ariaLabel.startsWith('Apply layout: ')) {
      message = button.ariaLabel.slice('Apply layout: '.length);
      break;
    }
    await pause(100);
  }
  const tiles = {};
  for (const id of ['world-feed', 'onboard-1', 'driver-tracker', 'battle-lead', 'battle-chase']) {
    const r = document.querySelector(`[data-slot-id="${id}"]`).getBoundingClientRect();
    tiles[id] = { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
  }
  return { message, tiles, scale: window.devicePixelRatio };
)JS";

TEST(Players, LayoutFromTheRealWindowLaysThePlayersOverTheTilesAsDrawn) {
    if (port_10101_busy()) GTEST_SKIP() << "port 10101 is busy on this machine; cannot run the simulator there";
    Simulator sim;
    ASSERT_TRUE(sim.start("--with-player")) << "the simulator did not start (is tools/mv-sim built?): " << sim.log();
    std::optional<std::pair<int, int>> origin;
    const auto measure = [&origin](EventHub&) { origin = client_origin_on_screen(); };
    // The first run opens the two missing streams; once MultiViewer has made their
    // windows, the second finds all three open and lays each over its tile.
    auto out = run_page("/session?template=starter%3Arace-day",
                        {{with_render(layout_run_js), measure},
                         {std::string("await new Promise(r => setTimeout(r, 1500));") + layout_run_js, {}}});
    ASSERT_EQ(out.size(), 2u);
    for (const auto& o : out) ASSERT_TRUE(o.ok) << o.error;
    ASSERT_TRUE(origin.has_value()) << "could not find the window on the X display";
    EXPECT_EQ(out[0].value["message"], "2 opened; 1 positioned") << out[0].value;
    EXPECT_EQ(out[1].value["message"], "3 positioned") << out[1].value;

    const json players = sim.query("{ players { id streamData { title } bounds { x y width height } } }");
    ASSERT_TRUE(players.is_object()) << "the Players query failed";
    // The battle cam opens its own two onboards over its tiles, named after the
    // drivers it picked.
    const std::map<std::string, std::string> slot_of{
        {"INTERNATIONAL", "world-feed"}, {"HAM", "onboard-1"}, {"TRACKER", "driver-tracker"}};
    ASSERT_EQ(players["players"].size(), 5u) << players;

    // The tiles on screen from the server's window position and the page's own
    // layout, in the page's pixels, as MultiViewer's windows take them.
    const double scale = out[1].value["scale"].get<double>();
    ASSERT_GT(scale, 0);
    const double ox = origin->first / scale;
    const double oy = origin->second / scale;
    const auto off_by = [&](const json& b, const json& tile) {
        const double left = b["x"].get<double>(), top = b["y"].get<double>();
        return std::max({std::abs(left - (ox + tile["left"].get<double>())),
                         std::abs(top - (oy + tile["top"].get<double>())),
                         std::abs(left + b["width"].get<double>() - (ox + tile["right"].get<double>())),
                         std::abs(top + b["height"].get<double>() - (oy + tile["bottom"].get<double>()))});
    };
    std::set<std::string> covered;
    for (const auto& p : players["players"]) {
        const std::string title = p["streamData"]["title"];
        const json& tiles = out[1].value["tiles"];
        std::string slot;
        if (slot_of.contains(title)) {
            slot = slot_of.at(title);
        } else {
            slot = off_by(p["bounds"], tiles["battle-lead"]) < off_by(p["bounds"], tiles["battle-chase"])
                       ? "battle-lead"
                       : "battle-chase";
        }
        covered.insert(slot);
        EXPECT_LE(off_by(p["bounds"], tiles[slot]), 2)
            << title << " over " << slot << " " << tiles[slot] << " with the content at " << ox << "," << oy
            << ": player " << p["bounds"];
    }
    EXPECT_EQ(covered.size(), 5u) << "two players over one tile: " << players;
}

// Three templates the user saved and one from a newer version (a timestamp with an
// offset), which makes the whole stored list unreadable.
const char* stored_templates_js = R"JS(
  const template = (id, name, updatedAt = '2026-03-01T12:00:00.000Z') => ({
    schemaVersion: 1, id, name, description: name + ', saved by the user.', applicableSessions: ['race'],
    origin: 'forked', parentId: 'starter:race-day', gridSize: { cols: 12, rows: 12 },
    slots: [{ id: 'timing', type: 'data_panel', position: { x: 0, y: 0, w: 3, h: 12 },
              content: { kind: 'widget', widgetId: 'timing-tower' }, pinned: false }],
    createdAt: '2026-03-01T12:00:00.000Z', updatedAt });
  const GOOD = [template('forked:race-day:1', 'Monaco night'), template('forked:race-day:2', 'Spa wet'),
                template('forked:race-day:3', 'Two screens')];
  const TEXT = JSON.stringify({ schemaVersion: 1,
    templates: [...GOOD, template('forked:race-day:4', 'Newer', '2026-03-01T12:00:00+01:00')] });
  const pause = (ms) => new Promise(r => setTimeout(r, ms));
  // Views subscribe to the stores just after they first paint: a check holds only
  // once it has held for a moment, as it would for a user looking at the page.
  const until = async (check) => {
    for (let i = 0; i < 100; i++) { const v = check(); if (v) { await pause(300); return check(); } await pause(100); }
    return null;
  };
  const button = (root, text) => [...root.querySelectorAll('button')].find(b => b.textContent.trim() === text);
  const cardNames = () => [...document.querySelectorAll('[aria-labelledby="user-templates-heading"] .template-name')]
    .map(e => e.textContent);
  const storedIds = () => JSON.parse(localStorage.getItem('vantor:user-templates') || '{"templates":[]}')
    .templates.map(t => t.id);
  localStorage.setItem('vantor:onboarding', JSON.stringify({ schemaVersion: 1, completed: true }));
)JS";

std::string with_templates(const std::string& body) {
    return with_render(std::string(stored_templates_js) + body);
}

TEST(Stores, UnreadableTemplatesAreAnnouncedKeptThroughAForkAndRestored) {
    auto seed = run_page(
        "/",
        {{with_templates("localStorage.setItem('vantor:user-templates', TEXT); await pause(1500); return true;"), {}}});
    ASSERT_EQ(seed.size(), 1u);
    ASSERT_TRUE(seed[0].ok) << seed[0].error;

    auto home = run_page("/", {{with_templates(R"JS(
        const notice = await until(() => [...document.querySelectorAll('[role=status]')]
          .find(n => n.textContent.includes('Saved templates could not be read')));
        return { notice: notice ? notice.textContent : null, cards: cardNames().length };)JS"),
                                {}}});
    ASSERT_EQ(home.size(), 1u);
    ASSERT_TRUE(home[0].ok) << home[0].error;
    ASSERT_TRUE(home[0].value["notice"].is_string()) << "no notice on the home page";
    EXPECT_NE(home[0].value["notice"].get<std::string>().find("3 templates in it still read on their own"),
              std::string::npos);
    EXPECT_EQ(home[0].value["cards"], 0);

    // A slot edit forks Race Day, which replaces the stored list: its text is kept first.
    auto fork = run_page("/session?template=starter%3Arace-day", {{with_templates(R"JS(
        const tile = await until(() => document.querySelector('[aria-label="Slot: weather"]'));
        tile.querySelector('button[aria-label="Slot settings"]').click();
        const editor = await until(() => document.querySelector('[aria-label="Edit slot: weather"]'));
        button(editor, 'Empty').click();
        await pause(100);
        button(editor, 'Save').click();
        await until(() => location.search.includes('forked'));
        await pause(1500);
        return { search: decodeURIComponent(location.search), kept: localStorage.getItem('vantor:user-templates:backup') === TEXT,
                 ids: storedIds() };)JS"),
                                                                   {}}});
    ASSERT_EQ(fork.size(), 1u);
    ASSERT_TRUE(fork[0].ok) << fork[0].error;
    const std::string search = fork[0].value["search"].get<std::string>();
    ASSERT_EQ(search.rfind("?template=forked:race-day:", 0), 0u) << search;
    EXPECT_EQ(fork[0].value["kept"], true) << "the unreadable text was not kept before the fork replaced it";
    EXPECT_EQ(fork[0].value["ids"].dump(), json::array({search.substr(10)}).dump());

    // Back home, the three good templates come back beside the fork.
    auto restored = run_page("/", {{with_templates(R"JS(
        const notice = await until(() => [...document.querySelectorAll('[role=status]')]
          .find(n => n.textContent.includes('Saved templates could not be read')));
        button(notice, 'Restore 3 templates').click();
        await until(() => cardNames().length === 4);
        return { names: cardNames(), ids: storedIds(), kept: localStorage.getItem('vantor:user-templates:backup') === TEXT };)JS"),
                                    {}}});
    ASSERT_EQ(restored.size(), 1u);
    ASSERT_TRUE(restored[0].ok) << restored[0].error;
    EXPECT_EQ(restored[0].value["names"].dump(), R"j(["Race Day (custom)","Monaco night","Spa wet","Two screens"])j");
    EXPECT_EQ(restored[0].value["ids"].size(), 4u);
    EXPECT_EQ(restored[0].value["kept"], true);
}

TEST(Stores, AFullStorageShowsTheFailedSaveAndKeepsThePreviousValue) {
    auto seed = run_page("/", {{with_templates(R"JS(
        localStorage.setItem('vantor:user-templates', JSON.stringify({ schemaVersion: 1, templates: GOOD }));
        // Storage reaches the disk a moment after the write; the next run reads it from there.
        await pause(1500);
        return true;)JS"),
                                {}}});
    ASSERT_EQ(seed.size(), 1u);
    ASSERT_TRUE(seed[0].ok) << seed[0].error;
    auto out = run_page("/", {{with_templates(R"JS(
        await until(() => cardNames().length === 3);
        const before = localStorage.getItem('vantor:user-templates');
        // Fill the origin's storage to its quota, as a full profile would be.
        const chunk = 'x'.repeat(256 * 1024);
        let n = 0;
        for (let size = chunk.length; size >= 16; ) {
          try { localStorage.setItem('filler:' + n++, chunk.slice(0, size)); } catch { size = Math.floor(size / 2); }
        }
        window.prompt = () => 'A much longer name that no longer fits in storage';
        const card = [...document.querySelectorAll('.user-template-card')].find(c => c.textContent.includes('Monaco night'));
        card.querySelector('button[aria-label="Rename template"]').click();
        const alert = await until(() => document.querySelector('[role=alert]'));
        const result = { alert: alert ? alert.textContent : null, names: cardNames(),
                         unchanged: localStorage.getItem('vantor:user-templates') === before };
        for (const k of Object.keys(localStorage)) if (k.startsWith('filler:')) localStorage.removeItem(k);
        return result;)JS"),
                               {}}});
    ASSERT_EQ(out.size(), 1u);
    ASSERT_TRUE(out[0].ok) << out[0].error;
    ASSERT_TRUE(out[0].value["alert"].is_string()) << "the failed save was not shown";
    EXPECT_NE(out[0].value["alert"].get<std::string>().find("Could not save: storage is full"), std::string::npos)
        << out[0].value["alert"];
    EXPECT_EQ(out[0].value["names"].dump(), R"(["Monaco night","Spa wet","Two screens"])");
    EXPECT_EQ(out[0].value["unchanged"], true);
}

// The settings page, driven as a user would: React sees typed text only through the
// input's own value setter and an input event.
const char* settings_helpers_js = R"JS(
  const pause = (ms) => new Promise(r => setTimeout(r, ms));
  const until = async (check, tries = 100) => {
    for (let i = 0; i < tries; i++) { const v = check(); if (v) return v; await pause(50); }
    return null;
  };
  const control = (label) => {
    const l = [...document.querySelectorAll('label')].find(l => l.textContent.trim() === label);
    return l && (l.htmlFor ? document.getElementById(l.htmlFor) : l.querySelector('input'));
  };
  const setValue = (el, value) => {
    const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, value);
    el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));
  };
  const button = (name) => [...document.querySelectorAll('button')].find(b => b.textContent.trim() === name);
  await until(() => button('Reset to defaults'));
)JS";

std::string settings_script(const std::string& body) {
    return std::string(settings_helpers_js) + body;
}

std::optional<std::string> keyring_lookup(const std::string& name) {
    auto r = vantor::platform::run_capture("secret-tool", {"lookup", "name", name});
    if (!r || r->empty()) return std::nullopt;
    return *r;
}

TEST(Settings, AKeyTypedOnThePageLivesInTheKeyringAndNeverInLocalStorage) {
    auto typed = run_page("/settings", {{settings_script(R"JS(
        setValue(control('Key kind'), 'byo');
        const field = await until(() => control('Anthropic API key'));
        setValue(field, 'sk-ant-typed-on-the-page');
        const host = window.__VANTOR_HOST__;
        let inKeyring = null;
        for (let i = 0; i < 100 && inKeyring !== 'sk-ant-typed-on-the-page'; i++) {
          inKeyring = await host.host('credential_get', { name: 'aiByoKey' });
          await pause(50);
        }
        return { inKeyring, masked: field.type, saved: document.body.innerText.includes('Saved'),
                 storage: JSON.stringify({ ...localStorage }) };)JS"),
                                         {}}});
    ASSERT_EQ(typed.size(), 1u);
    ASSERT_TRUE(typed[0].ok) << typed[0].error;
    EXPECT_EQ(typed[0].value["inKeyring"], "sk-ant-typed-on-the-page");
    EXPECT_EQ(typed[0].value["masked"], "password");
    EXPECT_EQ(typed[0].value["saved"], true);
    const std::string storage = typed[0].value["storage"].get<std::string>();
    EXPECT_EQ(storage.find("sk-ant-typed"), std::string::npos) << storage;
    const auto settings = json::parse(json::parse(storage).value("vantor:settings", "null"), nullptr, false);
    ASSERT_TRUE(settings.is_object()) << storage;
    EXPECT_EQ(settings["aiKeyKind"], "byo");
    EXPECT_EQ(settings["aiByoKey"], "");
    EXPECT_EQ(keyring_lookup("aiByoKey"), "sk-ant-typed-on-the-page");

    // A new start shows it again (masked), and "Reset to defaults" takes it out of the keyring.
    auto reset = run_page("/settings", {{settings_script(R"JS(
        const field = await until(() => control('Anthropic API key'));
        const shown = field && field.value;
        button('Reset to defaults').click();
        const host = window.__VANTOR_HOST__;
        let left = 'unchanged';
        for (let i = 0; i < 100; i++) {
          left = await host.host('credential_get', { name: 'aiByoKey' });
          if (left === null) break; await pause(50);
        }
        return { shown, left, kind: control('Key kind').value };)JS"),
                                         {}}});
    ASSERT_EQ(reset.size(), 1u);
    ASSERT_TRUE(reset[0].ok) << reset[0].error;
    EXPECT_EQ(reset[0].value["shown"], "sk-ant-typed-on-the-page");
    EXPECT_TRUE(reset[0].value["left"].is_null()) << reset[0].value;
    EXPECT_EQ(reset[0].value["kind"], "none");
    EXPECT_EQ(keyring_lookup("aiByoKey"), std::nullopt);
}

// Serves one model file on an ephemeral loopback port, slowly enough that the page
// sees the download under way.
class SlowModelServer {
public:
    static constexpr std::size_t size = 3'000'000;

    SlowModelServer() {
        if (m_listener.listening()) m_thread = std::jthread([this] { serve(); });
    }
    ~SlowModelServer() { m_listener.close(); }
    bool listening() const { return m_listener.listening(); }
    std::string url(std::string_view path) const { return m_listener.url(path); }
    std::string requested() const {
        std::lock_guard lock(m_mutex);
        return m_path;
    }

private:
    void serve() {
        const int c = m_listener.accept();
        if (c < 0) return;
        const std::string req = vantor::test::read_request(c);
        {
            std::lock_guard lock(m_mutex);
            m_path = req.substr(0, req.find("\r\n"));
        }
        vantor::test::send_all(c, "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                                      std::to_string(size) + "\r\nConnection: close\r\n\r\n");
        const std::string piece(100'000, 'm');
        for (std::size_t sent = 0; sent < size; sent += piece.size()) {
            if (::send(c, piece.data(), piece.size(), MSG_NOSIGNAL) < 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(80));
        }
        ::close(c);
    }
    vantor::test::LoopbackListener m_listener;
    mutable std::mutex m_mutex;
    std::string m_path;
    std::jthread m_thread;
};

vantor::app::Options models_from(vantor::radio::model::Source source) {
    vantor::app::Options options;
    options.model_source = std::move(source);
    return options;
}

TEST(Settings, AModelDownloadShowsItsProgressAndThenTheModelAsDownloaded) {
    const fs::path whisper = vantor::platform::user_data_dir(vantor::config::app_id).value() / "whisper";
    fs::remove_all(whisper);
    SlowModelServer server;
    ASSERT_TRUE(server.listening());
    vantor::radio::model::Source source{.base_url = server.url("/ggerganov/whisper.cpp"), .protocols = "http"};

    auto out = run_page("/settings",
                        {{settings_script(R"JS(
        const choice = () => control('Whisper model');
        await until(() => choice() && choice().options[0].textContent.startsWith('Tiny'));
        const before = choice().options[0].textContent;
        button('Download Tiny English').click();
        const seen = new Set(), bars = new Set();
        for (let i = 0; i < 400; i++) {
          const bar = document.querySelector('[role=progressbar]');
          if (bar) {
            const amount = bar.previousElementSibling.textContent;
            seen.add(amount);
            bars.add(bar.getAttribute('aria-valuenow') ?? 'none');
          }
          if (!bar && button('Download Tiny English') && seen.size > 0) break;
          await pause(25);
        }
        return { before, after: choice().options[0].textContent, seen: [...seen], bars: [...bars],
                 error: [...document.querySelectorAll('[role=alert]')].map(e => e.textContent) };)JS"),
                          {}}},
                        models_from(source));
    ASSERT_EQ(out.size(), 1u);
    ASSERT_TRUE(out[0].ok) << out[0].error;
    const auto& v = out[0].value;
    EXPECT_EQ(v["before"], "Tiny English ~75 MB");
    EXPECT_EQ(v["after"], "Tiny English ~75 MB ✓ downloaded") << v;
    EXPECT_EQ(v["error"].size(), 0u) << v;
    EXPECT_EQ(server.requested(), "GET /ggerganov/whisper.cpp/resolve/main/ggml-tiny.en.bin HTTP/1.1");
    // The start, and at least one step of the native progress events between the first
    // megabyte and the end.
    bool started = false, midway = false;
    for (const auto& text : v["seen"]) {
        const std::string t = text.get<std::string>();
        if (t == "0.0 MB") started = true;
        if (t.ends_with(" MB / 3.0 MB") && t != "3.0 MB / 3.0 MB") midway = true;
    }
    EXPECT_TRUE(started) << v;
    EXPECT_TRUE(midway) << "no progress from radio:model-progress was shown: " << v;
    bool partial_bar = false;
    for (const auto& b : v["bars"]) {
        const std::string s = b.get<std::string>();
        if (s != "none" && std::stoi(s) > 0 && std::stoi(s) < 100) partial_bar = true;
    }
    EXPECT_TRUE(partial_bar) << v;
    EXPECT_EQ(fs::file_size(whisper / "ggml-tiny.en.bin"), SlowModelServer::size);
    fs::remove_all(whisper);
}

// A private PulseAudio whose default output is a null sink, as with-pulse makes it:
// what is played there never reaches a speaker and its monitor records it.
class PrivatePulse {
public:
    bool start() {
        m_dir = fs::path(std::getenv("HOME")) / "pulse";
        fs::create_directories(m_dir);
        const std::string cmd = "pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --log-target=file:'" +
                                (m_dir / "log").string() +
                                "' --load=module-native-protocol-unix "
                                "--load='module-null-sink sink_name=vsink format=s16le rate=48000 channels=2' "
                                "--load=module-always-sink >/dev/null 2>&1 & echo $! >'" +
                                (m_dir / "pid").string() + "'";
        if (std::system(cmd.c_str()) != 0) return false;
        for (int i = 0; i < 200; ++i) {
            if (std::system("pactl info >/dev/null 2>&1") == 0) return std::system("pactl set-default-sink vsink") == 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    ~PrivatePulse() {
        std::ifstream pid(m_dir / "pid");
        int p = 0;
        if (pid >> p && p > 0) ::kill(p, SIGTERM);
    }

private:
    fs::path m_dir;
};

// The test speech model has the real model's shape but no trained weights, so the
// library runs full recognition on every window and finds no words. This wrapper
// lets the real library run on each captured window and then, in place of its
// empty answer, says what a driver would, so the rest of the path can be seen.
struct RecognitionLog {
    std::atomic<int> windows{0};
    std::atomic<int> failures{0};
};

class SpeakingRecogniser : public vantor::radio::Recogniser {
public:
    SpeakingRecogniser(std::unique_ptr<vantor::radio::Recogniser> real, std::shared_ptr<RecognitionLog> log)
        : m_real(std::move(real)), m_log(std::move(log)) {}
    int full(std::span<const float> samples, int threads) override {
        const int rc = m_real->full(samples, threads);
        (rc == 0 ? m_log->windows : m_log->failures) += 1;
        return rc;
    }
    std::vector<vantor::radio::Segment> segments() override {
        auto real = m_real->segments();
        if (!real.empty()) return real;
        return {{" Box this lap, box this lap.", {0.9F, 0.8F, 0.9F, 0.85F}}};
    }

private:
    std::unique_ptr<vantor::radio::Recogniser> m_real;
    std::shared_ptr<RecognitionLog> m_log;
};

class SpeakingModel : public vantor::radio::SpeechModel {
public:
    SpeakingModel(std::shared_ptr<vantor::radio::SpeechModel> real, std::shared_ptr<RecognitionLog> log)
        : m_real(std::move(real)), m_log(std::move(log)) {}
    std::expected<std::unique_ptr<vantor::radio::Recogniser>, std::string> new_state() override {
        auto state = m_real->new_state();
        if (!state) return std::unexpected(state.error());
        return std::make_unique<SpeakingRecogniser>(std::move(*state), m_log);
    }

private:
    std::shared_ptr<vantor::radio::SpeechModel> m_real;
    std::shared_ptr<RecognitionLog> m_log;
};

// Radio on in the settings, a template with a driver-radio panel that follows the
// car being heard.
const char* radio_seed_js = R"JS(
  localStorage.setItem('vantor:onboarding', JSON.stringify({ schemaVersion: 1, completed: true }));
  localStorage.setItem('vantor:settings', JSON.stringify({
    schemaVersion: 1, syncDriftThresholdMs: 250, syncCheckIntervalMs: 5000, audioAnchor: true,
    spoilerDefault: 'live', aiKeyKind: 'none', aiRadioEnabled: true, aiRadioModel: 'tiny.en' }));
  localStorage.setItem('vantor:user-templates', JSON.stringify({ schemaVersion: 1, templates: [{
    schemaVersion: 1, id: 'forked:race-day:radio', name: 'Radio', description: 'Radio, saved by the user.',
    applicableSessions: ['race'], origin: 'forked', parentId: 'starter:race-day', gridSize: { cols: 12, rows: 12 },
    slots: [{ id: 'radio', type: 'data_panel', position: { x: 0, y: 0, w: 4, h: 12 },
              content: { kind: 'widget', widgetId: 'driver-radio' }, pinned: false }],
    createdAt: '2026-03-01T12:00:00.000Z', updatedAt: '2026-03-01T12:00:00.000Z' }] }));
  await new Promise(r => setTimeout(r, 1000));
  return true;
)JS";

const char* radio_widget_js = R"JS(
  const pause = (ms) => new Promise(r => setTimeout(r, ms));
  const widget = () => document.querySelector('[data-slot-id="radio"]');
  const read = () => {
    const w = widget();
    const card = w && w.querySelector('.dr-card');
    return { meta: w ? w.textContent : null,
             listening: !!w && w.textContent.includes('Listening'),
             car: card ? (card.querySelector('.dr-car') || {}).textContent || null : null,
             text: card ? card.querySelector('.dr-text').textContent : null };
  };
  for (let i = 0; i < WAIT * 10; i++) {
    const v = read();
    if (DONE(v)) return v;
    await pause(100);
  }
  return read();
)JS";

std::string radio_wait(int seconds, const std::string& done) {
    std::string js = radio_widget_js;
    js.replace(js.find("WAIT"), 4, std::to_string(seconds));
    js.replace(js.find("DONE"), 4, "(" + done + ")");
    return js;
}

TEST(Radio, SpeechPlayedThroughTheDefaultOutputReachesTheWidgetAsTheAudibleCarsRadio) {
    const fs::path model = fs::path(VANTOR_SOURCE_DIR) / "../shared/fixtures/whisper/for-tests-ggml-tiny.en.bin";
    const fs::path speech = fs::path(VANTOR_SOURCE_DIR) / "../shared/fixtures/audio/jfk.wav";
    if (!fs::exists(model) || !fs::exists(speech))
        GTEST_SKIP() << "the shared fixtures are not on this machine: " << model << ", " << speech;
    if (port_10101_busy()) GTEST_SKIP() << "port 10101 is busy on this machine; cannot run the simulator there";

    PrivatePulse pulse;
    ASSERT_TRUE(pulse.start()) << "the private PulseAudio did not start";
    Simulator sim;
    ASSERT_TRUE(sim.start()) << "the simulator did not start (is tools/mv-sim built?): " << sim.log();
    // One onboard open in MultiViewer: the first window is the one heard.
    const json state = sim.query("{ f1LiveTimingState { SessionInfo DriverList } }");
    ASSERT_TRUE(state.is_object()) << "the live timing query failed";
    const json& info = state["f1LiveTimingState"]["SessionInfo"];
    const long long key = std::stoll(info["Key"].is_string() ? info["Key"].get<std::string>()
                                                             : std::to_string(info["Key"].get<long long>()));
    std::string car;
    for (const auto& [number, _] : state["f1LiveTimingState"]["DriverList"].items()) {
        if (!number.empty() && std::isdigit(static_cast<unsigned char>(number[0]))) {
            car = number;
            break;
        }
    }
    ASSERT_FALSE(car.empty()) << "no driver in the simulator's list";
    const json created = sim.query("mutation { playerCreate(input: { contentId: \"" +
                                   std::to_string(1'000'000'000LL + key) + "\", driverNumber: " + car + " }) }");
    ASSERT_TRUE(created.is_object() && created["playerCreate"].is_string()) << "could not open the onboard";

    const fs::path whisper = vantor::app::data_dir().value() / "whisper";
    fs::create_directories(whisper);
    fs::copy_file(model, whisper / "ggml-tiny.en.bin", fs::copy_options::overwrite_existing);

    auto seed = run_page("/", {{with_render(radio_seed_js), {}}});
    ASSERT_EQ(seed.size(), 1u);
    ASSERT_TRUE(seed[0].ok) << seed[0].error;

    auto log = std::make_shared<RecognitionLog>();
    vantor::app::Options options;
    options.load_model =
        [log](const fs::path& path) -> std::expected<std::shared_ptr<vantor::radio::SpeechModel>, std::string> {
        auto real = vantor::radio::load_whisper_model(path);
        if (!real) return std::unexpected(real.error());
        return std::make_shared<SpeakingModel>(std::move(*real), log);
    };
    const auto play = [&speech](EventHub&) {
        ASSERT_EQ(std::system(("paplay '" + speech.string() + "' >/dev/null 2>&1 &").c_str()), 0);
    };
    auto out = run_page("/session?template=forked%3Arace-day%3Aradio",
                        {{with_render(radio_wait(20, "v => v.listening && v.meta.includes('#" + car + "')")), {}},
                         {radio_wait(45, "v => v.text !== null"), play}},
                        options);
    ASSERT_EQ(out.size(), 2u);
    for (const auto& o : out) ASSERT_TRUE(o.ok) << o.error;
    EXPECT_TRUE(out[0].value["listening"].get<bool>()) << "the radio never ran: " << out[0].value;
    EXPECT_NE(out[0].value["meta"].get<std::string>().find("#" + car), std::string::npos)
        << "the widget does not follow the audible onboard: " << out[0].value;

    // The library ran on the captured speech, and what it said came back as the
    // radio of the onboard being heard.
    EXPECT_GE(log->windows.load(), 1) << "the library never ran on a captured window";
    EXPECT_EQ(log->failures.load(), 0);
    ASSERT_TRUE(out[1].value["text"].is_string()) << "no transcript reached the widget: " << out[1].value;
    EXPECT_EQ(out[1].value["text"], "Box this lap, box this lap.");
    const std::string meta = out[1].value["meta"].get<std::string>();
    ASSERT_TRUE(out[1].value["car"].is_string()) << "the transcript names no car: " << out[1].value;
    const std::string code = out[1].value["car"].get<std::string>();
    EXPECT_NE(meta.find(code + " · #" + car), std::string::npos)
        << "attributed to " << code << ", not to the audible car #" << car << ": " << meta;
    fs::remove_all(whisper);
}

TEST(Settings, VoiceQuestionsWithoutTheSpeechModelSayWhichOneToDownload) {
    const fs::path whisper = vantor::platform::user_data_dir(vantor::config::app_id).value() / "whisper";
    fs::remove_all(whisper);
    auto out = run_page("/settings", {{settings_script(R"JS(
        const host = window.__VANTOR_HOST__;
        const settle = (p) => p.then(ok => ({ ok }), err => ({ err }));
        const commands = [
          await settle(host.invoke('voice_status')),
          await settle(host.invoke('voice_start', { modelLabel: 'base.en', continuous: false })),
          await settle(host.invoke('voice_start', { modelLabel: 'base.en' })),
          await settle(host.invoke('voice_stop', { session: -1 })),
          await settle(host.invoke('voice_stop', {})),
        ];
        // The microphone test, as a user tries it: voice input on, then "Start test".
        (await until(() => control('Enable voice input'))).click();
        (await until(() => button('Start test'))).click();
        const result = await until(() => {
          const t = document.querySelector('.settings-mic-result')?.textContent ?? '';
          return t.startsWith('⚠') ? t : null;
        });
        return { commands, result, listening: !!button('Listening — click to stop') };)JS"),
                                       {}}});
    ASSERT_EQ(out.size(), 1u);
    ASSERT_TRUE(out[0].ok) << out[0].error;
    const auto& c = out[0].value["commands"];
    EXPECT_EQ(c[0]["ok"].dump(), R"({"continuous":false,"listening":false,"model":null,"session":null})");
    EXPECT_EQ(c[1]["err"],
              "speech model base.en is not downloaded \u2014 download it in Settings under AI Radio (Whisper) to ask "
              "by voice");
    EXPECT_EQ(c[2]["err"], "invalid args for command voice_start: missing required key continuous");
    EXPECT_EQ(c[3]["err"], "invalid args for command voice_stop: session must be a session number");
    EXPECT_EQ(c[4]["ok"]["listening"], false);
    // The page listened through the host (the web view has no recognition of its own)
    // and names the model chosen for the radio, the default one here.
    EXPECT_EQ(out[0].value["result"],
              "\u26a0 the speech model tiny.en is not downloaded yet \u2014 download it under AI Radio (Whisper)");
    EXPECT_EQ(out[0].value["listening"], false);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "these tests need a display: run them through scripts/with-desktop\n");
    }
    return RUN_ALL_TESTS();
}
