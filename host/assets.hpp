// The web interface's files, packed into the executable at build time. Each file
// is keyed by its absolute path ("/index.html") and Brotli-compressed where the
// build has Brotli (the Windows cross build has none and stores them as they
// are); it is decompressed per request. Immutable after start; any thread may read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace vantor::assets {

enum class Packing : std::uint8_t { brotli, stored };

struct Asset {
    std::string_view path;  // absolute, e.g. "/assets/index-abc.js"
    std::string_view mime;
    std::span<const std::uint8_t> data;  // as packed
    std::size_t size;                    // unpacked size
    Packing packing = Packing::brotli;
};

// Whether this build can unpack Brotli (the packer stores files without it).
bool has_brotli();

class AssetTable {
public:
    // `entries` must be sorted by path (the packer writes them so).
    explicit AssetTable(std::span<const Asset> entries) : m_entries(entries) {}

    // Exact lookup of an absolute key.
    const Asset* find(std::string_view key) const;

    // The file served for a request path: the path itself, then with ".html",
    // then as a folder's "index.html", and finally the home page, so deep links
    // and unknown routes land on a page. Null only when there is no home page.
    const Asset* resolve(std::string_view request_path) const;

private:
    std::span<const Asset> m_entries;
};

// The unpacked bytes of an asset.
std::expected<std::string, std::string> decompress(const Asset& asset);

// Content-Type for a file name, by extension; "application/octet-stream" when unknown.
std::string_view mime_for_path(std::string_view path);

// The table generated at build time from ui/dist (defined in the packed blob's index).
const AssetTable& embedded();

}  // namespace vantor::assets
