/*
 * Answers questions about the environment, files, the GPU device folder and running processes, and
 * starts child programs. The functions share no state of their own; user_data_dir gets its
 * variables through get_env. Children are handled in two ways: run_capture blocks until its child
 * has ended and returns the output, while spawn_detached returns once the child is started and
 * leaves the waiting to a background thread.
 */
#include "platform/system.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "util/utf8.hpp"

extern char** environ;

namespace vantor::platform {

namespace {

// Owns both pipe descriptors, with -1 marking an end that is not open, so run_capture's early
// returns leak nothing.
struct Pipe {
    int fds[2] = {-1, -1};
    ~Pipe() {
        for (int fd : fds) {
            if (fd >= 0) ::close(fd);
        }
    }
    void close_end(int i) {
        if (fds[i] >= 0) ::close(fds[i]);
        // Without the reset the destructor would close the same number again, which another thread
        // may have reused by then.
        fds[i] = -1;
    }
};

struct FileActions {
    posix_spawn_file_actions_t a;
    FileActions() { posix_spawn_file_actions_init(&a); }
    ~FileActions() { posix_spawn_file_actions_destroy(&a); }
};

struct SpawnAttr {
    posix_spawnattr_t a;
    SpawnAttr() { posix_spawnattr_init(&a); }
    ~SpawnAttr() { posix_spawnattr_destroy(&a); }
};

}  // namespace

std::optional<std::filesystem::path> user_data_dir(std::string_view app_id) {
    std::filesystem::path base;
    // A relative XDG_DATA_HOME such as "data" is ignored, and HOME decides instead: "/home/u" with
    // app_id "x" gives "/home/u/.local/share/x".
    if (auto xdg = get_env("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
        base = *xdg;
    } else if (auto home = get_env("HOME"); home && !home->empty()) {
        base = std::filesystem::path(*home) / ".local" / "share";
    } else {
        return std::nullopt;
    }
    return base / std::string(app_id);
}

std::optional<std::string> get_env(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    // Copied because a later change to the environment may invalidate the pointer from getenv.
    std::string s(v);
    if (!text::is_valid_utf8(s)) return std::nullopt;
    return s;
}

std::optional<std::string> run_capture(const std::string& program, const std::vector<std::string>& args) {
    Pipe out;
    // Close-on-exec keeps the original pipe ends out of the child; the dup2 copy on standard
    // output stays open across exec.
    if (::pipe2(out.fds, O_CLOEXEC) != 0) return std::nullopt;
    FileActions fa;
    posix_spawn_file_actions_addopen(&fa.a, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa.a, out.fds[1], STDOUT_FILENO);

    std::vector<std::string> argv_store{program};
    argv_store.insert(argv_store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(argv_store.size() + 1);
    // These pointers refer into argv_store, so it must not change from here until the spawn.
    for (auto& a : argv_store) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    if (posix_spawnp(&pid, program.c_str(), &fa.a, nullptr, argv.data(), environ) != 0) return std::nullopt;
    // While the parent still holds the write end, read never reports end of file and the loop
    // below would hang.
    out.close_end(1);
    std::string captured;
    std::array<char, 4096> buf{};
    for (;;) {
        const ssize_t n = ::read(out.fds[0], buf.data(), buf.size());
        if (n > 0) {
            captured.append(buf.data(), static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    int status = 0;
    // Waiting comes after draining the pipe, since a child blocked on a full pipe would never
    // exit. Other non-zero exit codes still return what was captured.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // posix_spawnp reports a missing program through the child's exit status 127.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127 && captured.empty()) return std::nullopt;
    return captured;
}

bool is_regular_file(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec) && !ec;
}

bool has_gpu_render_node(const std::filesystem::path& dri_dir) {
    std::error_code ec;
    // A missing or unreadable folder sets ec, which ends the loop and answers false.
    for (std::filesystem::directory_iterator it(dri_dir, ec), last; !ec && it != last; it.increment(ec)) {
        if (it->path().filename().string().starts_with("renderD")) return true;
    }
    return false;
}

std::vector<std::string> process_names() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const auto pid = entry.path().filename().string();
        // Process folders are all digits: "1234" is kept, "self" is skipped.
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        // The kernel's command name is cut at 15 bytes, so also read the
        // executable's own name and the first word the process was started with.
        std::ifstream comm(entry.path() / "comm");
        std::string c;
        // One process can add up to three names, often equal ones, and a source that cannot be
        // read is left out.
        if (std::getline(comm, c) && !c.empty()) names.push_back(c);
        std::error_code lec;
        const auto exe = std::filesystem::read_symlink(entry.path() / "exe", lec);
        if (!lec) names.push_back(exe.filename().string());
        std::ifstream cmdline(entry.path() / "cmdline", std::ios::binary);
        std::string argv0;
        // Arguments are separated by zero bytes, so "/usr/bin/foo", zero, "-v" yields "foo".
        if (std::getline(cmdline, argv0, '\0') && !argv0.empty()) {
            names.push_back(std::filesystem::path(argv0).filename().string());
        }
    }
    return names;
}

std::optional<std::string> spawn_detached(const std::filesystem::path& path) {
    // Refuse what the kernel would refuse anyway, with the system's own words.
    if (::access(path.c_str(), X_OK) != 0) return std::string(std::strerror(errno));
    SpawnAttr attr;
    // A session of its own: closing Vantor (or its terminal) does not end MultiViewer.
    posix_spawnattr_setflags(&attr.a, POSIX_SPAWN_SETSID);
    std::string p = path.string();
    std::array<char*, 2> argv{p.data(), nullptr};
    pid_t pid = 0;
    // posix_spawn returns its error number directly, so the text comes from rc and not errno.
    if (int rc = posix_spawn(&pid, p.c_str(), nullptr, &attr.a, argv.data(), environ); rc != 0) {
        return std::string(std::strerror(rc));
    }
    // Reap it in the background so it never lingers as a zombie of ours.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    // An empty result means success here.
    return std::nullopt;
}

Os current_os() {
    return Os::linux;
}

}  // namespace vantor::platform
