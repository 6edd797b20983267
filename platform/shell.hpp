// The desktop window shell: one window with the embedded web view, the app
// scheme, single-instance hand-over and the desktop facilities behind the page's
// host operations. The Linux backend is GTK 3 + WebKitGTK 4.1.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/config.hpp"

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

struct AppSpec {
    config::WindowConfig window = config::main_window;
    // The page to load, relative to the app origin (tests load other pages).
    std::string start_path = "/";
    // Answers the embedded file for a request path; nothing means not found.
    std::function<std::optional<ServedFile>(std::string_view path)> serve;
    // The bridge script injected into every page.
    std::function<std::string(std::string_view post_expression, std::string_view receiver)> bridge_script;
    // One message from the page (already checked to come from our own origin).
    std::function<void(std::string_view text)> on_page_message;
    // Once the window exists, before the first page loads: wire facilities.
    std::function<void(Shell& shell)> on_ready;
    // After the first page finished loading (tests drive the page from here).
    std::function<void(Shell& shell)> on_first_load;
    // After the event loop ended, before the shell goes away: stop using it.
    std::function<void()> on_shutdown;
    // Whether to guard a single instance (tests run several hosts side by side).
    bool single_instance = true;
};

// Builds the window and runs the event loop until it closes. Answers the process
// exit code; the error text when the shell could not start at all.
std::expected<int, std::string> run_app(const AppSpec& spec);

}  // namespace vantor::platform
