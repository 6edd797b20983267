// Operating-system services: folders, environment, processes. Any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantor::platform {

// The per-user data folder joined with the application identifier (on Linux the
// XDG data home, on Windows the roaming application-data folder).
std::optional<std::filesystem::path> user_data_dir(std::string_view app_id);

// The value of an environment variable; nothing when unset or not valid UTF-8.
std::optional<std::string> get_env(const std::string& name);

// Runs a program found on PATH, waits for it and answers its standard output
// (standard input closed); nothing when it could not be started.
std::optional<std::string> run_capture(const std::string& program, const std::vector<std::string>& args);

bool is_regular_file(const std::filesystem::path& p);

// Whether GL can be drawn on a GPU here. On Linux every hardware GL driver draws
// through a DRM render node ("renderD128", ...) in `dri_dir`; with none, the only
// driver left is a software one that draws on the CPU. Windows answers true.
bool has_gpu_render_node(const std::filesystem::path& dri_dir = "/dev/dri");

// Executable base names and command names of the running processes.
std::vector<std::string> process_names();

// Starts `path` with no arguments in its own session, so it keeps running after
// we exit; answers the system's error text on failure.
std::optional<std::string> spawn_detached(const std::filesystem::path& path);

// Whose conventions this build follows (where programs are installed, how
// processes are listed).
enum class Os { linux, windows };
Os current_os();

}  // namespace vantor::platform
