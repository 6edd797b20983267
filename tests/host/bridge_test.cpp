/*
 * Exercises the bridge between a web page and the native host, from message text to reply text.
 * Requests are parsed and bounded first, then a dispatcher looks up the command by name, checks
 * its arguments and runs the handler, whose result or error comes back through a reply callback,
 * at once or later. The same dispatcher is then loaded with the real MultiViewer and radio
 * commands, driven by fake system hooks, so their JSON can be compared as exact text. Event
 * broadcasting and the script injected into the page are covered separately.
 */
#include "host/bridge.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
#include <thread>

#include "host/commands.hpp"

namespace {

using namespace vantor::bridge;

// Runs a command and keeps its answer if the reply arrives before dispatch returns; an empty
// optional means it has not replied yet. The callback writes to a local of this function, so a
// reply that comes after the return must never be triggered.
std::optional<Result> call(const Dispatcher& d, std::string_view name, const Json& args) {
    std::optional<Result> out;
    d.dispatch(name, args, [&](Result r) { out = std::move(r); });
    return out;
}

Dispatcher radio_like() {
    Dispatcher d;
    // The handler reads modelLabel without a check of its own because the dispatcher refuses the
    // call unless that key is present and holds a string.
    d.add_sync("radio_start", {{"modelLabel", ArgType::string}},
               [](const Json& args) -> Result { return Json(args["modelLabel"].get<std::string>()); });
    d.add_sync("radio_stop", {}, [](const Json&) -> Result { return std::unexpected("stopped badly"); });
    return d;
}

TEST(Dispatcher, ChecksArgumentsBeforeTheCommandRuns) {
    const struct {
        Json args;
        std::string error;
    } cases[] = {
        {Json::object(), "invalid args for command radio_start: missing required key modelLabel"},
        {nullptr, "invalid args for command radio_start: missing required key modelLabel"},
        {Json{{"modelLabel", nullptr}}, "invalid args for command radio_start: missing required key modelLabel"},
        {Json{{"modelLabel", 3}}, "invalid args for command radio_start: modelLabel must be a string"},
        {Json{{"modellabel", "tiny.en"}}, "invalid args for command radio_start: missing required key modelLabel"},
        {Json::array({"tiny.en"}), "invalid args for command radio_start: expected an object"},
    };
    // Counts handler runs. It has to stay 0, since each case below must be refused before the
    // handler is reached.
    int ran = 0;
    Dispatcher d;
    d.add_sync("radio_start", {{"modelLabel", ArgType::string}}, [&](const Json&) -> Result {
        ++ran;
        return Json(true);
    });
    for (const auto& c : cases) {
        auto r = call(d, "radio_start", c.args);
        ASSERT_TRUE(r.has_value());
        ASSERT_FALSE(r->has_value()) << c.args.dump();
        EXPECT_EQ(r->error(), c.error);
    }
    EXPECT_EQ(ran, 0);
}

TEST(Dispatcher, MatchesNamesExactly) {
    const auto d = radio_like();
    // Wrong case, a trailing space, a mere prefix, an unregistered name and the empty name all
    // count as unknown. The arguments are valid here, so the error can only come from the name.
    for (const char* name : {"RADIO_START", "radio_start ", "radio", "radio_download_model", ""}) {
        auto r = call(d, name, Json{{"modelLabel", "tiny.en"}});
        ASSERT_TRUE(r && !r->has_value()) << name;
        EXPECT_EQ(r->error(), "command " + std::string(name) + " not found");
    }
    // Keys that were not declared are let through, so an extra one does not make the call fail.
    auto ok = call(d, "radio_start", Json{{"modelLabel", "tiny.en"}, {"extra", 1}});
    ASSERT_TRUE(ok && ok->has_value());
    EXPECT_EQ(**ok, "tiny.en");
}

TEST(Dispatcher, HandlerErrorsAndExceptionsBecomePlainStrings) {
    Dispatcher d = radio_like();
    // An exception thrown by a handler must not leave dispatch; its what() text becomes the error,
    // just like a returned one.
    d.add_sync("boom", {}, [](const Json&) -> Result { throw std::runtime_error("kaput"); });
    EXPECT_EQ(call(d, "radio_stop", nullptr)->error(), "stopped badly");
    EXPECT_EQ(call(d, "boom", nullptr)->error(), "kaput");
}

TEST(Dispatcher, AsyncCommandsReturnAtOnceAndReplyLater) {
    Dispatcher d;
    // Declared outside the handler so that the thread outlives the dispatch call. The handler
    // gives the thread its own copy of reply, because the parameter is gone once the handler
    // returns.
    std::jthread worker;
    d.add_async("slow", {}, [&](const Json&, Reply reply) { worker = std::jthread([reply] { reply(Json("done")); }); });
    std::atomic<bool> replied{false};
    std::string value;
    d.dispatch("slow", nullptr, [&](const Result& r) {
        if (r) value = r->get<std::string>();
        replied = true;
    });
    // The join has to come before the checks: value is a plain string written on the worker
    // thread, and only joining makes reading it here free of a race.
    worker.join();
    EXPECT_TRUE(replied);
    EXPECT_EQ(value, "done");
}

TEST(Wire, ParsesRequestsAndRejectsMalformedOnes) {
    auto ok = parse_request(R"({"id":"a1","kind":"invoke","name":"mv_status","args":{}})");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->id, "a1");
    EXPECT_EQ(ok->kind, RequestKind::invoke);
    EXPECT_EQ(ok->name, "mv_status");
    // Leaving out args is allowed and yields null, which the dispatcher treats as an object
    // without keys.
    auto host = parse_request(R"({"id":"a2","kind":"host","name":"fetch"})");
    ASSERT_TRUE(host);
    EXPECT_EQ(host->kind, RequestKind::host);
    EXPECT_TRUE(host->args.is_null());
    // Malformed messages: answered by id when one can be read, else dropped.
    const struct {
        const char* text;
        // The id expected in the error, empty when none can be used. A numeric id counts as none,
        // while the last case is cut off inside args and must still give back "3".
        const char* id;
    } bad[] = {
        {"", ""},
        {"[]", ""},
        {"{", ""},
        {R"({"kind":"invoke","name":"x"})", ""},
        {R"({"id":1,"kind":"invoke","name":"x"})", ""},
        {R"({"id":"1","kind":"exec","name":"x"})", "1"},
        {R"({"id":"2","kind":"invoke"})", "2"},
        {R"({"id":"3","kind":"invoke","name":"x","args":{)", "3"},
    };
    for (const auto& b : bad) {
        auto r = parse_request(b.text);
        ASSERT_FALSE(r) << b.text;
        EXPECT_EQ(r.error().id, b.id) << b.text;
        EXPECT_FALSE(r.error().error.empty());
    }
}

// A request whose arguments nest `depth` levels (the arguments object is level 1).
std::string nested_request(int depth) {
    // Objects and arrays in turn, the arguments object outermost.
    std::string open;
    // Closers are collected in opening order and reversed later, because the innermost level
    // closes first. For depth 3 the loop opens {"v":[ and collects }], the core is {}, and the
    // reversed closers ]} complete {"v":[{}]}. Depth 1 skips the loop and gives just {}.
    std::string close;
    for (int level = 1; level < depth; ++level) {
        open += level % 2 ? R"({"v":)" : "[";
        close += level % 2 ? '}' : ']';
    }
    std::ranges::reverse(close);
    return R"({"id":"deep","kind":"invoke","name":"mv_status","args":)" + open + (depth % 2 ? "{}" : "[]") + close +
           "}";
}

TEST(Wire, ArgumentsNestAtMost64Levels) {
    // The limit is inclusive: 64 levels still parse and 65 do not. The huge depth must end in the
    // same error as 65, with the id and command name still read.
    for (int depth : {1, 63, 64}) {
        auto r = parse_request(nested_request(depth));
        ASSERT_TRUE(r) << depth << ": " << r.error().error;
        EXPECT_TRUE(r->args.is_object());
    }
    for (int depth : {65, 100000}) {
        auto r = parse_request(nested_request(depth));
        ASSERT_FALSE(r) << depth;
        EXPECT_EQ(r.error().id, "deep");
        EXPECT_EQ(r.error().error, "invalid args for command mv_status: nested deeper than 64 levels");
    }
    // Unbalanced: deep and never closed.
    auto open = parse_request(R"({"id":"o","kind":"host","name":"notify","args":)" + std::string(200000, '['));
    // This text is also broken JSON, yet the nesting error must win, which means the depth is
    // noticed before the missing brackets are.
    ASSERT_FALSE(open);
    EXPECT_EQ(open.error().error, "invalid args for command notify: nested deeper than 64 levels");
}

TEST(Wire, MessagesLargerThan16MiBAreAnsweredWithAnError) {
    const std::string head = R"({"id":"big","kind":"host","name":"notify","args":{"title":")";
    const std::string tail = "\"}}";
    // Pads the title so that the whole message is exactly total bytes long. The total must be at
    // least the length of head and tail together, or the unsigned subtraction wraps around.
    const auto message = [&](std::size_t total) {
        return head + std::string(total - head.size() - tail.size(), 'x') + tail;
    };
    // A message of exactly the limit is accepted with its title uncut; one byte more is refused.
    // The refusal still carries the id and the command name, so the page can match it to its
    // request.
    auto at_limit = parse_request(message(max_message_bytes));
    ASSERT_TRUE(at_limit) << at_limit.error().error;
    EXPECT_EQ(at_limit->args["title"].get<std::string>().size(), max_message_bytes - head.size() - tail.size());

    auto over = parse_request(message(max_message_bytes + 1));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().id, "big");
    EXPECT_EQ(over.error().error, "invalid args for command notify: the message is larger than 16 MiB");
}

TEST(Wire, TextThatIsNotUnicodeIsAnArgumentErrorForEveryCommand) {
    // Every command and host operation, with the bad text in each of its
    // arguments: lone surrogates as JSON escapes, and as the bytes a careless
    // encoder would produce.
    const struct {
        const char* kind;
        const char* name;
        const char* arg;
    } args[] = {
        {"invoke", "radio_start", "modelLabel"},
        {"invoke", "radio_download_model", "modelLabel"},
        {"invoke", "mv_status", "unexpected"},
        {"invoke", "mv_launch", "unexpected"},
        {"invoke", "mv_installed", "unexpected"},
        {"host", "fetch", "url"},
        {"host", "fetch", "requestId"},
        {"host", "fetch", "method"},
        {"host", "fetch", "body"},
        {"host", "fetch_abort", "requestId"},
        {"host", "open_url", "url"},
        {"host", "notify", "title"},
        {"host", "notify", "body"},
        {"host", "credential_get", "name"},
        {"host", "credential_set", "name"},
        {"host", "credential_set", "value"},
        {"host", "credential_delete", "name"},
        {"host", "set_always_on_top", "enabled"},
        {"host", "monitors", "unexpected"},
    };
    // These are complete JSON string literals, quotes included. In turn: a lone high surrogate, a
    // lone low one after a letter, a high one followed by an ordinary escape, another lone high
    // one, the raw bytes ED A0 80 that would encode U+D800, and FF, which never occurs in UTF-8.
    const char* bad_texts[] = {R"("\ud800")", R"("a\udfffb")",    R"("\ud83d\u0041")",
                               R"("\ud83d")", "\"\xed\xa0\x80\"", "\"\xff\""};
    for (const auto& a : args) {
        for (const char* text : bad_texts) {
            const std::string id = std::string(a.name) + "/" + a.arg;
            // The text is pasted in unquoted because it brings its own quotes. Only the argument
            // value is bad, so the id and name stay readable and must come back in the error.
            const std::string message = std::string(R"({"id":")") + id + R"(","kind":")" + a.kind + R"(","name":")" +
                                        a.name + R"(","args":{")" + a.arg + R"(":)" + text + "}}";
            auto r = parse_request(message);
            ASSERT_FALSE(r) << message;
            EXPECT_EQ(r.error().id, id);
            EXPECT_EQ(r.error().error,
                      std::string("invalid args for command ") + a.name + ": text is not valid Unicode")
                << message;
        }
    }
    // In a key, and deep inside a value.
    for (const char* message : {R"({"id":"k","kind":"host","name":"notify","args":{"\udc00":"x"}})",
                                R"({"id":"k","kind":"host","name":"notify","args":{"title":[{"a":"\ud800"}]}})"}) {
        auto r = parse_request(message);
        ASSERT_FALSE(r) << message;
        EXPECT_EQ(r.error().error, "invalid args for command notify: text is not valid Unicode");
    }
    // A proper pair is text like any other.
    auto flag = parse_request(R"({"id":"f","kind":"host","name":"notify","args":{"title":"\ud83c\udfc1"}})");
    // The pair D83C DFC1 combines to U+1F3C1, which is F0 9F 8F 81 in UTF-8, so the parsed title
    // holds the character itself and not its escapes.
    ASSERT_TRUE(flag);
    EXPECT_EQ(flag->args["title"], "\xf0\x9f\x8f\x81");
}

TEST(Wire, RepliesAndEventsKeepTheirShape) {
    // Compared as exact text, so the member order counts too: id, then ok, then value or error.
    EXPECT_EQ(encode_reply("7", Json{{"kind", "started"}, {"path", "/x"}}),
              R"({"id":"7","ok":true,"value":{"kind":"started","path":"/x"}})");
    EXPECT_EQ(encode_reply("8", std::unexpected(std::string("unknown model: huge"))),
              R"({"id":"8","ok":false,"error":"unknown model: huge"})");
    // Invalid UTF-8 in system text must not break the reply.
    EXPECT_EQ(encode_reply("9", std::unexpected(std::string("bad \xff byte"))),
              "{\"id\":\"9\",\"ok\":false,\"error\":\"bad \xEF\xBF\xBD byte\"}");
    EXPECT_EQ(encode_event("radio:status", Json{{"running", false}}),
              R"({"event":"radio:status","payload":{"running":false}})");
}

TEST(EventHub, BroadcastsFromAnyThreadToEverySinkUntilUnsubscribed) {
    EventHub hub;
    // Atomic because a sink runs on whichever thread emits, and two threads emit at the same time
    // below.
    std::atomic<int> a{0};
    std::atomic<int> b{0};
    const int ta = hub.subscribe([&](std::string_view e, const Json&) {
        if (e == "radio:transcript") ++a;
    });
    hub.subscribe([&](std::string_view, const Json&) { ++b; });
    // A sink that throws must not disturb the emitter: an exception leaving either thread below
    // would end the whole program.
    hub.subscribe([](std::string_view, const Json&) { throw std::runtime_error("listener broke"); });
    {
        // Both threads are joined when this scope closes, so their two events are delivered before
        // the first sink is removed. That sink therefore ends at 2, while the second also gets the
        // last event and ends at 3.
        std::jthread t1([&] { hub.emit("radio:transcript", Json::object()); });
        std::jthread t2([&] { hub.emit("radio:transcript", Json::object()); });
    }
    hub.unsubscribe(ta);
    hub.emit("radio:transcript", Json::object());
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 3);
}

TEST(BridgeScript, DefinesTheMarkerAndUsesTheGivenChannel) {
    const auto s = bridge_script("(text) => native.post(text)", "__receive");
    // The channel and receiver must land in the script text, and neither placeholder may survive,
    // since a leftover one would reach the page as broken script.
    EXPECT_NE(s.find("__VANTOR_HOST__"), std::string::npos);
    EXPECT_NE(s.find("const post = (text) => native.post(text);"), std::string::npos);
    EXPECT_NE(s.find("'__receive'"), std::string::npos);
    EXPECT_EQ(s.find("@POST@"), std::string::npos);
    EXPECT_EQ(s.find("@RECEIVER@"), std::string::npos);
}

// The MultiViewer commands as the page sees them: names, no arguments, JSON shapes.
vantor::mv::Seams seams_with(bool running, std::optional<std::string> exe, std::optional<std::string> spawn_error) {
    // Builds fake system hooks so that detection depends on the three arguments alone and starts
    // no real process. The lambdas capture by value because they are called after this function
    // has returned.
    vantor::mv::Seams s;
    s.run_capture = [](const std::string&, const std::vector<std::string>&) { return std::optional<std::string>{}; };
    s.process_names = [running] {
        return running ? std::vector<std::string>{"bash", "multiviewer"} : std::vector<std::string>{"bash"};
    };
    s.get_env = [exe](const std::string& name) -> std::optional<std::string> {
        if (name == "VANTOR_MV_EXE") return exe;
        return std::nullopt;
    };
    // Only the configured path counts as a file. Without one, every path is reported as absent,
    // which leads to the not-installed answers.
    s.is_regular_file = [exe](const std::filesystem::path& p) { return exe && p == *exe; };
    s.spawn_detached = [spawn_error](const std::filesystem::path&) { return spawn_error; };
    return s;
}

TEST(MvCommands, AnswerStatusRecordsInMemberOrder) {
    using vantor::mv::Detector;
    using vantor::mv::Flavour;
    // A running process wins over a known path. When it is not running, mv_status answers
    // "started" with the path even though nothing was launched, so the last case differs between
    // the two commands: only mv_launch tries to spawn and can report spawn-failed.
    const struct {
        bool running;
        std::optional<std::string> exe;
        std::optional<std::string> spawn_error;
        std::string status;
        std::string launch;
        bool installed;
    } cases[] = {
        {true, "/opt/mv", std::nullopt, R"({"kind":"already-running"})", R"({"kind":"already-running"})", true},
        {false, "/opt/mv", std::nullopt, R"({"kind":"started","path":"/opt/mv"})",
         R"({"kind":"started","path":"/opt/mv"})", true},
        {false, std::nullopt, std::nullopt, R"({"kind":"not-installed"})", R"({"kind":"not-installed"})", false},
        {false, "/opt/mv", "Permission denied", R"({"kind":"started","path":"/opt/mv"})",
         R"({"kind":"spawn-failed","path":"/opt/mv","error":"Permission denied"})", true},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh dispatcher, since the hooks are fixed when the commands are
        // registered.
        Dispatcher d;
        vantor::commands::register_mv_commands(d,
                                               Detector(seams_with(c.running, c.exe, c.spawn_error), Flavour::linux));
        EXPECT_EQ((*call(d, "mv_status", nullptr))->dump(), c.status);
        EXPECT_EQ((*call(d, "mv_launch", Json::object()))->dump(), c.launch);
        EXPECT_EQ((*call(d, "mv_installed", nullptr))->dump(), c.installed ? "true" : "false");
    }
}

TEST(MvCommands, RadioCommandsAreUnknownUntilRegistered) {
    Dispatcher d;
    vantor::commands::register_mv_commands(
        d, vantor::mv::Detector(seams_with(false, std::nullopt, std::nullopt), vantor::mv::Flavour::linux));
    // Registering one group of commands must not bring in another, so a radio name gets the
    // ordinary unknown-command error.
    EXPECT_EQ(call(d, "radio_status", nullptr)->error(), "command radio_status not found");
}

TEST(RadioCommands, ABuildWithoutTheRadioSaysSoForEachCommand) {
    Dispatcher d;
    vantor::commands::register_radio_unavailable(d);
    for (const auto& [name, args] : {std::pair<std::string_view, Json>{"radio_status", nullptr},
                                     {"radio_start", Json{{"modelLabel", "tiny.en"}}},
                                     {"radio_stop", nullptr},
                                     {"radio_download_model", Json{{"modelLabel", "tiny.en"}}}}) {
        const auto r = call(d, name, args);
        ASSERT_TRUE(r.has_value()) << name;
        EXPECT_EQ(r->error(), "radio is not available in this build") << name;
    }
    // Arguments are still checked first, as for every command.
    EXPECT_EQ(call(d, "radio_start", Json::object())->error(),
              "invalid args for command radio_start: missing required key modelLabel");
}

#if VANTOR_WITH_RADIO
TEST(RadioCommands, RegisteredWithTheirArgumentsAndRunningDownloadsAsTasks) {
    // A folder that should not exist, so no model counts as installed and radio_start stops at
    // that point.
    const std::filesystem::path data = "/nonexistent/vantor-commands-test";
    vantor::radio::RadioState radio({.data_dir = [data] { return std::optional(data); },
                                     .audio = nullptr,
                                     .emit = [](std::string_view, const Json&) {}});
    vantor::radio::model::Downloader downloads([data] { return std::optional(data); },
                                               {.base_url = "https://models.invalid/repo"},
                                               [](std::string_view, const Json&) {});
    // Collects the tasks that registration would otherwise have run elsewhere. Nothing in it runs
    // until the test calls it, which makes the moment of the reply controllable.
    std::vector<std::function<void(std::stop_token)>> tasks;
    Dispatcher d;
    vantor::commands::register_radio_commands(d, radio, downloads,
                                              [&tasks](auto task) { tasks.push_back(std::move(task)); });

    const auto status = call(d, "radio_status", nullptr);
    ASSERT_TRUE(status && *status);
    EXPECT_TRUE((*status)->dump().starts_with(R"({"running":false,"active_model":null,"installed_models":[)"));
    // Labels are matched with their case, so BASE.EN is unknown, while tiny.en is recognised and
    // fails only because its model is absent.
    EXPECT_EQ(call(d, "radio_start", Json{{"modelLabel", "BASE.EN"}})->error(), "unknown model: BASE.EN");
    EXPECT_EQ(call(d, "radio_start", Json{{"modelLabel", "tiny.en"}})->error(),
              "whisper model tiny.en not installed (download first)");
    EXPECT_FALSE(call(d, "radio_start", Json::object())->has_value());  // the host refuses before the command
    // Stopping a radio that was never started is not an error; it answers with a status that says
    // it is not running.
    EXPECT_EQ((*call(d, "radio_stop", nullptr))->at("running"), false);

    // The download answers only when its task has run, away from the dispatch call.
    EXPECT_FALSE(call(d, "radio_download_model", Json{{"modelLabel", "small.en"}}).has_value());
    ASSERT_EQ(tasks.size(), 1U);
    std::optional<Result> answer;
    // Dispatched directly and not through call(), so that answer is still alive when the task runs
    // below.
    d.dispatch("radio_download_model", Json{{"modelLabel", "tiny"}}, [&](Result r) { answer = std::move(r); });
    ASSERT_EQ(tasks.size(), 2U);
    // A default stop token can never signal a stop, so the task runs to its end on this thread.
    // The label is refused only here, inside the task, and not during dispatch.
    tasks[1](std::stop_token{});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->error(), "unknown model: tiny");
}
#endif

}  // namespace
