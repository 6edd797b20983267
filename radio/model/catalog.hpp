// The three English-only speech models the radio can use, where their files
// live under the per-user data folder, and when a model counts as installed.
// Pure apart from reading file metadata; any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vantor::radio::model {

struct Entry {
    std::string_view label;
    std::string_view file_name;
};

inline constexpr std::array<Entry, 3> catalog{{
    {"tiny.en", "ggml-tiny.en.bin"},
    {"base.en", "ggml-base.en.bin"},
    {"small.en", "ggml-small.en.bin"},
}};

// A model file this size or smaller is an error page or a cut download, not a model.
inline constexpr std::uintmax_t installed_min_exclusive = 1'000'000;

inline constexpr std::string_view no_data_dir = "could not resolve app data dir";

// Resolves the per-user data folder; nothing when the system cannot say.
using DataDir = std::function<std::optional<std::filesystem::path>()>;

// Exact, case-sensitive.
const Entry* find(std::string_view label);

std::filesystem::path folder(const std::filesystem::path& data_dir);
std::filesystem::path file_path(const std::filesystem::path& data_dir, const Entry& entry);
std::filesystem::path partial_path(const std::filesystem::path& data_dir, const Entry& entry);
std::string download_url(std::string_view base_url, const Entry& entry);

struct ModelInfo {
    std::string label;
    std::optional<std::string> path;
    std::optional<std::uintmax_t> size_bytes;
    bool installed = false;

    nlohmann::ordered_json to_json() const;
};

// Read afresh from the file system; never fails.
ModelInfo info(const Entry& entry, const std::optional<std::filesystem::path>& data_dir);

}  // namespace vantor::radio::model
