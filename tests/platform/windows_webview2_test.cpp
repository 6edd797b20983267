// Finding the installed WebView2 runtime, against the real registry and file
// system (run under Wine, which has no runtime of its own).
// The other Windows headers need its types.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/windows/webview2.hpp"
#include "platform/windows/wide.hpp"

namespace {

namespace fs = std::filesystem;
using vantor::platform::wv2::find_runtime_library;

// Both paths are relative to a registry hive; the helpers below use them under HKEY_CURRENT_USER.
const std::wstring client_state =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
const std::wstring clients = L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// Creates the key if needed and writes one string value. The 32-bit registry view is named here
// and in forget_user_keys, so both work on the same keys.
void set_user_value(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr,
                              &h, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(h);
}

void forget_user_keys() {
    // The result is ignored because a key that does not exist is the normal case.
    for (const auto& key : {client_state, clients}) RegDeleteKeyExW(HKEY_CURRENT_USER, key.c_str(), KEY_WOW64_32KEY, 0);
}

class RuntimeLookup : public testing::Test {
protected:
    void SetUp() override {
        // Keys left by a run that stopped before TearDown would otherwise be found by the next
        // test.
        forget_user_keys();
        root = fs::temp_directory_path() / ("vantor-webview2-" + std::to_string(GetCurrentProcessId()));
        fs::create_directories(root);
    }
    void TearDown() override {
        forget_user_keys();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // A runtime version folder with its browser library.
    fs::path make_runtime(const std::wstring& version) {
        const fs::path folder = root / version;
        fs::create_directories(folder / L"EBWebView" / L"x64");
        // Two bytes are no loadable library, so these tests cover finding the file and not loading
        // it.
        std::ofstream(folder / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll") << "MZ";
        return folder;
    }
    fs::path root;
};

TEST_F(RuntimeLookup, NothingInstalledIsNothingFound) {
    EXPECT_EQ(find_runtime_library(), std::nullopt);
}

TEST_F(RuntimeLookup, TheUpdatersRegistrationForTheUserIsFollowed) {
    const auto folder = make_runtime(L"131.0.2903.99");
    // This value holds the version folder itself, to which the lookup adds the rest of the path.
    set_user_value(client_state, L"EBWebView", folder.wstring());
    EXPECT_EQ(find_runtime_library(), folder / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll");
}

TEST_F(RuntimeLookup, LocationAndVersionNameTheFolderToo) {
    const auto folder = make_runtime(L"120.0.2210.91");
    // Here the folder comes in two parts: location names the parent and pv the version folder
    // inside it.
    set_user_value(clients, L"location", root.wstring());
    set_user_value(clients, L"pv", L"120.0.2210.91");
    EXPECT_EQ(find_runtime_library(), folder / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll");
}

TEST_F(RuntimeLookup, ARegistrationWithoutTheLibraryIsNotARuntime) {
    // An uninstall can leave the registration behind.
    set_user_value(client_state, L"EBWebView", (root / L"gone").wstring());
    set_user_value(clients, L"location", root.wstring());
    set_user_value(clients, L"pv", L"99.0.0.1");
    EXPECT_EQ(find_runtime_library(), std::nullopt);
}

}  // namespace
