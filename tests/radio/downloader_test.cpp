/*
 * Runs the downloader against a small HTTP server on the loopback interface and checks the
 * returned result, the progress events and the files left on disk. Each test scripts the server's
 * raw response in a handler, which runs on a connection thread while download() blocks its caller.
 * The data goes to a partial file first and is renamed to the final path at the end, so many tests
 * look at both paths. Where a test must act in mid-transfer, promises hold the handler at a known
 * byte.
 */
#include "radio/model/downloader.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <list>
#include <sstream>
#include <thread>

#include "tests/support/loopback_server.hpp"

namespace {

using namespace vantor::radio;
using namespace vantor::radio::model;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// An HTTP server on an ephemeral loopback port; each connection is answered on
// its own thread by a handler that writes to the socket as it likes.
class ModelServer {
public:
    using Handler = std::function<void(int fd, const std::string& path)>;

    explicit ModelServer(Handler handler) : m_handler(std::move(handler)) {
        EXPECT_TRUE(m_listener.listening());
        // The thread starts in the constructor body, not in the initialiser list, because serve()
        // uses m_connections, which is declared after m_accept and would not exist yet.
        m_accept = std::thread([this] { serve(); });
    }
    // The order matters. Closing the listener makes accept() fail, which ends serve(); joining
    // that thread next means nobody can still append to m_connections while the loop walks it. A
    // handler that never returns would block here, so tests must release the ones they hold.
    ~ModelServer() {
        m_listener.close();
        m_accept.join();
        for (auto& t : m_connections) t.join();
    }
    std::string base() const { return m_listener.url("/ggerganov/whisper.cpp"); }
    int requests() const { return m_requests.load(); }

private:
    void serve() {
        for (;;) {
            const int c = m_listener.accept();
            if (c < 0) return;
            // Counted on accept, before the request is read, so even a connection that sends
            // nothing shows up in requests().
            m_requests.fetch_add(1);
            m_connections.emplace_back([this, c] {
                m_handler(c, vantor::test::request_target(vantor::test::read_request(c)));
                ::close(c);
            });
        }
    }

    Handler m_handler;
    vantor::test::LoopbackListener m_listener;
    std::atomic<int> m_requests{0};
    std::thread m_accept;
    std::list<std::thread> m_connections;
};

using vantor::test::send_all;

// A body whose bytes depend on their position, so a misplaced chunk shows.
std::string body_of(std::size_t n, char salt = 0) {
    std::string b(n, '\0');
    // With salt 0 the bytes run 0, 31, 62 and so on, and index 9 gives 279 & 0xFF = 23. A
    // different salt shifts every byte, so an old and a new model differ at each position.
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<char>((i * 31 + static_cast<std::size_t>(salt)) & 0xFF);
    return b;
}

// Sends the body in 64 KiB pieces, as a real server does.
void send_body(int fd, std::string_view body) {
    // substr() shortens the last piece by itself: 3 500 000 bytes go out as 53 full pieces and one
    // of 26 592 bytes.
    for (std::size_t i = 0; i < body.size(); i += 65536) send_all(fd, body.substr(i, 65536));
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class Downloads : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vantor-downloads-XXXXXX";
        m_dir = ::mkdtemp(tmpl);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    // Plain HTTP has to be allowed explicitly for the loopback server; the default settings refuse
    // it, as TheProductRefusesPlainHttp shows. The folder is copied into the first callback, but
    // the event callback refers to the fixture, so the downloader must not outlive the test.
    Downloader make(const std::string& base) {
        return Downloader([d = m_dir] { return std::optional<fs::path>(d); }, {.base_url = base, .protocols = "http"},
                          [this](std::string_view event, const Json& payload) {
                              // Some tests call download() through std::async, so events can
                              // arrive on another thread than the one that reads them.
                              std::lock_guard lock(m_mutex);
                              EXPECT_EQ(event, "radio:model-progress");
                              m_events.push_back(payload);
                          });
    }
    std::vector<Json> events() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    fs::path final_path(const char* label = "tiny.en") const { return file_path(m_dir, *find(label)); }
    fs::path part_path(const char* label = "tiny.en") const { return partial_path(m_dir, *find(label)); }

    fs::path m_dir;
    std::mutex m_mutex;
    std::vector<Json> m_events;
};

TEST_F(Downloads, KnownLengthReportsEveryMillionAndEndsWithTheTotal) {
    // The half million bytes past the third step leave room for overshoot: a report comes with the
    // chunk that crosses a step, so its count may lie somewhat above it.
    const std::string body = body_of(3'500'000);
    ModelServer server([&](int fd, const std::string& path) {
        EXPECT_EQ(path, "/ggerganov/whisper.cpp/resolve/main/ggml-tiny.en.bin");
        send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
        send_body(fd, body);
    });
    auto r = make(server.base()).download("tiny.en");
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->installed);
    EXPECT_EQ(r->size_bytes, 3'500'000U);
    EXPECT_EQ(read_file(final_path()), body);
    EXPECT_FALSE(fs::exists(part_path()));

    const auto ev = events();
    ASSERT_EQ(ev.size(), 4U);  // after >1e6, >2e6, >3e6 bytes, and the final one
    std::uint64_t previous = 0;
    for (std::size_t i = 0; i + 1 < ev.size(); ++i) {
        EXPECT_EQ(ev[i]["label"], "tiny.en");
        EXPECT_EQ(ev[i]["total_bytes"], 3'500'000);
        const auto written = ev[i]["downloaded_bytes"].get<std::uint64_t>();
        // Each step is measured from the last reported count, not from round millions, and must be
        // exceeded. That is why previous takes the written count.
        EXPECT_GT(written - previous, progress_step);
        previous = written;
    }
    EXPECT_EQ(ev.back().dump(), R"({"label":"tiny.en","downloaded_bytes":3500000,"total_bytes":3500000})");
}

TEST_F(Downloads, UnknownLengthCarriesNullUntilTheLastEvent) {
    // Two full steps and a remainder: two events in which the total is unknown, then a final one
    // that gives the byte count as the total.
    const std::string body = body_of(2'300'000);
    ModelServer server([&](int fd, const std::string&) {
        send_all(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");  // the body ends when the connection does
        send_body(fd, body);
    });
    auto r = make(server.base()).download("tiny.en");
    ASSERT_TRUE(r) << r.error();
    const auto ev = events();
    ASSERT_EQ(ev.size(), 3U);
    EXPECT_TRUE(ev[0]["total_bytes"].is_null());
    EXPECT_TRUE(ev[1]["total_bytes"].is_null());
    EXPECT_EQ(ev[2]["downloaded_bytes"], 2'300'000);
    EXPECT_EQ(ev[2]["total_bytes"], 2'300'000);
    EXPECT_EQ(read_file(final_path()), body);
}

TEST_F(Downloads, ExactlyOneMillionBytesGivesOnlyTheFinalEventAndIsNotInstalled) {
    // The boundary case for two strict comparisons: 1 000 000 bytes do not exceed the progress
    // step, so no intermediate event comes, and do not exceed the installed threshold either. The
    // download itself still counts as a success.
    ModelServer server([&](int fd, const std::string&) {
        send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n");
        send_body(fd, body_of(1'000'000));
    });
    auto r = make(server.base()).download("tiny.en");
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(r->installed);
    EXPECT_FALSE(r->size_bytes);
    const auto ev = events();
    ASSERT_EQ(ev.size(), 1U);
    EXPECT_EQ(ev[0]["downloaded_bytes"], 1'000'000);
    EXPECT_EQ(ev[0]["total_bytes"], 1'000'000);
}

TEST_F(Downloads, ErrorStatusNamesCodeReasonAndAddressAndCreatesNoPartialFile) {
    ModelServer server([&](int fd, const std::string&) {
        send_all(fd, "HTTP/1.1 404 Whatever The Server Says\r\nContent-Length: 9\r\n\r\nnot found");
    });
    auto r = make(server.base()).download("tiny.en");
    ASSERT_FALSE(r);
    // The reason phrase is derived from the code: the server's own wording after 404 does not
    // appear in the message.
    EXPECT_EQ(r.error(),
              "whisper model download failed: 404 Not Found " + server.base() + "/resolve/main/ggml-tiny.en.bin");
    EXPECT_FALSE(fs::exists(part_path()));
    EXPECT_TRUE(events().empty());
}

TEST_F(Downloads, ConnectionCutMidBodyKeepsTheOldModel) {
    // The old model is above the installed threshold and has its own salt, so the checks below can
    // tell it from the 1 200 000 bytes that arrive of the promised 3 000 000.
    const std::string old_model = body_of(1'500'000, 7);
    fs::create_directories(final_path().parent_path());
    std::ofstream(final_path(), std::ios::binary) << old_model;
    ModelServer server([&](int fd, const std::string&) {
        send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 3000000\r\n\r\n");
        send_body(fd, body_of(1'200'000));  // and the connection closes
    });
    auto r = make(server.base()).download("tiny.en");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "reading model stream");
    EXPECT_EQ(read_file(final_path()), old_model);
    EXPECT_TRUE(info(*find("tiny.en"), m_dir).installed);
    EXPECT_EQ(fs::file_size(part_path()), 1'200'000U);  // left for the next attempt to overwrite
}

TEST_F(Downloads, RedownloadReplacesTheOldFileOnlyAtTheRename) {
    const std::string old_model = body_of(1'100'000, 3);
    const std::string new_model = body_of(2'200'000, 9);
    fs::create_directories(final_path().parent_path());
    std::ofstream(final_path(), std::ios::binary) << old_model;
    // Two signals in opposite directions: the handler reports that half the body is sent, then
    // waits until the test has looked at the disk. A promise can be set only once and hands out
    // its future only once, so this handler can serve just one request.
    std::promise<void> half_sent;
    std::promise<void> checked;
    ModelServer server([&](int fd, const std::string&) {
        send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(new_model.size()) + "\r\n\r\n");
        send_body(fd, std::string_view(new_model).substr(0, 1'100'000));
        half_sent.set_value();
        checked.get_future().wait();
        send_body(fd, std::string_view(new_model).substr(1'100'000));
    });
    auto dl = make(server.base());
    // The download needs its own thread, because it cannot finish until this one sets checked.
    auto result = std::async(std::launch::async, [&] { return dl.download("tiny.en"); });
    half_sent.get_future().wait();
    // Mid-transfer the old model is whole and usable.
    EXPECT_EQ(read_file(final_path()), old_model);
    EXPECT_TRUE(info(*find("tiny.en"), m_dir).installed);
    checked.set_value();
    auto r = result.get();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(read_file(final_path()), new_model);
}

TEST_F(Downloads, SecondDownloadOfTheSameModelIsRefusedWhileOtherModelsMayRun) {
    std::promise<void> started;
    std::atomic<bool> held{false};
    std::promise<void> release;
    auto release_future = release.get_future().share();
    ModelServer server([&](int fd, const std::string& path) {
        const bool tiny = path.ends_with("ggml-tiny.en.bin");
        send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000001\r\n\r\n");
        send_body(fd, body_of(500'000));
        // exchange() returns the previous value, so the first tiny request sees false and waits,
        // while the tiny download at the end of the test sees true and passes. This also keeps
        // started from being set twice, which would throw. A base.en request stops at the tiny
        // check and leaves held alone.
        if (tiny && !held.exchange(true)) {  // only the first tiny download waits
            started.set_value();
            release_future.wait();
        }
        send_body(fd, body_of(500'001));
    });
    auto dl = make(server.base());
    auto first = std::async(std::launch::async, [&] { return dl.download("tiny.en"); });
    // Once the handler has signalled, the first download is certainly in progress, so the refusal
    // below does not depend on timing.
    started.get_future().wait();

    auto second = dl.download("tiny.en");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "whisper model tiny.en is already downloading");
    // This runs to its end while tiny.en is still held, so the lock on a label must not block
    // other labels.
    auto other = dl.download("base.en");
    EXPECT_TRUE(other) << other.error();

    release.set_value();
    auto r = first.get();
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(dl.download("tiny.en")) << "the label is free again once its download ended";
}

TEST_F(Downloads, FailuresBeforeAnyTransfer) {
    // A port nobody listens on: listen on one, note it, close it.
    vantor::test::LoopbackListener gone;
    const std::string dead = gone.url("/repo");
    gone.close();

    // The address is dead on purpose. Any error other than the GET one therefore comes from a
    // check made before the request: label, data folder and model folder are all settled first.
    auto dl = make(dead);
    EXPECT_EQ(dl.download("BASE.EN").error(), "unknown model: BASE.EN");
    EXPECT_EQ(dl.download("tiny.en").error(), "GET " + dead + "/resolve/main/ggml-tiny.en.bin");

    // With no data folder there is nowhere to write, and the download ends before the dead address
    // is tried.
    Downloader nowhere([] { return std::optional<fs::path>(); }, {.base_url = dead}, [](auto, const auto&) {});
    EXPECT_EQ(nowhere.download("tiny.en").error(), "could not resolve app data dir");

    // A file where the model folder should be.
    const fs::path blocked = m_dir / "blocked";
    // A directory cannot be created beneath a regular file, so making blocked/whisper fails
    // whatever user runs the test.
    std::ofstream(blocked) << "x";
    Downloader no_folder([blocked] { return std::optional<fs::path>(blocked); }, {.base_url = dead},
                         [](auto, const auto&) {});
    EXPECT_EQ(no_folder.download("tiny.en").error(), "creating whisper dir " + (blocked / "whisper").string());
    EXPECT_TRUE(events().empty());
}

TEST_F(Downloads, FileSystemFailuresAfterTheResponse) {
    ModelServer server([&](int fd, const std::string&) {
        send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
        send_body(fd, body_of(1000));
    });
    auto dl = make(server.base());
    // A directory where the partial file should go.
    fs::create_directories(part_path());
    EXPECT_EQ(dl.download("tiny.en").error(), "creating " + part_path().string());
    // remove() deletes a directory only when it is empty, which this one still is; the path is
    // then free for the second attempt to get as far as the rename.
    fs::remove(part_path());
    // A non-empty directory where the model should go cannot be replaced.
    fs::create_directories(final_path() / "keep");
    EXPECT_EQ(dl.download("tiny.en").error(), "renaming " + part_path().string() + " -> " + final_path().string());
    EXPECT_TRUE(fs::is_directory(final_path() / "keep"));
}

TEST_F(Downloads, TheProductRefusesPlainHttp) {
    ModelServer server(
        [&](int fd, const std::string&) { send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody"); });
    // No protocols are given here, so the defaults apply, unlike in make().
    Downloader product([d = m_dir] { return std::optional<fs::path>(d); }, {.base_url = server.base()},
                       [](auto, const auto&) {});
    auto r = product.download("tiny.en");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "GET " + server.base() + "/resolve/main/ggml-tiny.en.bin");
    // The message is the same as for a failed connection; the zero count is what shows that the
    // request was refused before connecting.
    EXPECT_EQ(server.requests(), 0);
}

TEST_F(Downloads, RedirectsToAnotherSchemeAreRefused) {
    ModelServer server([&](int fd, const std::string&) {
        // The first request is allowed as plain HTTP, so only the redirect target can cause the
        // failure.
        send_all(fd, "HTTP/1.1 302 Found\r\nLocation: ftp://127.0.0.1/model.bin\r\nContent-Length: 0\r\n\r\n");
    });
    auto r = make(server.base()).download("tiny.en");
    ASSERT_FALSE(r);
    EXPECT_FALSE(fs::exists(final_path()));
}

TEST(StatusLine, StandardReasonPhrases) {
    EXPECT_EQ(status_line(404), "404 Not Found");
    EXPECT_EQ(status_line(503), "503 Service Unavailable");
    EXPECT_EQ(status_line(429), "429 Too Many Requests");
    // A code without a standard phrase still yields a line that starts with the number.
    EXPECT_EQ(status_line(599), "599 <unknown status code>");
}

}  // namespace
