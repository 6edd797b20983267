// Finding out whether MultiViewer runs, where it is installed, and starting it.
//
// The checks are portable code behind small seams (run a program and capture its
// output, test for a regular file, read an environment variable, list process
// names, start a detached process), so the Windows rules run and are tested on
// any machine. Nothing is remembered between calls. Any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantor::mv {

// The two generations of MultiViewer, as their Windows executables are named.
inline constexpr const char* exe_current = "MultiViewer.exe";
inline constexpr const char* exe_older = "MultiViewer for F1.exe";

struct Seams {
    // Runs `program` with `args`, waits for it and answers its standard output;
    // nothing when it could not be started.
    std::function<std::optional<std::string>(const std::string& program, const std::vector<std::string>& args)>
        run_capture;
    // True only for an existing regular file; unreadable paths count as absent.
    std::function<bool(const std::filesystem::path&)> is_regular_file;
    // The variable's value; nothing when unset or not valid Unicode.
    std::function<std::optional<std::string>(const std::string& name)> get_env;
    // Names of the running processes (executable base names and command names).
    std::function<std::vector<std::string>()> process_names;
    // Starts `path` with no arguments, detached so it outlives us; answers the
    // system's error text on failure.
    std::function<std::optional<std::string>(const std::filesystem::path& path)> spawn_detached;
};

enum class Flavour { windows, linux };

struct Status {
    enum class Kind { already_running, started, not_installed, spawn_failed };
    Kind kind;
    std::string path;
    std::string error;

    // {"kind", "path"?, "error"?} in that order.
    nlohmann::ordered_json to_json() const;
    bool operator==(const Status&) const = default;
};

// Windows: the two "tasklist" image-name queries and their substring checks.
bool windows_is_running(const Seams& seams);
// Linux: a process whose name is one of MultiViewer's executable names.
bool linux_is_running(const Seams& seams);

// Candidate executables in the order they are tried.
std::vector<std::filesystem::path> windows_candidates(const Seams& seams);
std::vector<std::filesystem::path> linux_candidates(const Seams& seams);

// Linux process names MultiViewer runs under (packaged builds and AppImages).
const std::vector<std::string>& linux_process_names();

class Detector {
public:
    Detector(Seams seams, Flavour flavour) : m_seams(std::move(seams)), m_flavour(flavour) {}

    bool is_running() const;
    std::optional<std::filesystem::path> find_executable() const;

    Status status() const;  // never starts anything
    Status launch() const;
    bool installed() const { return find_executable().has_value(); }

private:
    Seams m_seams;
    Flavour m_flavour;
};

// Path text with invalid UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& p);

}  // namespace vantor::mv
