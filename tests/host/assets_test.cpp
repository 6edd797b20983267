/*
 * Checks that a request path finds the right asset and that its bytes come back unpacked. A small
 * in-memory table is filled from path and body pairs, packed with Brotli where the build has it
 * and stored as they are otherwise, and a helper runs a request through lookup and then
 * decompression, so most cases compare plain body text. Lookup falls back to the home page, which
 * is why a wrong route shows up as the text "home" and not as a missing asset.
 */
#include "host/assets.hpp"

#if VANTOR_HAS_BROTLI
#include <brotli/encode.h>
#endif
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using vantor::assets::Asset;
using vantor::assets::AssetTable;
using vantor::assets::Packing;

std::vector<std::uint8_t> packed(const std::string& body, [[maybe_unused]] Packing packing) {
#if VANTOR_HAS_BROTLI
    if (packing == Packing::brotli) {
        // The encoder reads n as the room available and overwrites it with the bytes written, so
        // the buffer starts at worst-case size and is cut to n afterwards. Without the cut the
        // blob would carry trailing zeros.
        std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(body.size()) + 16);
        std::size_t n = out.size();
        EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, body.size(),
                                          reinterpret_cast<const std::uint8_t*>(body.data()), &n, out.data()));
        out.resize(n);
        return out;
    }
#endif
    return {body.begin(), body.end()};
}

// A small table built the way the packer builds it: packed blobs, sorted keys.
class Table {
public:
    explicit Table(std::vector<std::pair<std::string, std::string>> files,
                   Packing packing = vantor::assets::has_brotli() ? Packing::brotli : Packing::stored) {
        // Sorting comes first because the three vectors and the entries take their order from the
        // files, and the table is meant to have sorted keys.
        std::ranges::sort(files);
        for (auto& [path, body] : files) {
            m_paths.push_back(path);
            m_blobs.push_back(packed(body, packing));
            m_sizes.push_back(body.size());
        }
        // Entries are made in a second pass, once the paths and blobs have stopped growing, so a
        // later push_back cannot move anything an entry may refer to.
        for (std::size_t i = 0; i < m_paths.size(); ++i) {
            m_entries.push_back(
                Asset{m_paths[i], vantor::assets::mime_for_path(m_paths[i]), m_blobs[i], m_sizes[i], packing});
        }
    }
    AssetTable table() const { return AssetTable(m_entries); }

private:
    std::vector<std::string> m_paths;
    std::vector<std::vector<std::uint8_t>> m_blobs;
    std::vector<std::size_t> m_sizes;
    std::vector<Asset> m_entries;
};

const Table& site() {
    static const Table t({
        {"/index.html", "home"},
        {"/session.html", "session"},
        {"/settings.html", "settings"},
        {"/404.html", "404: This page could not be found."},
        {"/docs/index.html", "docs"},
        {"/assets/app-1a2b.js", "console.log(1)"},
        {"/assets/app-1a2b.css", "body{}"},
    });
    return t;
}

std::string served(std::string_view request) {
    const auto table = site().table();
    const Asset* a = table.resolve(request);
    if (!a) return "<none>";
    return vantor::assets::decompress(*a).value();
}

TEST(AssetLookup, FollowsThePathThenHtmlThenFolderIndexThenHome) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/", "home"},
        {"", "home"},
        {"/index.html", "home"},
        {"/session", "session"},
        {"/settings", "settings"},
        {"/session.html", "session"},
        {"/docs", "docs"},
        {"/docs/", "home"},  // "docs/" + ".html" and "docs//index.html" are not keys
        {"/404", "404: This page could not be found."},
        {"/assets/app-1a2b.js", "console.log(1)"},
        // deep links and unknown routes land on the home page
        {"/nope", "home"},
        {"/session/extra", "home"},
        {"/assets/missing.js", "home"},
        // traversal-looking and encoded paths are just unknown keys: never outside the table
        {"/../index.html", "home"},
        {"/../../etc/passwd", "home"},
        {"/%2e%2e/%2e%2e/etc/passwd", "home"},
        {"/session%2ehtml", "home"},
        {"//session", "home"},
    };
    for (const auto& [request, body] : cases) EXPECT_EQ(served(request), body) << request;
}

TEST(AssetLookup, NotFoundOnlyWithoutAHomePage) {
    // With no "/index.html" in the table the last fallback has nothing to return, so an unknown
    // path gives null while "/session" still resolves through ".html".
    const Table t(std::vector<std::pair<std::string, std::string>>{{"/session.html", "session"}});
    const auto table = t.table();
    EXPECT_EQ(table.resolve("/nope"), nullptr);
    ASSERT_NE(table.resolve("/session"), nullptr);
}

TEST(AssetLookup, ServesTheRightContentType) {
    const auto table = site().table();
    EXPECT_EQ(table.resolve("/session")->mime, "text/html; charset=utf-8");
    // A missing script would fall back to the home page and report text/html, so this also proves
    // the exact key was found.
    EXPECT_EQ(table.resolve("/assets/app-1a2b.js")->mime, "text/javascript; charset=utf-8");
    EXPECT_EQ(table.resolve("/assets/app-1a2b.css")->mime, "text/css; charset=utf-8");
}

TEST(AssetLookup, ContentTypesByExtension) {
    using vantor::assets::mime_for_path;
    EXPECT_EQ(mime_for_path("/a/b.WOFF2"), "font/woff2");
    EXPECT_EQ(mime_for_path("/logo.svg"), "image/svg+xml");
    EXPECT_EQ(mime_for_path("/data.json"), "application/json");
    // The dot belongs to the folder "a.b", not to the file name, so it must not count as an
    // extension.
    EXPECT_EQ(mime_for_path("/a.b/noext"), "application/octet-stream");
    EXPECT_EQ(mime_for_path("/file.unknown"), "application/octet-stream");
}

TEST(AssetLookup, StoredFilesComeOutAsTheyWentIn) {
    // The explicit length keeps what follows the embedded zero: 6 + 1 + 1 + 7 = 15 characters,
    // plus the literal's own terminating zero, make 16.
    const std::string body("<html>\0\xff</html>", 16);
    const Table t({{"/index.html", body}}, Packing::stored);
    EXPECT_EQ(vantor::assets::decompress(*t.table().resolve("/")).value(), body);
}

TEST(AssetLookup, CorruptBlobIsAnErrorNotGarbage) {
    const std::vector<std::uint8_t> junk{1, 2, 3, 4, 5};
    // Both assets claim 10 unpacked bytes. The stored one holds only 5, so the size mismatch alone
    // must be reported, and either error has to name the path.
    for (const Asset& bad : {Asset{"/x.html", "text/html", junk, 10, Packing::brotli},
                             Asset{"/x.html", "text/html", junk, 10, Packing::stored}}) {
        const auto r = vantor::assets::decompress(bad);
        ASSERT_FALSE(r.has_value());
        EXPECT_NE(r.error().find("/x.html"), std::string::npos) << r.error();
    }
}

}  // namespace
