/*
 * Turns the page's JSON messages into checked requests, runs the handler registered for a name,
 * and encodes what goes back. parse_request scans the text first, then parses it into a Request or
 * gives a Rejection with whatever id it could read. Dispatcher::dispatch looks the name up, has
 * check_args test the arguments and calls the handler, whose Result encode_reply can turn into
 * text. EventHub serves the other direction, calling its sinks outside its mutex. bridge_script is
 * the page's half and relies on the field names the encoders write.
 */
#include "host/bridge.hpp"

#include <iostream>
#include <optional>

namespace vantor::bridge {

namespace {

std::string_view type_name(ArgType t) {
    switch (t) {
        case ArgType::string: return "a string";
        case ArgType::boolean: return "a boolean";
        case ArgType::number: return "a number";
        case ArgType::object: return "an object";
    }
    return "a value";
}

// A number may be whole, negative or fractional here: 7, -1 and 2.5 all pass. A handler that needs
// a narrower kind has to test for it itself, as voice_stop does for its session.
bool has_type(const Json& v, ArgType t) {
    switch (t) {
        case ArgType::string: return v.is_string();
        case ArgType::boolean: return v.is_boolean();
        case ArgType::number: return v.is_number();
        case ArgType::object: return v.is_object();
    }
    return false;
}

}  // namespace

// Goes through the specs in order and reports the first one that fails. Keys that no spec declares
// are not looked at, so a handler that reads one must check it itself.
std::expected<void, std::string> check_args(std::string_view command, const std::vector<ArgSpec>& specs,
                                            const Json& args) {
    if (!args.is_null() && !args.is_object()) {
        return std::unexpected("invalid args for command " + std::string(command) + ": expected an object");
    }
    for (const auto& spec : specs) {
        // An explicit null counts as absent: {"session": null} satisfies an optional session and
        // fails a required one. The tests run in this order because at() throws for a key that is
        // not there.
        const bool present = args.is_object() && args.contains(spec.name) && !args.at(spec.name).is_null();
        if (!present) {
            if (spec.required) {
                return std::unexpected("invalid args for command " + std::string(command) + ": missing required key " +
                                       spec.name);
            }
            continue;
        }
        if (!has_type(args.at(spec.name), spec.type)) {
            return std::unexpected("invalid args for command " + std::string(command) + ": " + spec.name + " must be " +
                                   std::string(type_name(spec.type)));
        }
    }
    return {};
}

void Dispatcher::add_sync(std::string name, std::vector<ArgSpec> args, SyncHandler handler) {
    // The empty slot matters: dispatch tells the two kinds of command apart by whether sync is
    // set. Registering a name again replaces the earlier command.
    m_commands[std::move(name)] = Command{std::move(args), std::move(handler), nullptr};
}

void Dispatcher::add_async(std::string name, std::vector<ArgSpec> args, AsyncHandler handler) {
    m_commands[std::move(name)] = Command{std::move(args), nullptr, std::move(handler)};
}

void Dispatcher::dispatch(std::string_view name, const Json& args, const Reply& reply) const {
    auto it = m_commands.find(name);
    if (it == m_commands.end()) {
        reply(std::unexpected("command " + std::string(name) + " not found"));
        return;
    }
    const Command& cmd = it->second;
    // Handlers run only after this check, which is why they can read required keys without testing
    // them first.
    if (auto ok = check_args(name, cmd.args, args); !ok) {
        reply(std::unexpected(ok.error()));
        return;
    }
    // Null becomes an empty object, so handlers can look keys up without a null test. In both
    // cases the conditional makes a temporary that lives until dispatch returns, so an
    // asynchronous handler must copy what it needs later.
    const Json& safe_args = args.is_null() ? Json::object() : args;
    if (cmd.sync) {
        Result r;
        // A handler that throws must not take the host down or leave the page waiting.
        try {
            r = cmd.sync(safe_args);
        } catch (const std::exception& e) {
            r = std::unexpected(std::string(e.what()));
        }
        // Outside the try block, so an exception thrown by reply itself is not turned into a
        // second reply.
        reply(std::move(r));
    } else {
        try {
            // Only what is thrown before the handler returns is caught here. Work it has passed to
            // another thread must report its own failure through reply.
            cmd.async(safe_args, reply);
        } catch (const std::exception& e) {
            reply(std::unexpected(std::string(e.what())));
        }
    }
}

namespace {

// Reads a message without building it: the envelope's id, kind and name, how
// deep it nests, and why it does not parse. It keeps no state per level, so any
// depth is safe here; it stops at the first level past the limit.
class EnvelopeScan final : public nlohmann::json_sax<Json> {
public:
    explicit EnvelopeScan(bool stop_at_envelope) : m_stop_at_envelope(stop_at_envelope) {}

    std::optional<std::string> id, kind, name;
    bool too_deep = false;
    bool malformed = false;
    // Set only together with malformed, so parse_request has to test it first to give the more
    // exact reason.
    bool bad_text = false;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool string(string_t& value) override {
        // Only depth 1 is the envelope; a "name" inside the arguments sits at depth 2 or deeper
        // and must not overwrite the command's name.
        if (m_depth == 1) {
            if (m_key == "id") id = value;
            if (m_key == "kind") kind = value;
            if (m_key == "name") name = value;
        }
        // Returning false ends the parse. That is wanted only for an oversized message; any other
        // has to be read on for its depth and syntax to be judged.
        return !(m_stop_at_envelope && id && kind && name);
    }
    bool key(string_t& value) override {
        if (m_depth == 1) m_key = value;
        return true;
    }
    bool start_object(std::size_t) override { return enter(); }
    bool start_array(std::size_t) override { return enter(); }
    bool end_object() override { return leave(); }
    bool end_array() override { return leave(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        malformed = true;
        // Lone UTF-16 surrogates (escaped or not) and broken UTF-8: the JSON is
        // fine, the text in it is not.
        const std::string_view what = e.what();
        bad_text = what.find("surrogate") != std::string_view::npos || what.find("UTF-8") != std::string_view::npos;
        return false;
    }

private:
    bool enter() {
        // The envelope is level 1, so the arguments start at level 2.
        if (++m_depth > max_args_depth + 1) {
            too_deep = true;
            return false;
        }
        return true;
    }
    bool leave() {
        --m_depth;
        return true;
    }

    bool m_stop_at_envelope;
    int m_depth = 0;
    std::string m_key;
};

std::string args_error(const std::optional<std::string>& name, std::string_view why) {
    if (!name) return "invalid bridge message: " + std::string(why);
    return "invalid args for command " + *name + ": " + std::string(why);
}

}  // namespace

// Works in two passes. The scan picks up the id and finds depth and text problems without building
// a tree; only a message that passes it is parsed in full, so one nested too deeply never becomes
// nested Json values. The order of the checks decides which reason the page sees.
std::expected<Request, Rejection> parse_request(std::string_view text) {
    const bool too_large = text.size() > max_message_bytes;
    // A message too large to take is read only as far as its name.
    EnvelopeScan scan(too_large);
    Json::sax_parse(text, &scan);
    const std::string id = scan.id.value_or("");
    if (too_large) {
        return std::unexpected(Rejection{id, args_error(scan.name, "the message is larger than 16 MiB")});
    }
    // Stopping at the depth limit raises no parse_error, so malformed is still false here and this
    // flag is the only sign.
    if (scan.too_deep) {
        return std::unexpected(
            Rejection{id, args_error(scan.name, "nested deeper than " + std::to_string(max_args_depth) + " levels")});
    }
    if (scan.bad_text) return std::unexpected(Rejection{id, args_error(scan.name, "text is not valid Unicode")});
    if (scan.malformed) return std::unexpected(Rejection{id, "invalid bridge message: not valid JSON"});

    Json j = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    // A bare array, string or number is valid JSON and passes the scan, so it is turned away here.
    if (j.is_discarded() || !j.is_object())
        return std::unexpected(Rejection{{}, "bridge message is not a JSON object"});
    if (!j.contains("id") || !j["id"].is_string()) return std::unexpected(Rejection{{}, "bridge message has no id"});
    if (!j.contains("name") || !j["name"].is_string()) {
        return std::unexpected(Rejection{id, "invalid bridge message: no name"});
    }
    if (!j.contains("kind") || !j["kind"].is_string()) {
        return std::unexpected(Rejection{id, "invalid bridge message: no kind"});
    }
    Request r;
    r.id = j["id"].get<std::string>();
    r.name = j["name"].get<std::string>();
    const auto kind = j["kind"].get<std::string>();
    if (kind == "invoke") {
        r.kind = RequestKind::invoke;
    } else if (kind == "host") {
        r.kind = RequestKind::host;
    } else {
        return std::unexpected(Rejection{id, "invalid bridge message: unknown kind " + kind});
    }
    // Without args the field stays null, which check_args and dispatch accept as no arguments.
    if (auto it = j.find("args"); it != j.end()) r.args = std::move(*it);
    return r;
}

// A success looks like {"id":"a","ok":true,"value":null}; a failure carries "error" in place of
// "value".
std::string encode_reply(const std::string& id, const Result& result) {
    Json j;
    j["id"] = id;
    j["ok"] = result.has_value();
    if (result) {
        j["value"] = *result;
    } else {
        j["error"] = result.error();
    }
    // Replace invalid UTF-8 rather than throw: error texts may carry system text.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string encode_event(std::string_view event, const Json& payload) {
    Json j;
    j["event"] = std::string(event);
    j["payload"] = payload;
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

int EventHub::subscribe(Sink sink) {
    std::lock_guard lock(m_mutex);
    const int token = m_next++;
    m_sinks.emplace(token, std::move(sink));
    return token;
}

// An unknown token does nothing. An emit that copied the sinks before this call may still run the
// removed one, so what it captures must outlive such a call.
void EventHub::unsubscribe(int token) {
    std::lock_guard lock(m_mutex);
    m_sinks.erase(token);
}

// Sinks are called on copies with the mutex released, so a sink may subscribe, unsubscribe or emit
// without a deadlock. Two threads emitting at once can run the same sink at the same time.
void EventHub::emit(std::string_view event, const Json& payload) const {
    std::vector<Sink> sinks;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [_, s] : m_sinks) sinks.push_back(s);
    }
    // The sender never fails for a sink that does; the failure is only reported.
    for (const auto& s : sinks) {
        try {
            s(event, payload);
        } catch (const std::exception& e) {
            std::cerr << "[vantor] delivering " << event << " failed: " << e.what() << "\n";
        }
    }
}

// In the script, send stores a promise under an id made of the time and a counter; receive removes
// and settles it when its reply arrives, so a second reply for that id is ignored. Each listen
// call wraps its handler, so a function registered twice has two entries that are removed
// separately. A second run in the same page ends at the first line. receiver_name lands inside a
// single-quoted string and must be fit for that.
std::string bridge_script(std::string_view post_expression, std::string_view receiver_name) {
    // Kept as plain ES2020 so it runs before any bundle, in the top frame of our pages.
    std::string script = R"JS((() => {
  if (window.__VANTOR_HOST__) return;
  const post = @POST@;
  const pending = new Map();
  const listeners = new Map();
  let next = 0;
  const send = (kind, name, args) => new Promise((resolve, reject) => {
    const id = `${Date.now().toString(36)}-${(next++).toString(36)}`;
    pending.set(id, { resolve, reject });
    try {
      post(JSON.stringify({ id, kind, name: String(name), args: args === undefined ? {} : args }));
    } catch (e) {
      pending.delete(id);
      reject(String(e && e.message ? e.message : e));
    }
  });
  const receive = (message) => {
    if (message && typeof message.event === 'string') {
      const set = listeners.get(message.event);
      if (!set) return;
      for (const handler of Array.from(set)) {
        try { handler(message.payload); } catch (e) { console.error(e); }
      }
      return;
    }
    const entry = message && pending.get(message.id);
    if (!entry) return;
    pending.delete(message.id);
    if (message.ok) entry.resolve(message.value); else entry.reject(message.error);
  };
  Object.defineProperty(window, '@RECEIVER@', { value: receive, writable: false, configurable: false });
  const host = Object.freeze({
    invoke: (cmd, args) => send('invoke', cmd, args),
    host: (op, args) => send('host', op, args),
    listen: (event, handler) => {
      const key = String(event);
      if (!listeners.has(key)) listeners.set(key, new Set());
      const wrapped = (payload) => handler(payload);
      listeners.get(key).add(wrapped);
      return () => { const set = listeners.get(key); if (set) set.delete(wrapped); };
    },
  });
  Object.defineProperty(window, '__VANTOR_HOST__', { value: host, writable: false, configurable: false });

  // Plain web notifications of the interface become system notifications.
  class HostNotification extends EventTarget {
    constructor(title, options) {
      super();
      this.title = String(title);
      this.body = options && options.body ? String(options.body) : '';
      this.onclick = null; this.onshow = null; this.onerror = null; this.onclose = null;
      host.host('notify', { title: this.title, body: this.body }).then(
        () => { const ev = new Event('show'); this.dispatchEvent(ev); if (this.onshow) this.onshow(ev); },
        () => { const ev = new Event('error'); this.dispatchEvent(ev); if (this.onerror) this.onerror(ev); });
    }
    close() {}
    static get permission() { return 'granted'; }
    static requestPermission(callback) {
      if (typeof callback === 'function') callback('granted');
      return Promise.resolve('granted');
    }
  }
  Object.defineProperty(window, 'Notification', { value: HostNotification, writable: true, configurable: true });
})();
)JS";
    // The search resumes after the inserted text, so a replacement that contains its own token
    // cannot loop for ever.
    const auto replace = [&script](std::string_view token, std::string_view with) {
        for (auto pos = script.find(token); pos != std::string::npos; pos = script.find(token, pos + with.size())) {
            script.replace(pos, token.size(), with);
        }
    };
    replace("@POST@", post_expression);
    replace("@RECEIVER@", receiver_name);
    return script;
}

}  // namespace vantor::bridge
