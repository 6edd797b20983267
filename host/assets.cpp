/*
 * Looks up files embedded in the program and unpacks them for serving. A request path is resolved
 * to a table entry through a short list of fallbacks, and the entry's bytes are then copied or
 * decompressed and checked against the recorded size. The lookups return pointers into the table,
 * so no file data is copied until it is unpacked. A separate function maps a file name to its
 * content type.
 */
#include "host/assets.hpp"

#if VANTOR_HAS_BROTLI
#include <brotli/decode.h>
#endif

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace vantor::assets {

// A binary search, so the entries must be sorted by path in plain byte order; an unsorted table
// would miss files that are present. The search gives the first entry not below the key, hence the
// equality check.
const Asset* AssetTable::find(std::string_view key) const {
    auto it = std::ranges::lower_bound(m_entries, key, {}, &Asset::path);
    if (it == m_entries.end() || it->path != key) return nullptr;
    return &*it;
}

const Asset* AssetTable::resolve(std::string_view request_path) const {
    std::string path(request_path);
    if (path.starts_with('/')) path.erase(0, 1);
    if (path.empty()) path = "index.html";

    // For "/drivers" this tries "/drivers", "/drivers.html", "/drivers/index.html" and then
    // "/index.html". The order matters: an exact file wins, and the start page answers unknown
    // paths.
    const std::array<std::string, 4> tries{
        "/" + path,
        "/" + path + ".html",
        "/" + path + "/index.html",
        std::string("/index.html"),
    };
    for (const auto& key : tries) {
        if (const Asset* a = find(key)) return a;
    }
    // Reached only when the table lacks even the start page.
    return nullptr;
}

bool has_brotli() {
    return VANTOR_HAS_BROTLI != 0;
}

// Stored files are copied as they are, and work in builds without Brotli too. A size that differs
// from the recorded one is reported as an error, so no partial file is returned.
std::expected<std::string, std::string> decompress(const Asset& asset) {
    const auto corrupt = [&asset] { return std::unexpected("corrupt embedded file " + std::string(asset.path)); };
    if (asset.packing == Packing::stored) {
        if (asset.data.size() != asset.size) return corrupt();
        return std::string(reinterpret_cast<const char*>(asset.data.data()), asset.data.size());
    }
#if VANTOR_HAS_BROTLI
    std::string out(asset.size, '\0');
    // Holds the buffer's capacity going in and the bytes written coming out. Data that unpacks to
    // more than the recorded size makes the decoder fail; data that unpacks to less is caught by
    // the comparison.
    std::size_t decoded = asset.size;
    const auto result = BrotliDecoderDecompress(asset.data.size(), asset.data.data(), &decoded,
                                                reinterpret_cast<std::uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size) return corrupt();
    return out;
#else
    return std::unexpected("embedded file " + std::string(asset.path) + " is compressed, and this build has no Brotli");
#endif
}

std::string_view mime_for_path(std::string_view path) {
    // Extensions are in lower case with their dot, to match the lowered text compared below. The
    // array length has to follow the number of rows.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> types{{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".txt", "text/plain; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".otf", "font/otf"},
        {".wasm", "application/wasm"},
        {".webmanifest", "application/manifest+json"},
    }};
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    // A dot before the last slash belongs to a folder: in "/v1.2/readme" the dot is at 3 and the
    // slash at 5, so the file has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        return "application/octet-stream";
    }
    std::string ext(path.substr(dot));
    // Makes ".PNG" match ".png". The parameter is unsigned because tolower is undefined for
    // negative values other than EOF.
    std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [e, mime] : types) {
        if (e == ext) return mime;
    }
    return "application/octet-stream";
}

}  // namespace vantor::assets
