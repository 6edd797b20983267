/*
 * Checks how model labels map to entries, and entries to file paths, download addresses and
 * installed status. find() returns an entry or null, and that entry feeds file_path(),
 * partial_path(), download_url() and info(). The tests of the installed flag write real files into
 * a fresh temporary folder, because the answer depends on what is on disk.
 */
#include "radio/model/catalog.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace vantor::radio::model;
namespace fs = std::filesystem;

// Owns a new, empty folder for the object's lifetime. Removal uses the error_code overload,
// because an exception leaving the destructor would end the test program.
class TempDir {
public:
    TempDir() {
        // mkdtemp overwrites the X characters in place, so the template must be a writable array,
        // not a string literal.
        char tmpl[] = "/tmp/vantor-catalog-XXXXXX";
        m_path = ::mkdtemp(tmpl);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

void write_bytes(const fs::path& p, std::size_t n) {
    fs::create_directories(p.parent_path());
    // The temporary stream is closed at the end of this statement, so the file has its full size
    // when the function returns.
    std::ofstream(p, std::ios::binary) << std::string(n, 'x');
}

TEST(Catalog, LooksLabelsUpExactly) {
    ASSERT_NE(find("tiny.en"), nullptr);
    EXPECT_EQ(find("base.en")->file_name, "ggml-base.en.bin");
    EXPECT_EQ(find("small.en")->file_name, "ggml-small.en.bin");
    for (const char* unknown : {"BASE.EN", "Base.en", "base", "medium.en", "", " tiny.en"}) {
        EXPECT_EQ(find(unknown), nullptr) << unknown;
    }
}

TEST(Catalog, PathsAndAddress) {
    const Entry& tiny = *find("tiny.en");
    EXPECT_EQ(file_path("/data/com.vantor.dashboard", tiny), "/data/com.vantor.dashboard/whisper/ggml-tiny.en.bin");
    EXPECT_EQ(partial_path("/d", tiny), "/d/whisper/ggml-tiny.en.bin.part");
    EXPECT_EQ(download_url("https://models.example/repo", tiny),
              "https://models.example/repo/resolve/main/ggml-tiny.en.bin");
}

TEST(ModelInfo, InstalledOnlyAboveOneMillionBytes) {
    struct Case {
        const char* what;
        std::optional<std::size_t> size;  // nothing: no file
        bool directory;
        bool installed;
    };
    const Case cases[] = {
        {"missing", std::nullopt, false, false},
        {"a directory in its place", std::nullopt, true, false},
        {"ten bytes", 10, false, false},
        {"exactly 1 000 000 bytes", 1'000'000, false, false},
        {"1 000 001 bytes", 1'000'001, false, true},
    };
    for (const auto& c : cases) {
        // A new folder per case keeps one case's file from deciding the next.
        TempDir dir;
        const Entry& base = *find("base.en");
        const auto p = file_path(dir.path(), base);
        if (c.size) write_bytes(p, *c.size);
        if (c.directory) fs::create_directories(p);
        const ModelInfo mi = info(base, dir.path());
        EXPECT_EQ(mi.installed, c.installed) << c.what;
        // A size goes with an installed model only: the ten-byte file exists, yet size_bytes stays
        // empty.
        EXPECT_EQ(mi.size_bytes.has_value(), c.installed) << c.what;
        if (c.installed) {
            EXPECT_EQ(*mi.size_bytes, *c.size);
        }
        EXPECT_EQ(mi.path, p.string()) << c.what;
    }
}

TEST(ModelInfo, JsonKeepsMemberOrderAndNulls) {
    TempDir dir;
    const Entry& small = *find("small.en");
    write_bytes(file_path(dir.path(), small), 1'000'001);
    EXPECT_EQ(info(small, dir.path()).to_json().dump(), R"({"label":"small.en","path":")" +
                                                            file_path(dir.path(), small).string() +
                                                            R"(","size_bytes":1000001,"installed":true})");
    EXPECT_EQ(info(small, std::nullopt).to_json().dump(),
              R"({"label":"small.en","path":null,"size_bytes":null,"installed":false})");
}

TEST(ModelInfo, PathThatIsNotUtf8IsShownWithReplacements) {
    // The byte E9 before the end of the string is not valid UTF-8. info() has to replace it with
    // U+FFFD, the bytes EF BF BD, because dump() throws on invalid UTF-8 by default.
    const ModelInfo mi = info(*find("tiny.en"), fs::path("/tmp/caf\xE9"));
    ASSERT_TRUE(mi.path);
    EXPECT_EQ(*mi.path, "/tmp/caf\xEF\xBF\xBD/whisper/ggml-tiny.en.bin");
    EXPECT_NO_THROW((void)mi.to_json().dump());
}

}  // namespace
