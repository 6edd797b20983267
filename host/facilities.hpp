// The host facilities the page reaches through the bridge's "host" channel:
// fetch (MultiViewer only), open in the default browser (four sites only),
// notifications, the window's always-on-top switch, the monitor list, and the
// assistant's two credentials. Every allow-list is enforced here, in native code.
//
// Threads: register on the GUI thread; handlers run inside dispatch on the GUI
// thread; fetches and credential calls run on worker threads and reply from
// there (the Reply must be thread-safe).
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/bridge.hpp"
#include "platform/credentials.hpp"
#include "platform/http.hpp"
#include "platform/shell.hpp"

namespace vantor::facilities {

using Headers = platform::HttpHeaders;
using FetchRequest = platform::HttpRequest;
using FetchResponse = platform::HttpResponse;

// A few worker threads, started as work arrives (up to `max_threads`), and a
// queue for the rest. Destruction drops the queued work, asks the running work
// to stop and joins. Any thread may call post().
class WorkerPool {
public:
    explicit WorkerPool(std::size_t max_threads) : m_max_threads(max_threads) {}
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void post(std::function<void(std::stop_token)> work);
    std::size_t threads_started() const;

private:
    void work_loop(const std::stop_token& stop);

    const std::size_t m_max_threads;
    mutable std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::deque<std::function<void(std::stop_token)>> m_queue;
    std::size_t m_idle = 0;
    std::vector<std::jthread> m_threads;  // last: joined before the queue goes away
};

// HTTP requests on a small pool, abortable by id, whether waiting
// or running. It applies no allow-list itself; callers check URLs first.
class HttpFetcher {
public:
    using Done = std::function<void(std::expected<FetchResponse, std::string>)>;

    // MultiViewer is one local server: a few requests at a time keep it busy,
    // and a page that asks for thousands gets them answered in turn.
    static constexpr std::size_t parallel_requests = 4;
    static constexpr std::size_t max_waiting = 256;

    HttpFetcher() = default;
    HttpFetcher(const HttpFetcher&) = delete;
    HttpFetcher& operator=(const HttpFetcher&) = delete;
    // Aborts what is running; waiting requests are dropped unanswered.
    ~HttpFetcher();

    // `done` is called exactly once, from a worker thread or, for a request
    // refused or aborted while it waits, from the calling thread.
    void start(std::string request_id, FetchRequest request, Done done);
    // Ends the request with the error "aborted"; unknown ids are ignored.
    void abort(const std::string& request_id);

private:
    struct Pending;
    std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<Pending>> m_pending;
    WorkerPool m_pool{parallel_requests};  // last: joined before the map goes away
};

// Performs one request on the calling thread after refusing headers that could
// forge others; `aborted` is polled while it runs.
std::expected<FetchResponse, std::string> perform_fetch(const FetchRequest& request, const std::atomic<bool>& aborted);

struct Services {
    platform::Shell* shell = nullptr;
    platform::CredentialStore* credentials = nullptr;
    HttpFetcher* fetcher = nullptr;
    // Runs the credential store's blocking calls, one at a time and in order.
    WorkerPool* credential_worker = nullptr;
};

// fetch, fetch_abort, open_url, notify, set_always_on_top, monitors,
// credential_get, credential_set, credential_delete.
void register_host_facilities(bridge::Dispatcher& host_ops, Services services);

bridge::Json response_to_json(const FetchResponse& r);

}  // namespace vantor::facilities
