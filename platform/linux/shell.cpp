// GTK 3 + WebKitGTK 4.1 backend of the window shell.
#include "platform/shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <libsoup/soup.h>

#include <array>
#include <iostream>
#include <memory>
#include <random>

#include "platform/system.hpp"

namespace vantor::platform {

namespace {

constexpr const char* message_channel = "vantor";
constexpr const char* receiver_name = "__vantorHostReceive";

template <typename T>
struct GObjectDeleter {
    void operator()(T* p) const {
        if (p) g_object_unref(p);
    }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectDeleter<T>>;

struct ErrorDeleter {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;

struct GFreeDeleter {
    void operator()(gchar* s) const { g_free(s); }
};
using GString_ = std::unique_ptr<gchar, GFreeDeleter>;

class LinuxShell;

// What idle callbacks may touch; they hold it weakly so a late callback after the
// window is gone does nothing.
struct ViewState {
    GtkApplication* app = nullptr;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
};

gboolean run_posted(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

// A fresh random key per run, so no page can know it in advance.
std::string random_key() {
    std::random_device rd;
    std::string key = "vantor-";
    static constexpr std::string_view digits = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) key += digits[rd() % digits.size()];
    return key + ":";
}

class LinuxShell final : public Shell {
public:
    LinuxShell(const AppSpec& spec, GtkApplication* app)
        : m_spec(spec), m_state(std::make_shared<ViewState>()), m_message_key(random_key()) {
        m_state->app = app;
    }

    std::shared_ptr<ViewState> state() const { return m_state; }
    const AppSpec& spec() const { return m_spec; }
    const std::string& message_key() const { return m_message_key; }

    void post_to_ui(std::function<void()> fn) override {
        auto* boxed = new std::function<void()>(std::move(fn));
        g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_posted, boxed, delete_posted);
    }

    void send_to_page(std::string json_text) override {
        std::weak_ptr<ViewState> weak = m_state;
        post_to_ui([weak, text = std::move(json_text)] {
            auto st = weak.lock();
            if (!st || !st->view) return;
            if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
                std::cerr << "[vantor] a message to the page was not UTF-8 and was dropped\n";
                return;
            }
            // One constant function takes every message as its argument. A script built
            // around each message (a whole Snapshot once a poll) would be parsed as a new
            // program every time and kept in the engine's code cache; this body is
            // compiled once and the text goes through the fast JSON parser.
            static const std::string body = std::string("window.") + receiver_name + "(JSON.parse(m));";
            GVariantBuilder builder;
            g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&builder, "{sv}", "m", g_variant_new_string(text.c_str()));
            // WebKit reads the arguments but never takes the floating reference, so
            // without ours every message (a whole Snapshot once a poll) stayed in the
            // app's heap for good: 6 MB in four minutes of a race.
            GVariant* args = g_variant_ref_sink(g_variant_builder_end(&builder));
            webkit_web_view_call_async_javascript_function(st->view, body.c_str(), static_cast<gssize>(body.size()),
                                                           args, nullptr, nullptr, nullptr, nullptr, nullptr);
            g_variant_unref(args);
        });
    }

    std::expected<void, std::string> open_in_browser(const std::string& url) override {
        GError* raw = nullptr;
        if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw)) {
            ErrorPtr err(raw);
            return std::unexpected(std::string("could not open ") + url +
                                   (err ? ": " + std::string(err->message) : ""));
        }
        return {};
    }

    void notify(const std::string& title, const std::string& body) override {
        GPtr<GNotification> n(g_notification_new(title.c_str()));
        if (!body.empty()) g_notification_set_body(n.get(), body.c_str());
        if (g_application_get_is_registered(G_APPLICATION(m_state->app)) &&
            g_application_get_dbus_connection(G_APPLICATION(m_state->app)) != nullptr) {
            g_application_send_notification(G_APPLICATION(m_state->app), nullptr, n.get());
        } else {
            std::cerr << "[vantor] notification not shown (no desktop session bus): " << title << "\n";
        }
    }

    void set_always_on_top(bool enabled) override {
        if (m_state->window) gtk_window_set_keep_above(m_state->window, enabled);
    }

    std::vector<Monitor> monitors() override {
        std::vector<Monitor> out;
        GdkDisplay* display = gdk_display_get_default();
        if (!display) return out;
        const int n = gdk_display_get_n_monitors(display);
        for (int i = 0; i < n; ++i) {
            GdkMonitor* m = gdk_display_get_monitor(display, i);
            if (!m) continue;
            GdkRectangle g{};
            gdk_monitor_get_geometry(m, &g);
            const int scale = gdk_monitor_get_scale_factor(m);
            Monitor mon;
            const char* model = gdk_monitor_get_model(m);
            mon.name = model ? model : "Monitor " + std::to_string(i + 1);
            mon.x = g.x * scale;
            mon.y = g.y * scale;
            mon.width = g.width * scale;
            mon.height = g.height * scale;
            mon.scale_factor = scale;
            mon.primary = gdk_monitor_is_primary(m);
            out.push_back(std::move(mon));
        }
        return out;
    }

    void run_script(const std::string& script,
                    std::function<void(std::expected<std::string, std::string>)> done) override {
        if (!m_state->view) {
            done(std::unexpected("no web view"));
            return;
        }
        using Done = std::function<void(std::expected<std::string, std::string>)>;
        auto* boxed = new Done(std::move(done));
        webkit_web_view_call_async_javascript_function(
            m_state->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr, nullptr,
            [](GObject* src, GAsyncResult* res, gpointer data) {
                std::unique_ptr<Done> cb(static_cast<Done*>(data));
                GError* raw = nullptr;
                GPtr<JSCValue> value(
                    webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &raw));
                if (!value) {
                    ErrorPtr err(raw);
                    (*cb)(std::unexpected(err ? err->message : "script failed"));
                    return;
                }
                if (jsc_value_is_undefined(value.get())) {
                    (*cb)(std::string("null"));
                    return;
                }
                GString_ json(jsc_value_to_json(value.get(), 0));
                (*cb)(std::string(json ? json.get() : "null"));
            },
            boxed);
    }

    void close() override {
        if (m_state->window) gtk_window_close(m_state->window);
    }

    void build_window();
    void present() {
        if (!m_state->window) return;
        gtk_window_deiconify(m_state->window);
        gtk_window_present(m_state->window);
    }

    bool first_load_seen = false;

private:
    const AppSpec& m_spec;
    std::shared_ptr<ViewState> m_state;
    std::string m_message_key;
};

void serve_app_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* shell = static_cast<LinuxShell*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<ServedFile> file;
    if (uri) file = shell->spec().serve(uri);
    if (!file) {
        ErrorPtr err(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found"));
        webkit_uri_scheme_request_finish_error(request, err.get());
        return;
    }
    auto* body = new std::string(std::move(file->body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    GPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    GPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes))));
    webkit_uri_scheme_response_set_content_type(response.get(), file->mime.c_str());
    webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
    if (!file->headers.empty()) {
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        for (const auto& [name, value] : file->headers) {
            soup_message_headers_append(headers, name.c_str(), value.c_str());
        }
        webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    }
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
    auto* shell = static_cast<LinuxShell*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    const char* uri = req ? webkit_uri_request_get_uri(req) : nullptr;
    const Navigation navigation{
        .url = uri ? uri : "",
        .new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
        .user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE,
    };
    const NavigationDecision verdict = shell->spec().decide_navigation(navigation);
    if (verdict.verdict == NavigationVerdict::allow) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    if (verdict.verdict == NavigationVerdict::open_in_browser) {
        if (auto r = shell->open_in_browser(verdict.url); !r) std::cerr << "[vantor] " << r.error() << "\n";
    }
    return TRUE;
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* shell = static_cast<LinuxShell*>(data);
    auto st = shell->state();
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!value || !jsc_value_is_string(value)) return;
    GString_ text(jsc_value_to_string(value));
    if (!text) return;
    // WebKitGTK does not say which frame posted a message, but only the top
    // frame gets the bridge script and with it the key that starts every one of
    // its messages: a message without the key came from some other frame.
    std::string_view body(text.get());
    const bool main_frame = body.starts_with(shell->message_key());
    if (main_frame) body.remove_prefix(shell->message_key().size());
    const char* current = st->view ? webkit_web_view_get_uri(st->view) : nullptr;
    PageMessage message;
    message.text = std::string(body);
    message.page_url = current ? current : "";
    message.frame_url = main_frame ? message.page_url : "";
    message.main_frame = main_frame;
    if (shell->spec().on_page_message) shell->spec().on_page_message(message);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* shell = static_cast<LinuxShell*>(data);
    if (event != WEBKIT_LOAD_FINISHED || shell->first_load_seen) return;
    shell->first_load_seen = true;
    if (shell->spec().on_first_load) shell->spec().on_first_load(*shell);
}

GPtr<WebKitWebsiteDataManager> make_data_manager(const std::optional<std::filesystem::path>& dir) {
    // localStorage persists under the per-user data folder; without one the
    // session still works, it just forgets on exit.
    if (dir) {
        const auto data = (*dir / "webview" / "data").string();
        const auto cache = (*dir / "webview" / "cache").string();
        return GPtr<WebKitWebsiteDataManager>(webkit_website_data_manager_new(
            "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
    }
    std::cerr << "[vantor] no per-user data folder; settings will not be kept\n";
    return GPtr<WebKitWebsiteDataManager>(webkit_website_data_manager_new_ephemeral());
}

void LinuxShell::build_window() {
    // The web view first: loading the page starts WebKit's network and web
    // processes, which then come up on the other cores while the window is built.
    GPtr<WebKitWebsiteDataManager> data_manager = make_data_manager(m_spec.data_dir);
    GPtr<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(data_manager.get()));
    webkit_web_context_register_uri_scheme(context.get(), m_spec.scheme.c_str(), serve_app_request, this, nullptr);
    // One local page with nothing to cache from the network: keep memory caches small.
    webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, m_spec.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, m_spec.scheme.c_str());

    GPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    g_signal_connect(content.get(), (std::string("script-message-received::") + message_channel).c_str(),
                     G_CALLBACK(on_script_message), this);
    webkit_user_content_manager_register_script_message_handler(content.get(), message_channel);
    // The handler is looked up once, at document start, before any page script
    // could replace it.
    const std::string post = std::string("((h) => (text) => h.postMessage('") + m_message_key +
                             "' + text))(window.webkit.messageHandlers." + message_channel + ")";
    const std::string script = m_spec.bridge_script(post, receiver_name);
    WebKitUserScript* us = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), us);
    webkit_user_script_unref(us);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                                              "user-content-manager", content.get(), nullptr));
    m_state->view = view;
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, m_spec.echo_console);
    // Text, tables and small charts redrawn a few times a second paint fine on the
    // CPU. GPU compositing would add a GL driver to the web process (about 100 MB
    // more and most of a second at start on a machine without a GPU) and compete
    // with the video player running beside us for the GPU.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
    if (m_spec.on_ready) m_spec.on_ready(*this);
    webkit_web_view_load_uri(view, m_spec.start_url.c_str());

    const auto& w = m_spec.window;
    GtkWidget* win = gtk_application_window_new(m_state->app);
    m_state->window = GTK_WINDOW(win);
    gtk_window_set_title(m_state->window, w.title.c_str());
    gtk_window_set_default_size(m_state->window, w.width, w.height);
    GdkGeometry geom{};
    geom.min_width = w.min_width;
    geom.min_height = w.min_height;
    gtk_window_set_geometry_hints(m_state->window, nullptr, &geom, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(m_state->window, TRUE);
    gtk_window_set_decorated(m_state->window, TRUE);
    // The page reads its window's screen position to lay player windows over its
    // tiles; with the default gravity that position is the window manager's frame,
    // a title bar above the content. Static gravity makes it the content's own corner.
    gtk_window_set_gravity(m_state->window, GDK_GRAVITY_STATIC);
    gtk_window_set_skip_taskbar_hint(m_state->window, FALSE);
    // The web view goes with the window; forget it then so late replies are dropped.
    g_signal_connect(win, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* st = static_cast<ViewState*>(data);
                         st->view = nullptr;
                         st->window = nullptr;
                     }),
                     m_state.get());

    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
    gtk_widget_show_all(win);
    gtk_window_present(m_state->window);
}

void on_activate(GtkApplication*, gpointer data) {
    auto* shell = static_cast<LinuxShell*>(data);
    if (shell->state()->window) {
        // A second launch handed over to us: bring the one window back.
        shell->present();
        return;
    }
    shell->build_window();
}

}  // namespace

std::expected<int, std::string> run_app(const AppSpec& spec) {
    // The page's script is small: a few renders a poll and a ticker. JavaScriptCore's
    // compilers kept compiled code and its data in the web process for nothing the
    // page needs. Without any compiler (the page runs in the interpreter) it takes
    // 7 MB less on the home page and 10-18 MB less on Race Day, the gap widening with
    // the race, with no more CPU in four pairs measured side by side (home 1.4 against
    // 1.5 % of a core, Race Day 2.8 against 4.3 %). The setting reaches the web process
    // through the environment, which WebKit hands on; a value set by whoever started
    // us wins. Set before GTK or WebKit start threads of their own.
    g_setenv("JSC_useJIT", "false", FALSE);
    // Without the compilers JavaScriptCore runs in its small-memory mode, where every
    // collection is a full one. Its young-generation timer, which asks for a cheap
    // collection soon after any allocation, then ran a full collection every 1-3 s of
    // a race (16 in 30 s on Race Day, 5-9 ms each, with the collector's helper threads
    // busy as well). With that timer off the collector runs when the heap reaches its
    // limit or the full-collection timer asks, about every 6 s: 5 in 30 s early in a
    // race. Alone, that let the heap hold more garbage as the race's state grew (17 MB
    // more by race minute 75), so the limit the collector first grows the heap to comes
    // down from 32 to 12 MB as well: 9 MB more by then, and on Race Day the whole app at
    // 3.1 against 3.7 % of a core, lower in four pairs of four. A value set by whoever
    // started us wins.
    g_setenv("JSC_percentCPUPerMBForEdenTimer", "0", FALSE);
    g_setenv("JSC_largeHeapSize", "12582912", FALSE);
    // WebKit's own allocator keeps per-thread caches that a scavenger thread walks
    // and hands back to the system several times a second, whether or not the page
    // allocated anything. For a page that wakes a few times a second that upkeep was
    // a third of the web process's CPU during a race (3.4-3.7 % of a core in all
    // against 2.4-2.5 % with the system's allocator, for the same memory). `Malloc`
    // is WebKit's switch to the system allocator; a value set by whoever started us
    // wins. The page is our own, loaded from inside the app, and runs without the
    // script compilers, so the hardening that comes with WebKit's allocator buys it
    // little.
    g_setenv("Malloc", "1", FALSE);
    // The system's allocator raises its threshold for mapping a large block on its
    // own each time such a block is freed, so the web process's large, short-lived
    // blocks (a reply's text, a decoded message) soon come from the heap and the
    // heap keeps what they took. Any fixed tuning value turns that off; this one also
    // hands back free memory above 64 KB at the heap's top. On Race Day the web
    // process then holds 3-5 MB less (126-127 against 129-132 MB at 30 s), with no
    // more CPU in four pairs. It only reaches the web and network processes: ours
    // read their tuning before `main`. A value set by whoever started us wins.
    g_setenv("MALLOC_TRIM_THRESHOLD_", "65536", FALSE);
    // Scrollbars that keep their place, as the page was laid out for, instead of
    // overlay ones. An overlay scrollbar shows itself when its list first overflows
    // and whenever the pointer moves over it, then fades out, repainted at every
    // display frame for about three seconds. Painting on the CPU, that took a
    // quarter to two fifths of a core for three seconds as Race Day opened (three
    // lists overflow at once), for strips 22 px wide. The page's thin dark
    // scrollbars are drawn as its style sheet asks either way. A value set by
    // whoever started us wins.
    g_setenv("GTK_OVERLAY_SCROLLING", "0", FALSE);
    // The page is painted on the CPU (see the web view's settings), so the app
    // itself draws nothing with GL. On a machine with no GPU every GL driver is
    // Mesa's software one, linked to LLVM, and merely opening a GL display loads
    // and relocates it: about a third of a second and 10-20 MB in each process
    // that does, on the way to the first paint. GTK opens one to choose its X
    // visuals, WebKit's DMA-BUF renderer to list the display's buffer formats,
    // and WebKit again to find the GPU device the web process should render
    // with. Told that there is no GL for GTK, no DMA-BUF renderer and a render
    // device that is none, the app loads no driver at all and starts the web
    // process sooner; the web process still opens its own (WebKit cannot run
    // without one) and draws the page as before, into shared-memory buffers.
    // Only where the system has no render node, so rendering is on the CPU
    // whatever we choose: with a GPU everything stays as the system sets it up.
    // A value set by whoever started us wins.
    if (!has_gpu_render_node()) {
        g_setenv("GDK_GL", "disable", FALSE);
        g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
        g_setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null", FALSE);
    }
    if (!gtk_init_check(nullptr, nullptr)) {
        return std::unexpected("cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?)");
    }
    const std::string& id = spec.app_id;
    GPtr<GtkApplication> app(
        gtk_application_new(id.c_str(), spec.single_instance ? G_APPLICATION_DEFAULT_FLAGS : G_APPLICATION_NON_UNIQUE));
    if (spec.single_instance) {
        GError* raw = nullptr;
        if (!g_application_register(G_APPLICATION(app.get()), nullptr, &raw)) {
            ErrorPtr err(raw);
            // Without a session bus nothing can guard the single instance; starting
            // anyway beats refusing the user.
            std::cerr << "[vantor] cannot guard a single instance (" << (err ? err->message : "no session bus")
                      << "); starting anyway\n";
            app.reset(gtk_application_new(id.c_str(), G_APPLICATION_NON_UNIQUE));
        } else if (g_application_get_dbus_connection(G_APPLICATION(app.get())) == nullptr) {
            // GLib registers without a bus but then guards nothing.
            std::cerr << "[vantor] cannot guard a single instance (no session bus); starting anyway\n";
        } else if (g_application_get_is_remote(G_APPLICATION(app.get()))) {
            // Hand over to the running instance, which brings its window forward.
            g_application_activate(G_APPLICATION(app.get()));
            return 0;
        }
    }
    auto shell = std::make_unique<LinuxShell>(spec, app.get());
    g_signal_connect(app.get(), "activate", G_CALLBACK(on_activate), shell.get());
    const int status = g_application_run(G_APPLICATION(app.get()), 0, nullptr);
    if (spec.on_shutdown) spec.on_shutdown();
    return status;
}

}  // namespace vantor::platform
