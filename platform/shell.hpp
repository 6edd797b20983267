// The desktop window shell: one window with the embedded web view, the app
// scheme, single-instance hand-over and the desktop facilities behind the page's
// host operations. The Linux backend is GTK 3 + WebKitGTK 4.1.
//
// A backend implements primitives only. It reports what the page does (a
// navigation, a message with the address of the page and frame it came from, a
// request on the app scheme) and applies what the start-up description's
// callbacks decide; the rules themselves live in the portable core.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantor::platform {

struct Monitor {
    std::string name;
    int x = 0;  // physical pixels
    int y = 0;
    int width = 0;
    int height = 0;
    double scale_factor = 1.0;
    bool primary = false;
};

struct ServedFile {
    std::string body;
    std::string mime;
    // Extra response headers (the security policy of a page, say).
    std::vector<std::pair<std::string, std::string>> headers;
};

// A navigation the web view is about to make.
struct Navigation {
    std::string url;
    // It would open a new window (a link with a target, window.open).
    bool new_window = false;
    // The user asked for it (a click, a key press), not a script on its own.
    bool user_gesture = false;
};

enum class NavigationVerdict { allow, deny, open_in_browser };

struct NavigationDecision {
    NavigationVerdict verdict = NavigationVerdict::deny;
    // For open_in_browser: the address to hand to the system's browser.
    std::string url;
};

// One message from a page to native code and where it came from, as far as the
// backend can tell. An address the backend cannot establish is left empty.
struct PageMessage {
    std::string text;
    // The address of the top-level document of the web view.
    std::string page_url;
    // The address of the frame that sent the message.
    std::string frame_url;
    bool main_frame = false;
};

struct WindowSpec {
    std::string title;
    int width = 0;  // initial inner size, logical pixels
    int height = 0;
    int min_width = 0;
    int min_height = 0;
};

// What the shell offers once it runs. GUI thread only, except post_to_ui and
// send_to_page, which any thread may call.
class Shell {
public:
    virtual ~Shell() = default;
    virtual void post_to_ui(std::function<void()> fn) = 0;
    // Delivers one message (a JSON text) to the page's bridge receiver.
    virtual void send_to_page(std::string json_text) = 0;
    virtual std::expected<void, std::string> open_in_browser(const std::string& url) = 0;
    virtual void notify(const std::string& title, const std::string& body) = 0;
    virtual void set_always_on_top(bool enabled) = 0;
    virtual std::vector<Monitor> monitors() = 0;
    // Runs a script in the page and answers its result as JSON text (tests and
    // diagnostics); the callback runs on the GUI thread.
    virtual void run_script(const std::string& script,
                            std::function<void(std::expected<std::string, std::string>)> done) = 0;
    // Closes the window, which ends the event loop.
    virtual void close() = 0;
};

// The start-up description: everything the shell needs to know about the
// application, handed in by the portable core.
struct AppSpec {
    // Names the single-instance guard.
    std::string app_id;
    // The scheme the embedded files are served on.
    std::string scheme;
    // The first page to load.
    std::string start_url;
    // Where the web view keeps its storage; nothing keeps it in memory only.
    std::optional<std::filesystem::path> data_dir;
    WindowSpec window;
    // Whether to guard a single instance (tests run several hosts side by side).
    bool single_instance = true;
    // Copies the page's console to standard output (tests read it).
    bool echo_console = false;

    // Answers the file for a request URL on the scheme; nothing means not found.
    // Any thread.
    std::function<std::optional<ServedFile>(std::string_view url)> serve;
    // The bridge script injected into the top frame of every page, given an
    // expression for a function that sends a string to native code.
    std::function<std::string(std::string_view post_expression, std::string_view receiver)> bridge_script;
    // Decides every navigation of the web view, new windows included.
    std::function<NavigationDecision(const Navigation&)> decide_navigation;
    // Every message the page sends; the callee decides whether to trust it.
    std::function<void(const PageMessage& message)> on_page_message;
    // Once the window exists, before the first page loads: wire facilities.
    std::function<void(Shell& shell)> on_ready;
    // After the first page finished loading (tests drive the page from here).
    std::function<void(Shell& shell)> on_first_load;
    // After the event loop ended, before the shell goes away: stop using it.
    std::function<void()> on_shutdown;
};

// Builds the window and runs the event loop until it closes. Answers the process
// exit code; the error text when the shell could not start at all.
std::expected<int, std::string> run_app(const AppSpec& spec);

}  // namespace vantor::platform
