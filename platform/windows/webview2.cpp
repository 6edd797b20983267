// Finding the installed WebView2 runtime.
#include "platform/windows/webview2.hpp"

#include <shlobj.h>

#include <vector>

namespace vantor::platform::wv2 {

namespace {

namespace fs = std::filesystem;

// The Evergreen runtime's client id with the updater that installs it.
constexpr const wchar_t* runtime_client = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// Reads a string value in two calls: the first asks for the size in bytes, the second fills a
// buffer of that size. RRF_RT_REG_SZ makes a value of another type fail, and the WOW6432 flag
// looks in the 32-bit view of the registry. A missing key, or a value that outgrows the buffer
// between the calls, gives nothing.
std::optional<std::wstring> registry_text(HKEY root, const std::wstring& key, const wchar_t* value) {
    DWORD bytes = 0;
    const DWORD flags = RRF_RT_REG_SZ | RRF_SUBKEY_WOW6432KEY;
    if (RegGetValueW(root, key.c_str(), value, flags, nullptr, nullptr, &bytes) != ERROR_SUCCESS || bytes == 0) {
        return std::nullopt;
    }
    std::wstring text(bytes / sizeof(wchar_t), L'\0');
    if (RegGetValueW(root, key.c_str(), value, flags, nullptr, text.data(), &bytes) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // The size counts the terminating NUL, so the text is cut at the first one: "1.2" reports 8
    // bytes, makes 4 characters and ends up as 3.
    text.resize(wcsnlen(text.c_str(), text.size()));
    return text;
}

std::optional<fs::path> known_folder(REFKNOWNFOLDERID id) {
    PWSTR raw = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
    std::optional<fs::path> out;
    if (SUCCEEDED(hr) && raw) out = fs::path(raw);
    // The API wants the buffer freed whether or not the call succeeded, and freeing null does
    // nothing. The path made above holds its own copy.
    CoTaskMemFree(raw);
    return out;
}

// The browser library inside a runtime folder ("<folder>\EBWebView\x64\...").
fs::path browser_library(const fs::path& runtime_folder) {
    return runtime_folder / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll";
}

// The newest version folder of an installation ("...\Application\120.0.2210.91").
std::optional<fs::path> newest_version_folder(const fs::path& application) {
    std::error_code ec;
    std::optional<fs::path> best;
    std::vector<int> best_version;
    // With an error code the iterator does not throw on opening: a missing folder acts as an empty
    // one and the result is nothing.
    for (const auto& entry : fs::directory_iterator(application, ec)) {
        if (!entry.is_directory(ec)) continue;
        std::vector<int> version;
        const std::wstring name = entry.path().filename().wstring();
        std::size_t start = 0;
        bool numeric = !name.empty();
        // The bound is <= so that a trailing dot is caught: "120." leaves start at 4, equal to the
        // size, and the empty part rejects the name. Without a trailing dot, start ends one past
        // the size.
        while (numeric && start <= name.size()) {
            const auto dot = std::min(name.find(L'.', start), name.size());
            const auto part = name.substr(start, dot - start);
            // At most eight digits per part keeps std::stoi within int, so it cannot throw.
            numeric = !part.empty() && part.size() < 9 && part.find_first_not_of(L"0123456789") == std::wstring::npos;
            if (numeric) version.push_back(std::stoi(part));
            start = dot + 1;
        }
        // Vectors compare number by number, so 120.0 beats 99.0, which plain text order would
        // reverse. A folder without the browser library is passed over even if its version is
        // higher.
        if (numeric && fs::is_regular_file(browser_library(entry.path()), ec) && version > best_version) {
            best_version = version;
            best = entry.path();
        }
    }
    return best;
}

// Where the installed runtime's browser library is: what its updater registered
// for the machine or the user, else the newest version in the default
// installation folders.
}  // namespace

// Gathers candidate folders in order of preference and returns the first whose library exists, so
// a stale registration falls through to the next candidate.
std::optional<fs::path> find_runtime_library() {
    std::vector<fs::path> folders;
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        const std::wstring state = std::wstring(L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\") + runtime_client;
        // This value is used as the complete runtime folder, while the Clients key below needs its
        // location and version joined.
        if (auto v = registry_text(root, state, L"EBWebView"); v && !v->empty()) folders.emplace_back(*v);
        const std::wstring client = std::wstring(L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\") + runtime_client;
        auto location = registry_text(root, client, L"location");
        auto version = registry_text(root, client, L"pv");
        if (location && version && !location->empty() && !version->empty()) {
            folders.push_back(fs::path(*location) / *version);
        }
    }
    for (const KNOWNFOLDERID* base : {&FOLDERID_ProgramFilesX86, &FOLDERID_ProgramFiles, &FOLDERID_LocalAppData}) {
        if (auto dir = known_folder(*base)) {
            if (auto newest = newest_version_folder(*dir / L"Microsoft" / L"EdgeWebView" / L"Application")) {
                folders.push_back(*newest);
            }
        }
    }
    std::error_code ec;
    for (const auto& folder : folders) {
        auto library = browser_library(folder);
        if (fs::is_regular_file(library, ec)) return library;
    }
    return std::nullopt;
}

}  // namespace vantor::platform::wv2
