#include "mv/detect.hpp"

#include <algorithm>
#include <type_traits>

#include "util/utf8.hpp"

namespace vantor::mv {

namespace {

// Paths from UTF-8 text: on Windows a plain string would be read in the ANSI
// code page, and a user folder such as "C:\\Users\\Zoë" would be lost.
std::filesystem::path utf8_path(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

bool tasklist_finds(const Seams& seams, const std::string& image) {
    const auto out = seams.run_capture("tasklist", {"/FI", "IMAGENAME eq " + image, "/NH"});
    if (!out) return false;
    // The "no tasks" message names neither image, so a plain substring test is enough.
    return text::lossy_utf8(*out).find(image) != std::string::npos;
}

}  // namespace

namespace {

// A template, so only the branch for this system's path type is compiled.
template <typename Path>
std::string native_path_text(const Path& p) {
    if constexpr (std::is_same_v<typename Path::value_type, char>) {
        return text::lossy_utf8(p.native());
    } else {
        // Wide paths (Windows) are UTF-16.
        static_assert(sizeof(typename Path::value_type) == sizeof(char16_t));
        const auto& w = p.native();
        return text::lossy_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size()));
    }
}

}  // namespace

std::string path_text(const std::filesystem::path& p) {
    return native_path_text(p);
}

nlohmann::ordered_json Status::to_json() const {
    nlohmann::ordered_json j;
    switch (kind) {
        case Kind::already_running: j["kind"] = "already-running"; break;
        case Kind::started:
            j["kind"] = "started";
            j["path"] = path;
            break;
        case Kind::not_installed: j["kind"] = "not-installed"; break;
        case Kind::spawn_failed:
            j["kind"] = "spawn-failed";
            j["path"] = path;
            j["error"] = error;
            break;
    }
    return j;
}

bool windows_is_running(const Seams& seams) {
    return tasklist_finds(seams, exe_current) || tasklist_finds(seams, exe_older);
}

const std::vector<std::string>& linux_process_names() {
    // The Windows names, plus what the Linux packages and AppImages run as.
    static const std::vector<std::string> names{
        exe_current, exe_older, "MultiViewer", "multiviewer", "MultiViewer for F1", "multiviewer-for-f1",
    };
    return names;
}

bool linux_is_running(const Seams& seams) {
    const auto running = seams.process_names();
    return std::ranges::any_of(running, [](const std::string& name) {
        return std::ranges::find(linux_process_names(), name) != linux_process_names().end();
    });
}

namespace {

std::vector<std::filesystem::path> from_env(const Seams& seams) {
    std::vector<std::filesystem::path> out;
    if (auto v = seams.get_env("VANTOR_MV_EXE")) out.push_back(utf8_path(*v));
    return out;
}

}  // namespace

std::vector<std::filesystem::path> windows_candidates(const Seams& seams) {
    auto out = from_env(seams);
    if (auto local = seams.get_env("LOCALAPPDATA")) {
        // Joined with the Windows separator whatever machine computes it, so the
        // paths are what Windows itself would see.
        const std::string& base = *local;
        const auto join = [&](std::initializer_list<std::string_view> parts) {
            std::string p = base;
            for (auto part : parts) {
                if (!p.empty() && p.back() != '\\' && p.back() != '/') p += '\\';
                p += part;
            }
            return utf8_path(p);
        };
        out.push_back(join({"multiviewer", "MultiViewer.exe"}));
        out.push_back(join({"MultiViewerForF1", "MultiViewer for F1.exe"}));
        out.push_back(join({"Programs", "multiviewer-for-f1", "MultiViewer for F1.exe"}));
    }
    out.emplace_back("C:\\Program Files\\MultiViewer\\MultiViewer.exe");
    out.emplace_back("C:\\Program Files\\MultiViewer for F1\\MultiViewer for F1.exe");
    out.emplace_back("C:\\Program Files (x86)\\MultiViewer for F1\\MultiViewer for F1.exe");
    return out;
}

std::vector<std::filesystem::path> linux_candidates(const Seams& seams) {
    auto out = from_env(seams);
    // Per-user installs first, as on Windows: an AppImage or unpacked build in the
    // user's own folders wins over a system package.
    if (auto home = seams.get_env("HOME")) {
        const std::filesystem::path h = utf8_path(*home);
        out.push_back(h / ".local/bin/multiviewer");
        out.push_back(h / "Applications/MultiViewer.AppImage");
        out.push_back(h / ".local/share/multiviewer/multiviewer");
    }
    out.emplace_back("/usr/bin/multiviewer");
    out.emplace_back("/usr/bin/multiviewer-for-f1");
    out.emplace_back("/opt/MultiViewer/multiviewer");
    out.emplace_back("/opt/MultiViewer for F1/multiviewer-for-f1");
    out.emplace_back("/usr/lib/multiviewer/multiviewer");
    out.emplace_back("/var/lib/flatpak/exports/bin/app.multiviewer.MultiViewer");
    out.emplace_back("/snap/bin/multiviewer");
    return out;
}

bool Detector::is_running() const {
    return m_flavour == Flavour::windows ? windows_is_running(m_seams) : linux_is_running(m_seams);
}

std::optional<std::filesystem::path> Detector::find_executable() const {
    const auto candidates = m_flavour == Flavour::windows ? windows_candidates(m_seams) : linux_candidates(m_seams);
    for (const auto& c : candidates) {
        if (m_seams.is_regular_file(c)) return c;
    }
    return std::nullopt;
}

Status Detector::status() const {
    if (is_running()) return {Status::Kind::already_running, {}, {}};
    if (auto exe = find_executable()) return {Status::Kind::started, path_text(*exe), {}};
    return {Status::Kind::not_installed, {}, {}};
}

Status Detector::launch() const {
    if (is_running()) return {Status::Kind::already_running, {}, {}};
    auto exe = find_executable();
    if (!exe) return {Status::Kind::not_installed, {}, {}};
    if (auto err = m_seams.spawn_detached(*exe)) return {Status::Kind::spawn_failed, path_text(*exe), *err};
    return {Status::Kind::started, path_text(*exe), {}};
}

}  // namespace vantor::mv
