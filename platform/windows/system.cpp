// Windows backend of the operating-system services.
#include "platform/system.hpp"

// The other Windows headers need its types.
#include <windows.h>

#include <shlobj.h>
#include <tlhelp32.h>

#include <array>
#include <mutex>

#include "platform/windows/wide.hpp"

namespace vantor::platform {

namespace {

using win::Handle;

// Owns a string that the shell allocates with the COM task allocator. CoTaskMemFree accepts null,
// so the destructor also works when nothing was ever stored.
struct CoTaskString {
    wchar_t* p = nullptr;
    ~CoTaskString() { CoTaskMemFree(p); }
};

// Asks for the size first, then reads. The first call counts the terminator and the second does
// not: for "abc", n is 4 and written is 3, so the resize drops the spare character.
std::optional<std::wstring> env_wide(const wchar_t* name) {
    const DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return std::nullopt;
    std::wstring value(n, L'\0');
    const DWORD written = GetEnvironmentVariableW(name, value.data(), n);
    // A set but empty variable gives n = 1 and written = 0, and comes back as an empty string,
    // distinct from unset. written >= n means the value grew between the two calls, so the buffer
    // holds no usable value.
    if (written == 0 || written >= n) return written == 0 ? std::optional<std::wstring>(std::wstring()) : std::nullopt;
    value.resize(written);
    return value;
}

bool has_extension(const std::filesystem::path& p) {
    return p.has_extension();
}

// Finds a bare program name on PATH ourselves: CreateProcess would look in the
// current folder first, where a planted "tasklist.exe" must never win.
std::optional<std::filesystem::path> find_program(const std::string& program) {
    const std::filesystem::path given(win::widen(program));
    if (given.empty()) return std::nullopt;
    // A name with a separator or drive colon is a path already: it is taken as it stands, with no
    // PATH search and no added extension.
    if (program.find_first_of("\\/:") != std::string::npos) {
        return platform::is_regular_file(given) ? std::optional(given) : std::nullopt;
    }
    const auto path = env_wide(L"PATH");
    if (!path) return std::nullopt;
    std::size_t start = 0;
    while (start <= path->size()) {
        // Without a further semicolon, find gives npos and min clamps it to the size. For
        // "C:\a;C:\b" (size 9) the entries end at 4 and 9; start then becomes 10 and the loop
        // stops.
        const auto end = std::min(path->find(L';', start), path->size());
        std::wstring dir = path->substr(start, end - start);
        start = end + 1;
        if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"') dir = dir.substr(1, dir.size() - 2);
        const std::filesystem::path base(dir);
        // An empty or relative entry would resolve against the current folder, which this search
        // has to keep out.
        if (dir.empty() || !base.is_absolute()) continue;
        if (has_extension(given) && platform::is_regular_file(base / given)) return base / given;
        for (const wchar_t* ext : {L".exe", L".com"}) {
            auto candidate = base / given;
            // Appends rather than replaces, so "tool.v2" becomes "tool.v2.exe" and not "tool.exe".
            candidate += ext;
            if (platform::is_regular_file(candidate)) return candidate;
        }
    }
    return std::nullopt;
}

// Inheritable handles reach only the child they are meant for: each start names
// its handles explicitly, so parallel starts never pick up each other's pipes.
struct AttributeList {
    std::vector<unsigned char> storage;
    LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;
    // The attribute list keeps a pointer to this array, not a copy, so it has to live until the
    // list is deleted. That is also why copying is disabled.
    std::vector<HANDLE> handles;

    explicit AttributeList(std::vector<HANDLE> inherit) : handles(std::move(inherit)) {
        SIZE_T size = 0;
        // This call is expected to fail; it only reports the bytes needed for one attribute.
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage.resize(size);
        list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) {
            // A null list tells the caller that setup failed and keeps the destructor from
            // deleting a list that was never initialised.
            list = nullptr;
            return;
        }
        if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, static_cast<void*>(handles.data()),
                                       handles.size() * sizeof(HANDLE), nullptr, nullptr)) {
            DeleteProcThreadAttributeList(list);
            list = nullptr;
        }
    }
    ~AttributeList() {
        if (list) DeleteProcThreadAttributeList(list);
    }
    AttributeList(const AttributeList&) = delete;
    AttributeList& operator=(const AttributeList&) = delete;
};

Handle open_null(DWORD access) {
    // The handle must be inheritable, because a handle list may name only inheritable handles.
    SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
    return Handle(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr));
}

}  // namespace

std::optional<std::filesystem::path> user_data_dir(std::string_view app_id) {
    CoTaskString folder;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder.p)) || !folder.p) {
        return std::nullopt;
    }
    return std::filesystem::path(folder.p) / win::widen(app_id);
}

std::optional<std::string> get_env(const std::string& name) {
    const auto value = env_wide(win::widen(name).c_str());
    if (!value) return std::nullopt;
    return win::narrow(*value);
}

std::optional<std::string> run_capture(const std::string& program, const std::vector<std::string>& args) {
    const auto exe = find_program(program);
    if (!exe) return std::nullopt;

    SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
    Handle read_end;
    Handle write_end;
    if (!CreatePipe(read_end.out(), write_end.out(), &inheritable, 0)) return std::nullopt;
    // Our end stays with us.
    SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);
    Handle null_in = open_null(GENERIC_READ);
    Handle null_err = open_null(GENERIC_WRITE);
    if (!null_in || !null_err) return std::nullopt;

    // The child sees the name as the caller gave it, while the resolved path goes to
    // CreateProcessW separately.
    std::wstring command_line = win::quote_argument(win::widen(program));
    for (const auto& a : args) command_line += L" " + win::quote_argument(win::widen(a));

    AttributeList attributes({null_in.get(), write_end.get(), null_err.get()});
    if (!attributes.list) return std::nullopt;
    STARTUPINFOEXW si{};
    // The size of the extended structure goes here, matching EXTENDED_STARTUPINFO_PRESENT below;
    // otherwise the handle list would not be used.
    si.StartupInfo.cb = sizeof(si);
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = null_in.get();
    si.StartupInfo.hStdOutput = write_end.get();
    si.StartupInfo.hStdError = null_err.get();
    si.lpAttributeList = attributes.list;
    PROCESS_INFORMATION pi{};
    // Inheritance must be TRUE for the handle list to work; the list then narrows it to the three
    // standard handles. CreateProcessW may write to the command line, hence the mutable buffer.
    if (!CreateProcessW(exe->c_str(), command_line.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                        &si.StartupInfo, &pi)) {
        return std::nullopt;
    }
    Handle process(pi.hProcess);
    Handle thread(pi.hThread);
    // Only the child holds the write end now, so the read ends when it exits.
    write_end.reset();
    null_in.reset();
    null_err.reset();

    std::string captured;
    std::array<char, 4096> buf{};
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(read_end.get(), buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr) || n == 0) break;
        captured.append(buf.data(), n);
    }
    // Waiting comes after draining the pipe: a child blocked on a full pipe would never exit. The
    // exit code is not read, so a result means only that the program started.
    WaitForSingleObject(process.get(), INFINITE);
    return captured;
}

bool is_regular_file(const std::filesystem::path& p) {
    // The error_code overload reports failures without throwing, so a missing or unreadable path
    // simply yields false.
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec) && !ec;
}

// Ignores the path and reports true on Windows.
bool has_gpu_render_node(const std::filesystem::path&) {
    return true;
}

// Gives one entry per process, so a name can repeat. A failed snapshot yields an empty list.
std::vector<std::string> process_names() {
    std::vector<std::string> names;
    Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return names;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        names.push_back(win::narrow_lossy(entry.szExeFile));
    }
    return names;
}

// The result is inverted: nullopt means the program started, a string is the error text.
std::optional<std::string> spawn_detached(const std::filesystem::path& path) {
    // Refuse what CreateProcess would refuse anyway, with the system's own words.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return win::error_text(GetLastError());
    // The attribute query succeeded here, so there is no last error to report and a fixed code
    // supplies the text.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return win::error_text(ERROR_ACCESS_DENIED);

    std::wstring command_line = win::quote_argument(path.native());
    const std::filesystem::path folder = path.parent_path();
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    // No console, no handles and a process group of its own: closing Vantor (or
    // the console it was started from) does not end MultiViewer.
    if (!CreateProcessW(path.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &si, &pi)) {
        return win::error_text(GetLastError());
    }
    // Closing these handles does not end the process; it only gives up our references to it.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return std::nullopt;
}

Os current_os() {
    return Os::windows;
}

}  // namespace vantor::platform
