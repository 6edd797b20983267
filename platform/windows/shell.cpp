// Win32 + WebView2 backend of the window shell.
//
// The embedded pages are served to the web view under https://app.localhost
// (WebView2 only intercepts requests on schemes it knows), and every address is
// reported to the portable rules as the app scheme's own ("app://localhost/..."),
// so the same navigation, message and serving rules hold on every platform.
#include "platform/shell.hpp"

// The other Windows headers need its types.
#include <windows.h>

#include <shellapi.h>
#include <shellscalingapi.h>
#include <shlwapi.h>
#include <wrl/client.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>

#include "platform/windows/webview2.hpp"
#include "platform/windows/wide.hpp"

namespace vantor::platform {

namespace {

namespace fs = std::filesystem;
using Microsoft::WRL::ComPtr;

constexpr std::wstring_view webview_origin = L"https://app.localhost";
constexpr UINT msg_run_posted = WM_APP + 1;
constexpr UINT msg_present = WM_APP + 2;
constexpr UINT tray_icon_id = 1;

// Window messages carry pointers in their integer parameters; this is the one
// place that turns one back.
template <typename T>
T* pointer_from(LPARAM value) {
    return reinterpret_cast<T*>(value);  // NOLINT(performance-no-int-to-ptr): how Win32 passes pointers
}

std::wstring window_class(const AppSpec& spec) {
    return win::widen(spec.app_id) + L".main";
}

// --- addresses ---------------------------------------------------------------

bool starts_origin(std::wstring_view url, std::wstring_view origin) {
    if (!url.starts_with(origin)) return false;
    const auto rest = url.substr(origin.size());
    return rest.empty() || rest.front() == L'/' || rest.front() == L'?' || rest.front() == L'#';
}

// The web view's address of one of our pages, as the portable rules know it.
std::string to_app_url(const AppSpec& spec, std::wstring_view url) {
    if (starts_origin(url, webview_origin)) {
        return spec.scheme + "://localhost" + win::narrow_lossy(url.substr(webview_origin.size()));
    }
    return win::narrow_lossy(url);
}

std::wstring to_webview_url(const AppSpec& spec, const std::string& url) {
    const std::string origin = spec.scheme + "://localhost";
    if (url.starts_with(origin)) return std::wstring(webview_origin) + win::widen(url.substr(origin.size()));
    return win::widen(url);
}

struct CoString {
    LPWSTR p = nullptr;
    ~CoString() { CoTaskMemFree(p); }
    CoString() = default;
    CoString(const CoString&) = delete;
    CoString& operator=(const CoString&) = delete;
    std::wstring_view view() const { return p ? std::wstring_view(p) : std::wstring_view(); }
};

// --- COM callbacks -------------------------------------------------------------

// One handler object: the interface's Invoke forwards to a function. The
// runtime holds references to it, so it lives until the last one is released.
template <typename Interface, typename... Args>
class Callback final : public Interface {
public:
    using Fn = std::function<HRESULT(Args...)>;
    static ComPtr<Interface> make(Fn fn) {
        ComPtr<Interface> p;
        // COM counts its references: the last Release deletes it.
        p.Attach(new Callback(std::move(fn)));
        return p;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, Interface::iid)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return m_fn(args...); }

private:
    explicit Callback(Fn fn) : m_fn(std::move(fn)) {}
    ~Callback() = default;
    std::atomic<ULONG> m_refs{1};
    Fn m_fn;
};

// --- the shell -----------------------------------------------------------------

class WindowsShell final : public Shell {
public:
    explicit WindowsShell(const AppSpec& spec) : m_spec(spec) {}

    const AppSpec& spec() const { return m_spec; }
    HWND hwnd() const { return m_hwnd; }

    void post_to_ui(std::function<void()> fn) override {
        std::lock_guard lock(m_post_mutex);
        // Once the window is gone nothing runs any more.
        if (!m_hwnd) return;
        m_posted.push_back(std::move(fn));
        // One wake-up for however many are waiting.
        if (m_posted.size() == 1) PostMessageW(m_hwnd, msg_run_posted, 0, 0);
    }

    void send_to_page(std::string json_text) override {
        post_to_ui([this, text = std::move(json_text)] {
            if (m_webview) m_webview->PostWebMessageAsJson(win::widen(text).c_str());
        });
    }

    std::expected<void, std::string> open_in_browser(const std::string& url) override {
        const auto result = reinterpret_cast<INT_PTR>(
            ShellExecuteW(m_hwnd, L"open", win::widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        if (result <= 32) return std::unexpected("could not open " + url + ": " + win::error_text(GetLastError()));
        return {};
    }

    // A balloon from our notification-area icon: Windows 10 and 11 show it as a
    // toast, and unlike a toast of our own it needs no Start-menu shortcut or
    // registered application id, which a copied-in executable does not have.
    void notify(const std::string& title, const std::string& body) override {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof data;
        data.hWnd = m_hwnd;
        data.uID = tray_icon_id;
        if (!m_tray_added) {
            data.uFlags = NIF_ICON | NIF_TIP;
            data.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
            copy_into(data.szTip, win::widen(m_spec.window.title));
            m_tray_added = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
            if (!m_tray_added) {
                std::cerr << "[vantor] notification not shown (no notification area): " << title << "\n";
                return;
            }
        }
        data.uFlags = NIF_INFO;
        data.dwInfoFlags = NIIF_INFO;
        copy_into(data.szInfoTitle, win::widen(title));
        copy_into(data.szInfo, win::widen(body.empty() ? std::string(" ") : body));
        Shell_NotifyIconW(NIM_MODIFY, &data);
    }

    void set_always_on_top(bool enabled) override {
        if (!m_hwnd) return;
        SetWindowPos(m_hwnd, enabled ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }

    std::vector<Monitor> monitors() override {
        std::vector<Monitor> out;
        EnumDisplayMonitors(
            nullptr, nullptr,
            [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
                auto& list = *pointer_from<std::vector<Monitor>>(data);
                MONITORINFOEXW info{};
                info.cbSize = sizeof info;
                if (!GetMonitorInfoW(monitor, &info)) return TRUE;
                UINT dpi_x = 96;
                UINT dpi_y = 96;
                if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y))) dpi_x = 96;
                DISPLAY_DEVICEW device{};
                device.cb = sizeof device;
                Monitor m;
                m.name = EnumDisplayDevicesW(info.szDevice, 0, &device, 0) && device.DeviceString[0] != L'\0'
                             ? win::narrow_lossy(device.DeviceString)
                             : win::narrow_lossy(info.szDevice);
                // Physical pixels: the process is per-monitor DPI aware.
                m.x = info.rcMonitor.left;
                m.y = info.rcMonitor.top;
                m.width = info.rcMonitor.right - info.rcMonitor.left;
                m.height = info.rcMonitor.bottom - info.rcMonitor.top;
                m.scale_factor = static_cast<double>(dpi_x) / 96.0;
                m.primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
                list.push_back(std::move(m));
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&out));
        return out;
    }

    // The script runs as a function body; a promise it returns is not awaited.
    void run_script(const std::string& script,
                    std::function<void(std::expected<std::string, std::string>)> done) override {
        if (!m_webview) {
            done(std::unexpected("no web view"));
            return;
        }
        const std::wstring wrapped = L"(() => {" + win::widen(script) + L"\n})()";
        auto handler = Callback<wv2::ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>::make(
            [done](HRESULT hr, LPCWSTR json) {
                if (FAILED(hr)) {
                    done(std::unexpected("script failed: " + win::error_text(static_cast<DWORD>(hr))));
                } else {
                    done(json ? win::narrow_lossy(json) : std::string("null"));
                }
                return S_OK;
            });
        if (FAILED(m_webview->ExecuteScript(wrapped.c_str(), handler.Get()))) done(std::unexpected("script failed"));
    }

    void close() override {
        if (m_hwnd) PostMessageW(m_hwnd, WM_CLOSE, 0, 0);
    }

    std::expected<void, std::string> create_window();
    void start_webview(wv2::CreateEnvironmentFn create, const fs::path& user_data);
    LRESULT handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    // The window exists (from its first message on, before CreateWindowExW returns).
    void attach(HWND hwnd) {
        std::lock_guard lock(m_post_mutex);
        m_hwnd = hwnd;
    }
    std::optional<std::string> failure() const { return m_failure; }

private:
    template <std::size_t N>
    static void copy_into(wchar_t (&dst)[N], const std::wstring& src) {
        const auto n = std::min(src.size(), N - 1);
        std::copy_n(src.data(), n, dst);
        dst[n] = L'\0';
    }

    // Client size for a size in logical pixels at the window's DPI, as the
    // outer size Windows works with.
    SIZE outer_size(int width, int height) const {
        const UINT dpi = m_hwnd ? GetDpiForWindow(m_hwnd) : 96;
        RECT r{0, 0, MulDiv(width, static_cast<int>(dpi), 96), MulDiv(height, static_cast<int>(dpi), 96)};
        AdjustWindowRectExForDpi(&r, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
        return {r.right - r.left, r.bottom - r.top};
    }

    void fit_webview() {
        if (!m_controller) return;
        RECT r{};
        GetClientRect(m_hwnd, &r);
        m_controller->put_Bounds(r);
    }

    void on_controller(ComPtr<wv2::ICoreWebView2Controller> controller);
    void fail(std::string why) {
        m_failure = std::move(why);
        DestroyWindow(m_hwnd);
    }

    const AppSpec& m_spec;
    HWND m_hwnd = nullptr;
    std::mutex m_post_mutex;
    std::deque<std::function<void()>> m_posted;
    ComPtr<wv2::ICoreWebView2Environment> m_environment;
    ComPtr<wv2::ICoreWebView2Controller> m_controller;
    ComPtr<wv2::ICoreWebView2> m_webview;
    bool m_tray_added = false;
    bool m_first_load_seen = false;
    std::optional<std::string> m_failure;
};

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        const auto* create = pointer_from<const CREATESTRUCTW>(lp);
        auto* shell = static_cast<WindowsShell*>(create->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(shell));
        shell->attach(hwnd);
    }
    auto* shell = pointer_from<WindowsShell>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!shell) return DefWindowProcW(hwnd, msg, wp, lp);
    return shell->handle(hwnd, msg, wp, lp);
}

LRESULT WindowsShell::handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case msg_run_posted: {
            std::deque<std::function<void()>> batch;
            {
                std::lock_guard lock(m_post_mutex);
                batch.swap(m_posted);
            }
            for (auto& fn : batch) fn();
            return 0;
        }
        case msg_present:
            // A second launch handed over to us: bring the one window back.
            if (IsIconic(m_hwnd)) ShowWindow(m_hwnd, SW_RESTORE);
            SetForegroundWindow(m_hwnd);
            if (m_controller) m_controller->MoveFocus(wv2::move_focus_programmatic);
            return 0;
        case WM_GETMINMAXINFO: {
            auto* info = pointer_from<MINMAXINFO>(lp);
            const SIZE min = outer_size(m_spec.window.min_width, m_spec.window.min_height);
            info->ptMinTrackSize = {min.cx, min.cy};
            return 0;
        }
        case WM_DPICHANGED: {
            const auto* suggested = pointer_from<const RECT>(lp);
            SetWindowPos(m_hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_SIZE: fit_webview(); return 0;
        case WM_MOVE:
            if (m_controller) m_controller->NotifyParentWindowPositionChanged();
            return 0;
        case WM_SETFOCUS:
            if (m_controller) m_controller->MoveFocus(wv2::move_focus_programmatic);
            return 0;
        case WM_DESTROY: {
            if (m_tray_added) {
                NOTIFYICONDATAW data{};
                data.cbSize = sizeof data;
                data.hWnd = m_hwnd;
                data.uID = tray_icon_id;
                Shell_NotifyIconW(NIM_DELETE, &data);
            }
            if (m_controller) m_controller->Close();
            m_webview.Reset();
            m_controller.Reset();
            {
                // Replies and events still on their way are dropped from now on.
                std::lock_guard lock(m_post_mutex);
                m_hwnd = nullptr;
                m_posted.clear();
            }
            PostQuitMessage(0);
            return 0;
        }
        default: return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

std::expected<void, std::string> WindowsShell::create_window() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    const std::wstring class_name = window_class(m_spec);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = window_proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = class_name.c_str();
    if (!RegisterClassExW(&wc))
        return std::unexpected("cannot register the window: " + win::error_text(GetLastError()));

    // Placed by the system; sized once it is on its monitor and its DPI is known.
    const HWND hwnd =
        CreateWindowExW(0, class_name.c_str(), win::widen(m_spec.window.title).c_str(), WS_OVERLAPPEDWINDOW,
                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, this);
    if (!hwnd) return std::unexpected("cannot create the window: " + win::error_text(GetLastError()));
    SIZE size = outer_size(m_spec.window.width, m_spec.window.height);
    // On a small or highly scaled screen the full size would hang off its
    // edges; keep it on the work area, but never below the minimum.
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &info)) {
        const SIZE min = outer_size(m_spec.window.min_width, m_spec.window.min_height);
        size.cx = std::max(min.cx, std::min(size.cx, info.rcWork.right - info.rcWork.left));
        size.cy = std::max(min.cy, std::min(size.cy, info.rcWork.bottom - info.rcWork.top));
    }
    SetWindowPos(hwnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(hwnd, SW_SHOWNORMAL);
    SetForegroundWindow(hwnd);
    return {};
}

void WindowsShell::start_webview(wv2::CreateEnvironmentFn create, const fs::path& user_data) {
    auto on_environment =
        Callback<wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                 wv2::ICoreWebView2Environment*>::make([this](HRESULT hr, wv2::ICoreWebView2Environment* env) {
            if (FAILED(hr) || !env) {
                fail("cannot start the WebView2 runtime: " + win::error_text(static_cast<DWORD>(hr)));
                return S_OK;
            }
            m_environment = env;
            auto on_created =
                Callback<wv2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                         wv2::ICoreWebView2Controller*>::make([this](HRESULT created,
                                                                     wv2::ICoreWebView2Controller* controller) {
                    if (FAILED(created) || !controller) {
                        fail("cannot create the web view: " + win::error_text(static_cast<DWORD>(created)));
                    } else {
                        on_controller(controller);
                    }
                    return S_OK;
                });
            if (!m_hwnd) return S_OK;
            const HRESULT started = env->CreateCoreWebView2Controller(m_hwnd, on_created.Get());
            if (FAILED(started)) fail("cannot create the web view: " + win::error_text(static_cast<DWORD>(started)));
            return S_OK;
        });
    const HRESULT hr = create(true, 0, user_data.empty() ? nullptr : user_data.c_str(), nullptr, on_environment.Get());
    if (FAILED(hr)) fail("cannot start the WebView2 runtime: " + win::error_text(static_cast<DWORD>(hr)));
}

void WindowsShell::on_controller(ComPtr<wv2::ICoreWebView2Controller> controller) {
    m_controller = std::move(controller);
    if (FAILED(m_controller->get_CoreWebView2(m_webview.ReleaseAndGetAddressOf())) || !m_webview) {
        fail("cannot create the web view");
        return;
    }
    ComPtr<wv2::ICoreWebView2Settings> settings;
    if (SUCCEEDED(m_webview->get_Settings(&settings)) && settings) {
        settings->put_IsWebMessageEnabled(TRUE);
        settings->put_AreDevToolsEnabled(FALSE);
        settings->put_AreHostObjectsAllowed(FALSE);
        settings->put_IsStatusBarEnabled(FALSE);
    }
    wv2::EventToken token{};

    // Every request for our origin is answered from the executable.
    m_webview->AddWebResourceRequestedFilter((std::wstring(webview_origin) + L"/*").c_str(),
                                             wv2::web_resource_context_all);
    m_webview->add_WebResourceRequested(
        Callback<wv2::ICoreWebView2WebResourceRequestedEventHandler, wv2::ICoreWebView2*,
                 wv2::ICoreWebView2WebResourceRequestedEventArgs*>::
            make([this](wv2::ICoreWebView2*, wv2::ICoreWebView2WebResourceRequestedEventArgs* args) {
                ComPtr<wv2::ICoreWebView2WebResourceRequest> request;
                CoString uri;
                if (FAILED(args->get_Request(&request)) || !request || FAILED(request->get_Uri(&uri.p))) return S_OK;
                std::optional<ServedFile> file;
                if (starts_origin(uri.view(), webview_origin)) file = m_spec.serve(to_app_url(m_spec, uri.view()));
                std::wstring headers;
                ComPtr<IStream> body;
                int status = 404;
                const wchar_t* reason = L"Not Found";
                if (file) {
                    status = 200;
                    reason = L"OK";
                    headers = L"Content-Type: " + win::widen(file->mime);
                    for (const auto& [name, value] : file->headers) {
                        headers += L"\r\n" + win::widen(name) + L": " + win::widen(value);
                    }
                    body.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(file->body.data()),
                                                  static_cast<UINT>(file->body.size())));
                }
                ComPtr<wv2::ICoreWebView2WebResourceResponse> response;
                if (SUCCEEDED(m_environment->CreateWebResourceResponse(body.Get(), status, reason, headers.c_str(),
                                                                       &response))) {
                    args->put_Response(response.Get());
                }
                return S_OK;
            }).Get(),
        &token);

    // Navigations of the page and of frames inside it, and new windows: the
    // portable rules decide, this applies.
    const auto decide = [this](std::wstring_view uri, bool new_window, bool user_gesture) {
        const Navigation navigation{
            .url = to_app_url(m_spec, uri), .new_window = new_window, .user_gesture = user_gesture};
        NavigationDecision verdict = m_spec.decide_navigation(navigation);
        // Only our origin can be shown here: the app scheme itself is not a
        // scheme the web view knows.
        if (verdict.verdict == NavigationVerdict::allow && !starts_origin(uri, webview_origin)) {
            verdict.verdict = NavigationVerdict::deny;
        }
        if (verdict.verdict == NavigationVerdict::open_in_browser) {
            if (auto r = open_in_browser(verdict.url); !r) std::cerr << "[vantor] " << r.error() << "\n";
        }
        return verdict.verdict == NavigationVerdict::allow;
    };
    auto on_navigation = Callback<wv2::ICoreWebView2NavigationStartingEventHandler, wv2::ICoreWebView2*,
                                  wv2::ICoreWebView2NavigationStartingEventArgs*>::
        make([decide](wv2::ICoreWebView2*, wv2::ICoreWebView2NavigationStartingEventArgs* args) {
            CoString uri;
            BOOL user = FALSE;
            args->get_Uri(&uri.p);
            args->get_IsUserInitiated(&user);
            if (!decide(uri.view(), false, user != FALSE)) args->put_Cancel(TRUE);
            return S_OK;
        });
    m_webview->add_NavigationStarting(on_navigation.Get(), &token);
    m_webview->add_FrameNavigationStarting(on_navigation.Get(), &token);
    m_webview->add_NewWindowRequested(
        Callback<wv2::ICoreWebView2NewWindowRequestedEventHandler, wv2::ICoreWebView2*,
                 wv2::ICoreWebView2NewWindowRequestedEventArgs*>::
            make([decide](wv2::ICoreWebView2*, wv2::ICoreWebView2NewWindowRequestedEventArgs* args) {
                CoString uri;
                BOOL user = FALSE;
                args->get_Uri(&uri.p);
                args->get_IsUserInitiated(&user);
                (void)decide(uri.view(), true, user != FALSE);
                // Handled without a new window: no second window ever opens.
                args->put_Handled(TRUE);
                return S_OK;
            }).Get(),
        &token);

    // Page to native: WebView2 delivers chrome.webview.postMessage of the top
    // document only, with that document's address.
    m_webview->add_WebMessageReceived(
        Callback<wv2::ICoreWebView2WebMessageReceivedEventHandler, wv2::ICoreWebView2*,
                 wv2::ICoreWebView2WebMessageReceivedEventArgs*>::
            make([this](wv2::ICoreWebView2*, wv2::ICoreWebView2WebMessageReceivedEventArgs* args) {
                CoString source;
                CoString text;
                if (FAILED(args->get_Source(&source.p)) || FAILED(args->TryGetWebMessageAsString(&text.p))) {
                    return S_OK;
                }
                PageMessage message;
                message.text = win::narrow_lossy(text.view());
                message.page_url = to_app_url(m_spec, source.view());
                message.frame_url = message.page_url;
                message.main_frame = true;
                if (m_spec.on_page_message) m_spec.on_page_message(message);
                return S_OK;
            }).Get(),
        &token);

    m_webview->add_NavigationCompleted(
        Callback<wv2::ICoreWebView2NavigationCompletedEventHandler, wv2::ICoreWebView2*,
                 wv2::ICoreWebView2NavigationCompletedEventArgs*>::
            make([this](wv2::ICoreWebView2*, wv2::ICoreWebView2NavigationCompletedEventArgs*) {
                if (m_first_load_seen) return S_OK;
                m_first_load_seen = true;
                if (m_spec.on_first_load) m_spec.on_first_load(*this);
                return S_OK;
            }).Get(),
        &token);

    // Native to page: messages arrive as JSON values on chrome.webview's
    // "message" event; the handler is looked up once, before any page script
    // could replace it.
    const std::string post = "((w) => (text) => w.postMessage(text))(window.chrome.webview)";
    const std::string script = m_spec.bridge_script(post, "__vantorHostReceive") +
                               "\n(() => { const r = window.__vantorHostReceive; "
                               "window.chrome.webview.addEventListener('message', (e) => r(e.data)); })();\n";
    m_webview->AddScriptToExecuteOnDocumentCreated(
        win::widen(script).c_str(), Callback<wv2::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                                             HRESULT, LPCWSTR>::make([](HRESULT hr, LPCWSTR) {
                                        if (FAILED(hr)) std::cerr << "[vantor] the bridge script was not installed\n";
                                        return S_OK;
                                    }).Get());

    if (m_spec.on_ready) m_spec.on_ready(*this);
    fit_webview();
    m_controller->put_IsVisible(TRUE);
    m_webview->Navigate(to_webview_url(m_spec, m_spec.start_url).c_str());
}

// Makes the process per-monitor DPI aware, so sizes and monitor geometry are in
// physical pixels and text stays sharp when the window moves between screens.
void become_dpi_aware() {
    if (!SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) {
        SetProcessDpiAwareness(PROCESS_PER_MONITOR_DPI_AWARE);
    }
}

// Tells the user in a dialog, unless nobody could see one: then standard error
// (where the caller writes too) is all there is, and a dialog would wait forever.
void show_error_dialog(const std::wstring& text) {
    HWINSTA station = GetProcessWindowStation();
    USEROBJECTFLAGS flags{};
    if (station && GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr) &&
        (flags.dwFlags & WSF_VISIBLE) == 0) {
        return;
    }
    if (GetSystemMetrics(SM_CMONITORS) == 0) return;
    MessageBoxW(nullptr, text.c_str(), L"Vantor", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

// A second launch: hand over to the running instance's window and end.
bool hand_over(const AppSpec& spec) {
    const std::wstring class_name = window_class(spec);
    // The first instance may still be starting: give its window a moment.
    for (int i = 0; i < 50; ++i) {
        if (const HWND other = FindWindowW(class_name.c_str(), nullptr)) {
            DWORD pid = 0;
            GetWindowThreadProcessId(other, &pid);
            // We were just started by the user, so we may pass the right to
            // come to the front on to the running instance.
            AllowSetForegroundWindow(pid);
            PostMessageW(other, msg_present, 0, 0);
            return true;
        }
        Sleep(100);
    }
    return false;
}

struct ComScope {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ~ComScope() {
        if (SUCCEEDED(hr)) CoUninitialize();
    }
    ComScope() = default;
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
};

}  // namespace

std::expected<int, std::string> run_app(const AppSpec& spec) {
    become_dpi_aware();

    win::Handle instance_guard;
    if (spec.single_instance) {
        // Per session: another user on the same machine runs their own.
        const std::wstring name = L"Local\\" + win::widen(spec.app_id);
        instance_guard = win::Handle(CreateMutexW(nullptr, FALSE, name.c_str()));
        if (instance_guard && GetLastError() == ERROR_ALREADY_EXISTS) {
            if (hand_over(spec)) return 0;
            // The other instance has no window (it is failing to start, say):
            // starting anyway beats refusing the user.
        }
    }

    const auto library_path = wv2::find_runtime_library();
    if (!library_path) {
        show_error_dialog(
            L"Vantor needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer.\n\n"
            L"Install the Evergreen WebView2 Runtime from Microsoft "
            L"(https://developer.microsoft.com/microsoft-edge/webview2/) and start Vantor again.");
        return std::unexpected("WebView2 runtime not found");
    }
    // Loaded by its full path only: never from the current folder or PATH.
    const HMODULE library = LoadLibraryExW(library_path->c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    const auto create = library ? reinterpret_cast<wv2::CreateEnvironmentFn>(reinterpret_cast<void (*)()>(
                                      GetProcAddress(library, "CreateWebViewEnvironmentWithOptionsInternal")))
                                : nullptr;
    if (!create) {
        show_error_dialog(L"Vantor could not start the Microsoft Edge WebView2 Runtime. Reinstalling it may help.");
        return std::unexpected("WebView2 runtime not usable: " + win::narrow_lossy(library_path->wstring()));
    }

    const ComScope com;
    if (FAILED(com.hr)) return std::unexpected("cannot initialise COM: " + win::error_text(static_cast<DWORD>(com.hr)));

    WindowsShell shell(spec);
    if (auto created = shell.create_window(); !created) return std::unexpected(created.error());
    fs::path user_data;
    if (spec.data_dir) {
        user_data = *spec.data_dir / L"webview";
        std::error_code ec;
        fs::create_directories(user_data, ec);
    } else {
        std::cerr << "[vantor] no per-user data folder; settings will not be kept\n";
    }
    shell.start_webview(create, user_data);

    MSG msg;
    int status = 0;
    for (;;) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            status = static_cast<int>(msg.wParam);
            break;
        }
        if (got == -1) break;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (spec.on_shutdown) spec.on_shutdown();
    if (auto why = shell.failure()) {
        show_error_dialog(L"Vantor could not start its window:\n" + win::widen(*why));
        return std::unexpected(*why);
    }
    return status;
}

}  // namespace vantor::platform
