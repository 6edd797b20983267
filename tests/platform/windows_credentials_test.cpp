// The credential store against the real Credential Manager (run under Wine in CI).
// The other Windows headers need its types.
#include <windows.h>

#include <gtest/gtest.h>
#include <wincred.h>

#include <future>

#include "host/facilities.hpp"
#include "platform/credentials.hpp"
#include "platform/windows/wide.hpp"

namespace {

using namespace vantor::platform;

// Stored targets are this prefix, a slash and the name; the wide-string targets in the tests spell
// it out again and must change with it.
constexpr std::string_view app_id = "com.vantor.dashboard";

// Works on the current user's real credentials: both names are deleted before and after each test,
// so no test sees another's values, and anything already stored under these two targets is lost.
class WindowsCredentials : public testing::Test {
protected:
    void SetUp() override {
        // Removing a name that was never stored succeeds, so this also passes on an empty account.
        for (auto name : {"aiByoKey", "aiSharedToken"}) ASSERT_TRUE(store->remove(name).has_value());
    }
    void TearDown() override {
        for (auto name : {"aiByoKey", "aiSharedToken"}) (void)store->remove(name);
    }
    std::unique_ptr<CredentialStore> store = open_system_credentials(app_id, "Vantor");
};

// What the Credential Manager itself holds under a target name.
std::optional<std::string> raw_blob(const wchar_t* target) {
    CREDENTIALW* cred = nullptr;
    // Any failure to read gives nullopt, not just a missing credential.
    if (!CredReadW(target, CRED_TYPE_GENERIC, 0, &cred)) return std::nullopt;
    // The blob carries a size and no terminator, so it is copied by length and embedded zero bytes
    // survive.
    std::string value(reinterpret_cast<const char*>(cred->CredentialBlob), cred->CredentialBlobSize);
    // CredReadW allocates the record, so it is released here, after the value has been copied out.
    CredFree(cred);
    return value;
}

TEST_F(WindowsCredentials, StoreReadOverwriteDeleteBothNames) {
    const std::vector<std::pair<std::string, std::wstring>> names{
        {"aiByoKey", L"com.vantor.dashboard/aiByoKey"},
        {"aiSharedToken", L"com.vantor.dashboard/aiSharedToken"},
    };
    for (const auto& [name, target] : names) {
        SCOPED_TRACE(name);
        // A missing credential is a successful read that holds nullopt; value() would throw if the
        // read itself had failed.
        EXPECT_EQ(store->read(name).value(), std::nullopt);
        ASSERT_TRUE(store->store(name, "sk-first").has_value());
        EXPECT_EQ(store->read(name).value(), "sk-first");
        // Kept as a generic credential under the application's prefix.
        EXPECT_EQ(raw_blob(target.c_str()), "sk-first");

        // Overwrites the first value with a longer one ending in a two-byte UTF-8 character, 12
        // bytes in all.
        ASSERT_TRUE(store->store(name, "sk-second \xc3\xa9").has_value());
        EXPECT_EQ(store->read(name).value(), "sk-second \xc3\xa9");
    }
    // The two names are independent.
    ASSERT_TRUE(store->remove("aiByoKey").has_value());
    EXPECT_EQ(store->read("aiByoKey").value(), std::nullopt);
    EXPECT_EQ(store->read("aiSharedToken").value(), "sk-second \xc3\xa9");
    EXPECT_EQ(raw_blob(L"com.vantor.dashboard/aiByoKey"), std::nullopt);
    // Deleting again is not an error: the credential is gone as asked.
    EXPECT_TRUE(store->remove("aiByoKey").has_value());
}

TEST_F(WindowsCredentials, ValuesRoundTripExactly) {
    // The empty value must come back as an empty string, not as a missing credential. The explicit
    // length 3 keeps the zero byte, which would otherwise end the string after "a". 2560 bytes is
    // the largest blob the Credential Manager accepts.
    const std::vector<std::string> values{"", std::string("a\0b", 3), std::string(2560, 'k')};
    for (const auto& v : values) {
        const auto stored = store->store("aiByoKey", v);
        ASSERT_TRUE(stored.has_value()) << v.size() << " bytes: " << stored.error();
        EXPECT_EQ(store->read("aiByoKey").value(), v);
    }
}

TEST_F(WindowsCredentials, ATooLongValueIsRefusedAndTheOldOneKept) {
    ASSERT_TRUE(store->store("aiSharedToken", "kept").has_value());
    // One byte over the limit of 2560: the store fails as a whole and leaves the earlier value
    // untouched.
    const auto r = store->store("aiSharedToken", std::string(2561, 'x'));
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().find("storing credential failed"), std::string::npos);
    EXPECT_EQ(store->read("aiSharedToken").value(), "kept");
}

TEST_F(WindowsCredentials, AnotherApplicationsCredentialsAreNotOurs) {
    CREDENTIALW other{};
    std::wstring target = L"com.other.app/aiByoKey";
    std::string secret = "theirs";
    other.Type = CRED_TYPE_GENERIC;
    // The record only points into the local strings, so both must stay alive and unchanged until
    // CredWriteW returns.
    other.TargetName = target.data();
    other.CredentialBlobSize = static_cast<DWORD>(secret.size());
    other.CredentialBlob = reinterpret_cast<BYTE*>(secret.data());
    other.Persist = CRED_PERSIST_LOCAL_MACHINE;
    ASSERT_TRUE(CredWriteW(&other, 0));
    EXPECT_EQ(store->read("aiByoKey").value(), std::nullopt);
    // Removing our own absent name succeeds, and the entry with the same name under the other
    // prefix must survive it.
    ASSERT_TRUE(store->remove("aiByoKey").has_value());
    EXPECT_EQ(raw_blob(target.c_str()), "theirs");
    // TearDown removes names under our own prefix only, so this entry is deleted here.
    CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0);
}

class NoShell : public vantor::platform::Shell {
public:
    // Runs the work at once on the calling thread, since no UI loop runs in this test to pick it
    // up later.
    void post_to_ui(std::function<void()> fn) override { fn(); }
    void send_to_page(std::string) override {}
    std::expected<void, std::string> open_in_browser(const std::string&) override { return {}; }
    void notify(const std::string&, const std::string&) override {}
    void set_always_on_top(bool) override {}
    std::vector<vantor::platform::Monitor> monitors() override { return {}; }
    void run_script(const std::string&, std::function<void(std::expected<std::string, std::string>)>) override {}
    void close() override {}
};

// The page reaches the store only through the host's credential operations,
// which know the two names and nothing else.
TEST_F(WindowsCredentials, ThePageCannotUseAThirdName) {
    vantor::bridge::Dispatcher ops;
    NoShell shell;
    vantor::facilities::HttpFetcher fetcher;
    vantor::facilities::WorkerPool worker(1);
    // The facilities receive plain pointers, and the fixture keeps ownership of the store, so all
    // of these objects must outlive the calls below.
    vantor::facilities::register_host_facilities(
        ops, {.shell = &shell, .credentials = store.get(), .fetcher = &fetcher, .credential_worker = &worker});
    // Turns the callback into a blocking call: get() waits until the reply fills the promise, on
    // whichever thread that happens. The promise can live on the stack because of this wait, but
    // an operation that never replies would hang the test.
    const auto call = [&ops](std::string_view op, const vantor::bridge::Json& args) {
        std::promise<vantor::bridge::Result> p;
        ops.dispatch(op, args, [&p](vantor::bridge::Result r) { p.set_value(std::move(r)); });
        return p.get_future().get();
    };
    const auto refused = call("credential_set", {{"name", "aiOtherKey"}, {"value", "sk-nope"}});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "credential refused: aiOtherKey is not a Vantor credential");
    // Looks past the host's operations to show that the refused call wrote nothing.
    EXPECT_EQ(raw_blob(L"com.vantor.dashboard/aiOtherKey"), std::nullopt);
    EXPECT_FALSE(call("credential_get", {{"name", "aiOtherKey"}}).has_value());
    // A known name with a path in front is refused too, so names are compared whole and not by
    // their ending.
    EXPECT_FALSE(call("credential_delete", {{"name", "../aiByoKey"}}).has_value());

    // The two names go through to the Credential Manager.
    ASSERT_TRUE(call("credential_set", {{"name", "aiSharedToken"}, {"value", "tok"}}).has_value());
    EXPECT_EQ(raw_blob(L"com.vantor.dashboard/aiSharedToken"), "tok");
    EXPECT_EQ(call("credential_get", {{"name", "aiSharedToken"}}).value(), "tok");
}

}  // namespace
