// Windows backend of the credential store: generic credentials of the signed-in
// user in the Credential Manager, one per name, under "<app id>/<name>".
#include "platform/credentials.hpp"

// The other Windows headers need its types.
#include <windows.h>

#include <wincred.h>

#include <vector>

#include "platform/windows/wide.hpp"

namespace vantor::platform {

namespace {

// The Credential Manager keeps at most 5 × 512 bytes per credential (older
// headers still say 512, the limit of Windows XP).
constexpr std::size_t max_blob_size = std::size_t{5} * 512;

struct CredentialDeleter {
    void operator()(CREDENTIALW* c) const { CredFree(c); }
};

class CredentialManagerStore final : public CredentialStore {
public:
    // Credentials are found by their target name, so the prefix must never change
    // once users have stored secrets under it.
    CredentialManagerStore(std::string_view app_id, std::string_view product_name)
        : m_prefix(win::widen(app_id) + L"/"), m_comment(win::widen(product_name)) {}

    std::expected<std::optional<std::string>, std::string> read(std::string_view name) override {
        const std::wstring target = m_prefix + win::widen(name);
        CREDENTIALW* raw = nullptr;
        if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &raw)) {
            const DWORD err = GetLastError();
            if (err == ERROR_NOT_FOUND) return std::optional<std::string>{};
            return std::unexpected("reading credential failed: " + win::error_text(err));
        }
        std::unique_ptr<CREDENTIALW, CredentialDeleter> cred(raw);
        std::string value(reinterpret_cast<const char*>(cred->CredentialBlob), cred->CredentialBlobSize);
        SecureZeroMemory(cred->CredentialBlob, cred->CredentialBlobSize);
        return value;
    }

    std::expected<void, std::string> store(std::string_view name, std::string_view value) override {
        if (value.size() > max_blob_size) {
            return std::unexpected("storing credential failed: the value is longer than " +
                                   std::to_string(max_blob_size) + " bytes");
        }
        std::wstring target = m_prefix + win::widen(name);
        std::wstring user = win::widen(name);
        // The value's own bytes (UTF-8), so what is read back is exactly what was stored.
        std::vector<BYTE> blob(value.begin(), value.end());
        CREDENTIALW cred{};
        cred.Type = CRED_TYPE_GENERIC;
        cred.TargetName = target.data();
        cred.Comment = m_comment.data();
        cred.CredentialBlobSize = static_cast<DWORD>(blob.size());
        cred.CredentialBlob = blob.empty() ? nullptr : blob.data();
        // Kept for this user on this computer, never roamed to others.
        cred.Persist = CRED_PERSIST_LOCAL_MACHINE;
        cred.UserName = user.data();
        const BOOL ok = CredWriteW(&cred, 0);
        const DWORD err = GetLastError();
        SecureZeroMemory(blob.data(), blob.size());
        if (!ok) return std::unexpected("storing credential failed: " + win::error_text(err));
        return {};
    }

    std::expected<void, std::string> remove(std::string_view name) override {
        const std::wstring target = m_prefix + win::widen(name);
        if (!CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) {
            const DWORD err = GetLastError();
            // Deleting what is not there leaves the store as asked.
            if (err != ERROR_NOT_FOUND) return std::unexpected("deleting credential failed: " + win::error_text(err));
        }
        return {};
    }

private:
    std::wstring m_prefix;
    std::wstring m_comment;
};

}  // namespace

std::unique_ptr<CredentialStore> open_system_credentials(std::string_view app_id, std::string_view product_name) {
    return std::make_unique<CredentialManagerStore>(app_id, product_name);
}

}  // namespace vantor::platform
