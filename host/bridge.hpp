// The command and event bridge between the page and native code.
//
// The page sends one JSON message per request: {"id", "kind", "name", "args"};
// kind "invoke" reaches the application's commands, kind "host" the host's
// facilities. Each request is answered with {"id", "ok", "value"|"error"}; errors
// are plain strings. Events are broadcast as {"event", "payload"}.
//
// Threads: Dispatcher::add_* before the window opens, on the GUI thread;
// Dispatcher::dispatch on the GUI thread (synchronous handlers run inside it,
// asynchronous ones reply later from a worker thread: the caller's Reply must be
// safe to call from any thread). EventHub::emit from any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vantor::bridge {

// Ordered, so results keep the member order they were built in.
using Json = nlohmann::ordered_json;
using Result = std::expected<Json, std::string>;
using Reply = std::function<void(Result)>;

enum class ArgType { string, boolean, number, object };

struct ArgSpec {
    std::string name;
    ArgType type;
    bool required = true;
};

class Dispatcher {
public:
    using SyncHandler = std::function<Result(const Json& args)>;
    using AsyncHandler = std::function<void(const Json& args, Reply reply)>;

    void add_sync(std::string name, std::vector<ArgSpec> args, SyncHandler handler);
    void add_async(std::string name, std::vector<ArgSpec> args, AsyncHandler handler);

    // Matches the name exactly and checks the arguments before the handler runs;
    // an unknown name or a bad argument is answered at once with an error.
    void dispatch(std::string_view name, const Json& args, const Reply& reply) const;

private:
    struct Command {
        std::vector<ArgSpec> args;
        SyncHandler sync;
        AsyncHandler async;
    };
    std::map<std::string, Command, std::less<>> m_commands;
};

// Checks `args` (must be an object or null) against the declared arguments; the
// error text names the command and the argument.
std::expected<void, std::string> check_args(std::string_view command, const std::vector<ArgSpec>& specs,
                                            const Json& args);

enum class RequestKind { invoke, host };

struct Request {
    std::string id;
    RequestKind kind;
    std::string name;
    Json args;
};

// Limits on what the page may send: enough for any real request, small enough
// that a hostile message cannot exhaust the stack or memory while it is read.
inline constexpr std::size_t max_message_bytes = std::size_t{16} * 1024 * 1024;
// Levels of nesting allowed in a request's arguments (the arguments object
// itself is level 1).
inline constexpr int max_args_depth = 64;

// A message that cannot become a request. `id` is the request's id when it
// could still be read, so the page's call can be answered with `error`; empty
// when the message is not a request at all.
struct Rejection {
    std::string id;
    std::string error;
};

std::expected<Request, Rejection> parse_request(std::string_view text);
std::string encode_reply(const std::string& id, const Result& result);
std::string encode_event(std::string_view event, const Json& payload);

// Broadcasts events to every sink (the web view, native listeners).
class EventHub {
public:
    using Sink = std::function<void(std::string_view event, const Json& payload)>;
    int subscribe(Sink sink);
    void unsubscribe(int token);
    void emit(std::string_view event, const Json& payload) const;

private:
    mutable std::mutex m_mutex;
    std::map<int, Sink> m_sinks;
    int m_next = 1;
};

// The script injected into every page before its own scripts run: the marker
// object `window.__VANTOR_HOST__` with invoke / host / listen, and the
// Notification forwarder. `post_expression` is a JS expression, evaluated once
// before any page script runs, that gives a function sending one string to
// native code; `receiver` is the global name native code calls with replies and
// events.
std::string bridge_script(std::string_view post_expression, std::string_view receiver_name);

}  // namespace vantor::bridge
