#include "platform/thread_name.hpp"

#include <windows.h>

#include "platform/windows/wide.hpp"

namespace vantor::platform {

void name_thread(std::thread& thread, const char* name) {
    // Debuggers and Process Explorer show the thread's description. The call
    // came with Windows 10 1607, so it is looked up rather than linked.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const auto set_description = [] {
        HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
        return kernel ? reinterpret_cast<SetDescription>(
                            reinterpret_cast<void (*)()>(GetProcAddress(kernel, "SetThreadDescription")))
                      : nullptr;
    }();
    auto* handle = static_cast<HANDLE>(pthread_gethandle(thread.native_handle()));
    if (set_description && handle) set_description(handle, win::widen(name).c_str());
}

}  // namespace vantor::platform
