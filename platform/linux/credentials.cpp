#include "platform/credentials.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <string>

namespace vantor::platform {

namespace {

struct ErrorDeleter {
    void operator()(GError* e) const { g_error_free(e); }
};

std::string describe(const char* what, GError* e) {
    std::unique_ptr<GError, ErrorDeleter> owned(e);
    return std::string(what) + (owned ? std::string(": ") + owned->message : std::string());
}

class SecretServiceStore final : public CredentialStore {
public:
    // Items are found by the schema name and their "name" attribute, so the
    // schema name must never change once users have stored secrets under it.
    SecretServiceStore(std::string_view app_id, std::string_view product_name)
        : m_schema_name(std::string(app_id) + ".Credential"), m_label_prefix(product_name) {
        m_schema.name = m_schema_name.c_str();
        m_schema.flags = SECRET_SCHEMA_NONE;
        m_schema.attributes[0] = {"name", SECRET_SCHEMA_ATTRIBUTE_STRING};
        m_schema.attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    }

    std::expected<std::optional<std::string>, std::string> read(std::string_view name) override {
        const std::string n(name);
        GError* err = nullptr;
        gchar* value = secret_password_lookup_sync(&m_schema, nullptr, &err, "name", n.c_str(), nullptr);
        if (err) return std::unexpected(describe("reading credential failed", err));
        if (!value) return std::optional<std::string>{};
        std::string out(value);
        secret_password_free(value);  // wipes the secret from memory
        return out;
    }

    std::expected<void, std::string> store(std::string_view name, std::string_view value) override {
        const std::string n(name);
        const std::string v(value);
        const std::string label = m_label_prefix + " " + n;
        GError* err = nullptr;
        const gboolean ok = secret_password_store_sync(&m_schema, SECRET_COLLECTION_DEFAULT, label.c_str(), v.c_str(),
                                                       nullptr, &err, "name", n.c_str(), nullptr);
        if (!ok || err) return std::unexpected(describe("storing credential failed", err));
        return {};
    }

    std::expected<void, std::string> remove(std::string_view name) override {
        const std::string n(name);
        GError* err = nullptr;
        secret_password_clear_sync(&m_schema, nullptr, &err, "name", n.c_str(), nullptr);
        if (err) return std::unexpected(describe("deleting credential failed", err));
        return {};
    }

private:
    std::string m_schema_name;
    std::string m_label_prefix;
    SecretSchema m_schema{};
};

}  // namespace

std::unique_ptr<CredentialStore> open_system_credentials(std::string_view app_id, std::string_view product_name) {
    return std::make_unique<SecretServiceStore>(app_id, product_name);
}

}  // namespace vantor::platform
