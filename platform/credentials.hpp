// The operating system's per-user credential store (Secret Service on Linux).
// Calls block on the store: run them on a worker thread.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vantor::platform {

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    virtual std::expected<std::optional<std::string>, std::string> read(std::string_view name) = 0;
    virtual std::expected<void, std::string> store(std::string_view name, std::string_view value) = 0;
    virtual std::expected<void, std::string> remove(std::string_view name) = 0;
};

// The system's store, holding this application's secrets under its identifier;
// the product name labels them for the user.
std::unique_ptr<CredentialStore> open_system_credentials(std::string_view app_id, std::string_view product_name);

}  // namespace vantor::platform
