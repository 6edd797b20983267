// Text at the Windows API boundary: the API speaks UTF-16, the rest of the
// program UTF-8. Pure functions; any thread.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace vantor::platform::win {

// Invalid UTF-8 becomes U+FFFD.
std::wstring widen(std::string_view utf8);
// Nothing when the text holds an unpaired surrogate (which no UTF-8 can carry).
std::optional<std::string> narrow(std::wstring_view utf16);
// As narrow, with unpaired surrogates replaced by U+FFFD.
std::string narrow_lossy(std::wstring_view utf16);

// The system's message for an error code, without the trailing line break.
std::string error_text(DWORD code);

// One argument quoted so that CommandLineToArgvW and the C runtime read it back
// unchanged.
std::wstring quote_argument(std::wstring_view arg);

// Closes a kernel handle when it goes out of scope.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : m_h(h) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& o) noexcept : m_h(o.release()) {}
    Handle& operator=(Handle&& o) noexcept {
        if (this != &o) {
            reset();
            m_h = o.release();
        }
        return *this;
    }
    HANDLE get() const { return m_h; }
    HANDLE* out() {
        reset();
        return &m_h;
    }
    HANDLE release() {
        HANDLE h = m_h;
        m_h = nullptr;
        return h;
    }
    void reset() {
        if (m_h && m_h != INVALID_HANDLE_VALUE) CloseHandle(m_h);
        m_h = nullptr;
    }
    explicit operator bool() const { return m_h && m_h != INVALID_HANDLE_VALUE; }

private:
    HANDLE m_h = nullptr;
};

}  // namespace vantor::platform::win
