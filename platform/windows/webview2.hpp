// The part of the WebView2 COM interface the window shell uses, declared from
// Microsoft's public reference documentation. A COM interface is a table of
// function pointers, so every method up to the last one we call is declared in
// the documented order; slots we never call are named `unused_N` and keep their
// place only. Interfaces we implement (the completion and event handlers) carry
// their documented interface ids, which the runtime may ask for.
//
// The runtime is not linked: the shell finds the installed one and asks its
// browser library for an environment.
#pragma once

// The other Windows headers need its types.
#include <windows.h>

#include <objidl.h>
#include <unknwn.h>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace vantor::platform::wv2 {

struct EventToken {
    std::int64_t value;
};

enum WebResourceContext : int { web_resource_context_all = 0 };
enum MoveFocusReason : int { move_focus_programmatic = 0 };

// A slot of the table that we never call.
#define VANTOR_WV2_UNUSED(n) virtual HRESULT STDMETHODCALLTYPE unused_##n() = 0

struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NavigationCompletedEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2WebResourceRequestedEventArgs;

// --- handlers (implemented by us) ---------------------------------------------

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
    static constexpr GUID iid{0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Environment* environment) = 0;
};

struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
    static constexpr GUID iid{0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Controller* controller) = 0;
};

struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
    static constexpr GUID iid{0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) = 0;
};

struct ICoreWebView2NavigationCompletedEventHandler : IUnknown {
    static constexpr GUID iid{0xd33a35bf, 0x1c49, 0x4f98, {0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2NavigationCompletedEventArgs* args) = 0;
};

struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
    static constexpr GUID iid{0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};

struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
    static constexpr GUID iid{0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};

struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
    static constexpr GUID iid{0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};

struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
    static constexpr GUID iid{0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, LPCWSTR id) = 0;
};

struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
    static constexpr GUID iid{0x49511172, 0xcc67, 0x4bca, {0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, LPCWSTR result_as_json) = 0;
};

// --- runtime objects (called by us) -------------------------------------------

struct ICoreWebView2Environment : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE
    CreateCoreWebView2Controller(HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status_code, LPCWSTR reason,
                                                                LPCWSTR headers,
                                                                ICoreWebView2WebResourceResponse** response) = 0;
};

struct ICoreWebView2Controller : IUnknown {
    VANTOR_WV2_UNUSED(0);  // get_IsVisible
    virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;
    VANTOR_WV2_UNUSED(2);  // get_Bounds
    virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
    VANTOR_WV2_UNUSED(4);  // get_ZoomFactor
    VANTOR_WV2_UNUSED(5);  // put_ZoomFactor
    VANTOR_WV2_UNUSED(6);  // add_ZoomFactorChanged
    VANTOR_WV2_UNUSED(7);  // remove_ZoomFactorChanged
    VANTOR_WV2_UNUSED(8);  // SetBoundsAndZoomFactor
    virtual HRESULT STDMETHODCALLTYPE MoveFocus(MoveFocusReason reason) = 0;
    VANTOR_WV2_UNUSED(10);  // add_MoveFocusRequested
    VANTOR_WV2_UNUSED(11);  // remove_MoveFocusRequested
    VANTOR_WV2_UNUSED(12);  // add_GotFocus
    VANTOR_WV2_UNUSED(13);  // remove_GotFocus
    VANTOR_WV2_UNUSED(14);  // add_LostFocus
    VANTOR_WV2_UNUSED(15);  // remove_LostFocus
    VANTOR_WV2_UNUSED(16);  // add_AcceleratorKeyPressed
    VANTOR_WV2_UNUSED(17);  // remove_AcceleratorKeyPressed
    VANTOR_WV2_UNUSED(18);  // get_ParentWindow
    VANTOR_WV2_UNUSED(19);  // put_ParentWindow
    virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) = 0;
};

struct ICoreWebView2Settings : IUnknown {
    VANTOR_WV2_UNUSED(0);  // get_IsScriptEnabled
    VANTOR_WV2_UNUSED(1);  // put_IsScriptEnabled
    VANTOR_WV2_UNUSED(2);  // get_IsWebMessageEnabled
    virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL enabled) = 0;
    VANTOR_WV2_UNUSED(4);  // get_AreDefaultScriptDialogsEnabled
    VANTOR_WV2_UNUSED(5);  // put_AreDefaultScriptDialogsEnabled
    VANTOR_WV2_UNUSED(6);  // get_IsStatusBarEnabled
    virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL enabled) = 0;
    VANTOR_WV2_UNUSED(8);  // get_AreDevToolsEnabled
    virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL enabled) = 0;
    VANTOR_WV2_UNUSED(10);  // get_AreDefaultContextMenusEnabled
    VANTOR_WV2_UNUSED(11);  // put_AreDefaultContextMenusEnabled
    VANTOR_WV2_UNUSED(12);  // get_AreHostObjectsAllowed
    virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL allowed) = 0;
};

struct ICoreWebView2 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
    VANTOR_WV2_UNUSED(1);  // get_Source
    virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
    VANTOR_WV2_UNUSED(3);  // NavigateToString
    virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                             EventToken* token) = 0;
    VANTOR_WV2_UNUSED(5);   // remove_NavigationStarting
    VANTOR_WV2_UNUSED(6);   // add_ContentLoading
    VANTOR_WV2_UNUSED(7);   // remove_ContentLoading
    VANTOR_WV2_UNUSED(8);   // add_SourceChanged
    VANTOR_WV2_UNUSED(9);   // remove_SourceChanged
    VANTOR_WV2_UNUSED(10);  // add_HistoryChanged
    VANTOR_WV2_UNUSED(11);  // remove_HistoryChanged
    virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                              EventToken* token) = 0;
    VANTOR_WV2_UNUSED(13);  // remove_NavigationCompleted
    virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                                  EventToken* token) = 0;
    VANTOR_WV2_UNUSED(15);  // remove_FrameNavigationStarting
    VANTOR_WV2_UNUSED(16);  // add_FrameNavigationCompleted
    VANTOR_WV2_UNUSED(17);  // remove_FrameNavigationCompleted
    VANTOR_WV2_UNUSED(18);  // add_ScriptDialogOpening
    VANTOR_WV2_UNUSED(19);  // remove_ScriptDialogOpening
    VANTOR_WV2_UNUSED(20);  // add_PermissionRequested
    VANTOR_WV2_UNUSED(21);  // remove_PermissionRequested
    VANTOR_WV2_UNUSED(22);  // add_ProcessFailed
    VANTOR_WV2_UNUSED(23);  // remove_ProcessFailed
    virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
    VANTOR_WV2_UNUSED(25);  // RemoveScriptToExecuteOnDocumentCreated
    virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                                    ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
    VANTOR_WV2_UNUSED(27);  // CapturePreview
    VANTOR_WV2_UNUSED(28);  // Reload
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) = 0;
    VANTOR_WV2_UNUSED(30);  // PostWebMessageAsString
    virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                             EventToken* token) = 0;
    VANTOR_WV2_UNUSED(32);  // remove_WebMessageReceived
    VANTOR_WV2_UNUSED(33);  // CallDevToolsProtocolMethod
    VANTOR_WV2_UNUSED(34);  // get_BrowserProcessId
    VANTOR_WV2_UNUSED(35);  // get_CanGoBack
    VANTOR_WV2_UNUSED(36);  // get_CanGoForward
    VANTOR_WV2_UNUSED(37);  // GoBack
    VANTOR_WV2_UNUSED(38);  // GoForward
    VANTOR_WV2_UNUSED(39);  // GetDevToolsProtocolEventReceiver
    VANTOR_WV2_UNUSED(40);  // Stop
    virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                             EventToken* token) = 0;
    VANTOR_WV2_UNUSED(42);  // remove_NewWindowRequested
    VANTOR_WV2_UNUSED(43);  // add_DocumentTitleChanged
    VANTOR_WV2_UNUSED(44);  // remove_DocumentTitleChanged
    VANTOR_WV2_UNUSED(45);  // get_DocumentTitle
    VANTOR_WV2_UNUSED(46);  // AddHostObjectToScript
    VANTOR_WV2_UNUSED(47);  // RemoveHostObjectFromScript
    VANTOR_WV2_UNUSED(48);  // OpenDevToolsWindow
    VANTOR_WV2_UNUSED(49);  // add_ContainsFullScreenElementChanged
    VANTOR_WV2_UNUSED(50);  // remove_ContainsFullScreenElementChanged
    VANTOR_WV2_UNUSED(51);  // get_ContainsFullScreenElement
    virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                               EventToken* token) = 0;
    VANTOR_WV2_UNUSED(53);  // remove_WebResourceRequested
    virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, WebResourceContext context) = 0;
};

struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user_initiated) = 0;
    VANTOR_WV2_UNUSED(2);  // get_IsRedirected
    VANTOR_WV2_UNUSED(3);  // get_RequestHeaders
    VANTOR_WV2_UNUSED(4);  // get_Cancel
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
};

struct ICoreWebView2NavigationCompletedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) = 0;
};

struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    VANTOR_WV2_UNUSED(1);  // put_NewWindow
    VANTOR_WV2_UNUSED(2);  // get_NewWindow
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
    VANTOR_WV2_UNUSED(4);  // get_Handled
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user_initiated) = 0;
};

struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
    VANTOR_WV2_UNUSED(1);  // get_WebMessageAsJson
    virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* message) = 0;
};

struct ICoreWebView2WebResourceRequest : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
};

struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
    VANTOR_WV2_UNUSED(1);  // get_Response
    virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
};

struct ICoreWebView2WebResourceResponse : IUnknown {};

#undef VANTOR_WV2_UNUSED

// The browser library's entry point that creates an environment for the
// installed runtime; `runtime_kind` 0 is the installed (Evergreen) runtime.
using CreateEnvironmentFn =
    HRESULT(STDMETHODCALLTYPE*)(bool check_running_instance, int runtime_kind, LPCWSTR user_data_folder,
                                IUnknown* options, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);

// The browser library of the installed (Evergreen) runtime: where its updater
// registered it for the machine or the user, else the newest version in the
// default installation folders. Nothing when no runtime is installed.
std::optional<std::filesystem::path> find_runtime_library();

}  // namespace vantor::platform::wv2
