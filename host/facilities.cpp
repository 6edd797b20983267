/*
 * Carries out the host operations the page may ask for: HTTP requests, opening links,
 * notifications, the window's on-top state, the monitor list and stored credentials.
 * register_host_facilities ties names to small functions that check what was asked before acting.
 * Quick operations answer inside dispatch; fetches go through HttpFetcher to a WorkerPool, and
 * credential calls are posted to a worker of their own. HttpFetcher tracks requests by id in a map
 * guarded by a mutex, and an atomic flag in Pending lets only one answer out when abort and a
 * worker race.
 */
#include "host/facilities.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "host/config.hpp"
#include "host/url_policy.hpp"

namespace vantor::facilities {

using bridge::ArgType;
using bridge::Json;
using bridge::Reply;
using bridge::Result;

// The threads are swapped out so that they are joined after the mutex is released; a worker needs
// that mutex to leave its loop, and joining under it would deadlock. Work still queued is dropped
// without being run, while work already running is asked to stop and waited for.
WorkerPool::~WorkerPool() {
    std::vector<std::jthread> threads;
    {
        std::lock_guard lock(m_mutex);
        m_queue.clear();
        threads.swap(m_threads);
    }
    for (auto& t : threads) t.request_stop();
    m_wake.notify_all();
    // jthread joins on destruction.
}

void WorkerPool::post(std::function<void(std::stop_token)> work) {
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(work));
    // A thread is added only when none is waiting and the limit allows it. With a limit of 2 and
    // both threads busy, a third task stays queued until one of them comes back to its wait, which
    // looks at the queue before sleeping.
    if (m_idle == 0 && m_threads.size() < m_max_threads) {
        m_threads.emplace_back([this](const std::stop_token& stop) { work_loop(stop); });
    } else {
        m_wake.notify_one();
    }
}

std::size_t WorkerPool::threads_started() const {
    std::lock_guard lock(m_mutex);
    return m_threads.size();
}

void WorkerPool::work_loop(const std::stop_token& stop) {
    std::unique_lock lock(m_mutex);
    while (!stop.stop_requested()) {
        ++m_idle;
        // False means that stop was requested and the queue is empty. The mutex is released while
        // waiting and held again on return, so m_idle needs no further lock.
        const bool has_work = m_wake.wait(lock, stop, [this] { return !m_queue.empty(); });
        --m_idle;
        if (!has_work) return;
        auto work = std::move(m_queue.front());
        m_queue.pop_front();
        // Work runs without the mutex, so post and the other workers can go on. The work must keep
        // its exceptions to itself, since one that leaves a thread's function ends the process.
        lock.unlock();
        work(stop);
        lock.lock();
    }
}

// Checks the headers before any request is made. A colon is refused in a name, where it would
// start the value, but allowed in a value such as "a:b".
std::expected<FetchResponse, std::string> perform_fetch(const FetchRequest& request, const std::atomic<bool>& aborted) {
    for (const auto& [k, v] : request.headers) {
        // Header names or values with line breaks would let the page forge headers.
        if (k.empty() || k.find_first_of("\r\n:") != std::string::npos ||
            v.find_first_of("\r\n") != std::string::npos) {
            return std::unexpected("fetch failed: invalid header");
        }
    }
    return platform::http_request(request, aborted);
}

// Shared by the map, the queued task and abort, so it lasts until the last of them lets go.
// aborted asks the request to end, started tells abort that a worker will give the answer, and
// answered guards done.
struct HttpFetcher::Pending {
    std::atomic<bool> aborted{false};
    std::atomic<bool> started{false};
    std::atomic<bool> answered{false};
    Done done;

    // Whoever gets here first answers; everyone else finds it answered.
    void answer(std::expected<FetchResponse, std::string> result) {
        if (!answered.exchange(true)) done(std::move(result));
    }
};

HttpFetcher::~HttpFetcher() {
    std::lock_guard lock(m_mutex);
    // Shutting down counts as an abort, so joining never waits on a slow server.
    for (auto& [_, p] : m_pending) p->aborted = true;
}

void HttpFetcher::start(std::string request_id, FetchRequest request, Done done) {
    auto pending = std::make_shared<Pending>();
    pending->done = std::move(done);
    {
        std::lock_guard lock(m_mutex);
        // Counts running and waiting requests together. The refusal is given with m_mutex held, so
        // done must not call back into the fetcher.
        if (m_pending.size() >= parallel_requests + max_waiting) {
            pending->answer(std::unexpected("fetch refused: too many requests at once"));
            return;
        }
        // A reused id replaces the earlier entry; that request runs on but can no longer be
        // aborted by id.
        m_pending[request_id] = pending;
    }
    m_pool.post([this, id = std::move(request_id), request = std::move(request), pending](std::stop_token stop) {
        // Set before aborted is read, while abort sets aborted before reading started. So either
        // the worker sees the abort or abort sees the worker, and the request cannot slip between
        // them.
        pending->started = true;
        // Runs at once if stop was already requested, so pool shutdown reaches the request as an
        // abort.
        std::stop_callback on_stop(stop, [&pending] { pending->aborted = true; });
        auto result =
            pending->aborted ? std::unexpected(std::string("aborted")) : perform_fetch(request, pending->aborted);
        {
            std::lock_guard lock(m_mutex);
            // The entry may belong to a newer request with the same id, which must stay.
            if (auto it = m_pending.find(id); it != m_pending.end() && it->second == pending) m_pending.erase(it);
        }
        pending->answer(std::move(result));
    });
}

void HttpFetcher::abort(const std::string& request_id) {
    std::shared_ptr<Pending> pending;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_pending.find(request_id);
        if (it == m_pending.end()) return;
        pending = it->second;
        pending->aborted = true;
        // A running request notices the flag; a waiting one is answered now
        // rather than when a worker gets to it.
        if (pending->started) return;
        m_pending.erase(it);
    }
    // Answered after the lock is released. When a worker later takes the queued task it sees
    // aborted, skips the request, and its own answer is dropped.
    pending->answer(std::unexpected("aborted"));
}

// Headers are a list of pairs, not an object, so a repeated name keeps all its values:
// [["a","1"],["a","2"]].
Json response_to_json(const FetchResponse& r) {
    Json headers = Json::array();
    for (const auto& [k, v] : r.headers) headers.push_back(Json::array({k, v}));
    Json j;
    j["status"] = r.status;
    j["statusText"] = r.status_text;
    j["headers"] = std::move(headers);
    j["body"] = r.body;
    return j;
}

namespace {

// The registration of fetch does not declare headers, so the dispatcher has not checked their
// shape and it is done here. Absent or null gives an empty list.
std::expected<Headers, std::string> parse_headers(const Json& args) {
    Headers out;
    if (!args.contains("headers") || args["headers"].is_null()) return out;
    const Json& h = args["headers"];
    if (!h.is_array()) return std::unexpected("invalid args for host fetch: headers must be a list of pairs");
    for (const auto& pair : h) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
            return std::unexpected("invalid args for host fetch: headers must be a list of pairs");
        }
        out.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
    return out;
}

bool known_credential(const std::string& name) {
    return std::ranges::find(config::credential_names, name) != config::credential_names.end();
}

// One function per operation; each checks what the page may ask for itself.

void fetch(HttpFetcher& fetcher, const Json& args, const Reply& reply) {
    const auto url = args["url"].get<std::string>();
    auto checked = url_policy::checked_fetch_url(url);
    if (!checked) return reply(std::unexpected("fetch refused: " + url + " is not allowed"));
    auto headers = parse_headers(args);
    if (!headers) return reply(std::unexpected(headers.error()));
    FetchRequest req;
    // The form returned by the check is what gets requested, not the page's own text.
    req.url = *checked;
    req.method = args.value("method", std::string("GET"));
    // "get" becomes "GET" before the list is searched. The unsigned char parameter is needed
    // because toupper is undefined for most negative values.
    std::ranges::transform(req.method, req.method.begin(),
                           [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    static constexpr std::array<std::string_view, 7> methods{"GET",    "POST", "PUT",    "PATCH",
                                                             "DELETE", "HEAD", "OPTIONS"};
    if (std::ranges::find(methods, req.method) == methods.end()) {
        return reply(std::unexpected("fetch refused: method " + req.method + " is not allowed"));
    }
    req.headers = std::move(*headers);
    if (args.contains("body") && args["body"].is_string()) req.body = args["body"].get<std::string>();
    fetcher.start(args["requestId"].get<std::string>(), std::move(req),
                  [reply](std::expected<FetchResponse, std::string> r) {
                      if (r) {
                          reply(response_to_json(*r));
                      } else {
                          reply(std::unexpected(r.error()));
                      }
                  });
}

Result fetch_abort(HttpFetcher& fetcher, const Json& args) {
    fetcher.abort(args["requestId"].get<std::string>());
    return Json(nullptr);
}

Result open_url(platform::Shell& shell, const Json& args) {
    const auto url = args["url"].get<std::string>();
    auto checked = url_policy::checked_open_url(url);
    if (!checked) return std::unexpected("open refused: " + url + " is not allowed");
    if (auto r = shell.open_in_browser(*checked); !r) return std::unexpected(r.error());
    return Json(nullptr);
}

Result notify(platform::Shell& shell, const Json& args) {
    shell.notify(args["title"].get<std::string>(), args.value("body", std::string()));
    return Json(nullptr);
}

Result set_always_on_top(platform::Shell& shell, const Json& args) {
    shell.set_always_on_top(args["enabled"].get<bool>());
    return Json(nullptr);
}

Result monitors(platform::Shell& shell) {
    Json list = Json::array();
    for (const auto& m : shell.monitors()) {
        Json j;
        j["name"] = m.name;
        j["x"] = m.x;
        j["y"] = m.y;
        j["width"] = m.width;
        j["height"] = m.height;
        j["scale_factor"] = m.scale_factor;
        j["primary"] = m.primary;
        list.push_back(std::move(j));
    }
    return list;
}

// The credential operations block on the system store, so they run on its worker.
std::optional<std::string> refused_credential(const Json& args, const Reply& reply) {
    auto name = args["name"].get<std::string>();
    if (known_credential(name)) return name;
    // The refusal is sent here, so a caller that gets nullopt only has to return and must not
    // reply again.
    reply(std::unexpected("credential refused: " + name + " is not a Vantor credential"));
    return std::nullopt;
}

void credential_get(const Services& s, const Json& args, const Reply& reply) {
    auto name = refused_credential(args, reply);
    if (!name) return;
    s.credential_worker->post([store = s.credentials, name = std::move(*name), reply](std::stop_token) {
        auto r = store->read(name);
        if (!r) return reply(std::unexpected(r.error()));
        // A name with nothing stored gives null, which the page can tell from a failed read
        // because that arrives as an error.
        reply(*r ? Json(**r) : Json(nullptr));
    });
}

void credential_set(const Services& s, const Json& args, const Reply& reply) {
    auto name = refused_credential(args, reply);
    if (!name) return;
    // The name, value and reply are copied into the task because args and reply belong to the
    // dispatch call, which may end first.
    s.credential_worker->post([store = s.credentials, name = std::move(*name), value = args["value"].get<std::string>(),
                               reply](std::stop_token) {
        auto r = store->store(name, value);
        reply(r ? Result(Json(nullptr)) : Result(std::unexpected(r.error())));
    });
}

void credential_delete(const Services& s, const Json& args, const Reply& reply) {
    auto name = refused_credential(args, reply);
    if (!name) return;
    s.credential_worker->post([store = s.credentials, name = std::move(*name), reply](std::stop_token) {
        auto r = store->remove(name);
        reply(r ? Result(Json(nullptr)) : Result(std::unexpected(r.error())));
    });
}

}  // namespace

// The fetcher and shell are captured by reference, so both must be set and outlive the handlers;
// the credential handlers hold their own copy of Services.
void register_host_facilities(bridge::Dispatcher& ops, Services s) {
    auto& fetcher = *s.fetcher;
    auto& shell = *s.shell;
    ops.add_async("fetch",
                  {{"url", ArgType::string},
                   {"requestId", ArgType::string},
                   {"method", ArgType::string, false},
                   {"body", ArgType::string, false}},
                  [&fetcher](const Json& args, const Reply& reply) { fetch(fetcher, args, reply); });
    ops.add_sync("fetch_abort", {{"requestId", ArgType::string}},
                 [&fetcher](const Json& args) { return fetch_abort(fetcher, args); });
    ops.add_sync("open_url", {{"url", ArgType::string}}, [&shell](const Json& args) { return open_url(shell, args); });
    ops.add_sync("notify", {{"title", ArgType::string}, {"body", ArgType::string, false}},
                 [&shell](const Json& args) { return notify(shell, args); });
    ops.add_sync("set_always_on_top", {{"enabled", ArgType::boolean}},
                 [&shell](const Json& args) { return set_always_on_top(shell, args); });
    ops.add_sync("monitors", {}, [&shell](const Json&) { return monitors(shell); });
    ops.add_async("credential_get", {{"name", ArgType::string}},
                  [s](const Json& args, const Reply& reply) { credential_get(s, args, reply); });
    ops.add_async("credential_set", {{"name", ArgType::string}, {"value", ArgType::string}},
                  [s](const Json& args, const Reply& reply) { credential_set(s, args, reply); });
    ops.add_async("credential_delete", {{"name", ArgType::string}},
                  [s](const Json& args, const Reply& reply) { credential_delete(s, args, reply); });
}

}  // namespace vantor::facilities
