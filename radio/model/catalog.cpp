/*
 * Turns a model label into its catalog entry, derives the file paths and download address from
 * that entry, and judges from file metadata whether the model is installed. The final and partial
 * paths share one folder, so a finished download can be renamed into place.
 */
#include "radio/model/catalog.hpp"

#include "radio/text.hpp"

namespace vantor::radio::model {

// The result points into the static catalog, so it stays valid and callers may compare entries by
// address.
const Entry* find(std::string_view label) {
    for (const auto& e : catalog) {
        if (e.label == label) return &e;
    }
    return nullptr;
}

std::filesystem::path folder(const std::filesystem::path& data_dir) {
    return data_dir / "whisper";
}

std::filesystem::path file_path(const std::filesystem::path& data_dir, const Entry& entry) {
    return folder(data_dir) / entry.file_name;
}

std::filesystem::path partial_path(const std::filesystem::path& data_dir, const Entry& entry) {
    return folder(data_dir) / (std::string(entry.file_name) + ".part");
}

std::string download_url(std::string_view base_url, const Entry& entry) {
    return std::string(base_url) + "/resolve/main/" + std::string(entry.file_name);
}

nlohmann::ordered_json ModelInfo::to_json() const {
    nlohmann::ordered_json j;
    j["label"] = label;
    j["path"] = path ? nlohmann::ordered_json(*path) : nlohmann::ordered_json(nullptr);
    j["size_bytes"] = size_bytes ? nlohmann::ordered_json(*size_bytes) : nlohmann::ordered_json(nullptr);
    j["installed"] = installed;
    return j;
}

ModelInfo info(const Entry& entry, const std::optional<std::filesystem::path>& data_dir) {
    ModelInfo mi;
    mi.label = entry.label;
    if (!data_dir) return mi;
    const auto p = file_path(*data_dir, entry);
    mi.path = to_valid_utf8(p.string());
    std::error_code ec;
    const auto st = std::filesystem::status(p, ec);
    // The path is already set here, so an absent file still reports where it would go.
    if (ec || !std::filesystem::exists(st) || std::filesystem::is_directory(st)) return mi;
    const auto size = std::filesystem::file_size(p, ec);
    // Exactly 1'000'000 bytes counts as not installed; 1'000'001 counts as installed.
    if (ec || size <= installed_min_exclusive) return mi;
    mi.installed = true;
    mi.size_bytes = size;
    return mi;
}

}  // namespace vantor::radio::model
