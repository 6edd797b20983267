// The host facilities the page reaches through the bridge's "host" channel:
// fetch (MultiViewer only), open in the default browser (four sites only),
// notifications, the window's always-on-top switch, the monitor list, and the
// assistant's two credentials. Every allow-list is enforced here, in native code.
//
// Threads: register on the GUI thread; handlers run inside dispatch on the GUI
// thread; fetches and credential calls run on background threads and reply from
// there (the Reply must be thread-safe).
#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <list>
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
#include "platform/shell.hpp"

namespace vantor::facilities {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct FetchRequest {
    std::string url;
    std::string method = "GET";
    Headers headers;
    std::optional<std::string> body;
};

struct FetchResponse {
    long status = 0;
    std::string status_text;
    Headers headers;
    std::string body;
};

// Runs closures on their own threads and joins them all on destruction (after
// asking them to stop). Any thread may call run().
class Background {
public:
    ~Background();
    void run(std::function<void(std::stop_token)> work);

private:
    struct Job {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    std::mutex m_mutex;
    std::list<Job> m_jobs;
};

// HTTP requests with libcurl on background threads, abortable by id. It applies
// no allow-list itself; callers check URLs first.
class HttpFetcher {
public:
    using Done = std::function<void(std::expected<FetchResponse, std::string>)>;

    void start(std::string request_id, FetchRequest request, Done done);
    // Ends the request with the error "aborted"; unknown ids are ignored.
    void abort(const std::string& request_id);

private:
    std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<std::atomic<bool>>> m_aborts;
    Background m_background;  // last: joined before the maps above go away
};

// Performs one request on the calling thread; `aborted` is polled while it runs.
std::expected<FetchResponse, std::string> perform_fetch(const FetchRequest& request, const std::atomic<bool>& aborted);

struct Services {
    platform::Shell* shell = nullptr;
    platform::CredentialStore* credentials = nullptr;
    HttpFetcher* fetcher = nullptr;
    Background* background = nullptr;
};

void register_host_facilities(bridge::Dispatcher& host_ops, Services services);

bridge::Json response_to_json(const FetchResponse& r);

}  // namespace vantor::facilities
