#include "platform/credentials.hpp"

#include <libsecret/secret.h>

#include <memory>

#include "host/config.hpp"

namespace vantor::platform {

namespace {

const SecretSchema* schema() {
    static const SecretSchema s = {
        "com.vantor.dashboard.Credential",
        SECRET_SCHEMA_NONE,
        {
            {"name", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &s;
}

struct ErrorDeleter {
    void operator()(GError* e) const { g_error_free(e); }
};

std::string describe(const char* what, GError* e) {
    std::unique_ptr<GError, ErrorDeleter> owned(e);
    return std::string(what) + (owned ? std::string(": ") + owned->message : std::string());
}

class SecretServiceStore final : public CredentialStore {
public:
    std::expected<std::optional<std::string>, std::string> read(std::string_view name) override {
        const std::string n(name);
        GError* err = nullptr;
        gchar* value = secret_password_lookup_sync(schema(), nullptr, &err, "name", n.c_str(), nullptr);
        if (err) return std::unexpected(describe("reading credential failed", err));
        if (!value) return std::optional<std::string>{};
        std::string out(value);
        secret_password_free(value);  // wipes the secret from memory
        return out;
    }

    std::expected<void, std::string> store(std::string_view name, std::string_view value) override {
        const std::string n(name);
        const std::string v(value);
        const std::string label = std::string(config::product_name) + " " + n;
        GError* err = nullptr;
        const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), v.c_str(),
                                                       nullptr, &err, "name", n.c_str(), nullptr);
        if (!ok || err) return std::unexpected(describe("storing credential failed", err));
        return {};
    }

    std::expected<void, std::string> remove(std::string_view name) override {
        const std::string n(name);
        GError* err = nullptr;
        secret_password_clear_sync(schema(), nullptr, &err, "name", n.c_str(), nullptr);
        if (err) return std::unexpected(describe("deleting credential failed", err));
        return {};
    }
};

}  // namespace

CredentialStore& system_credentials() {
    static SecretServiceStore store;
    return store;
}

}  // namespace vantor::platform
