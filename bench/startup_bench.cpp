// Cold start to the home page's first paint, and resident memory of the app and
// its web processes after a minute idle on the home page. Prints figures; asserts
// nothing. Run through bench/run-all (a private desktop) or scripts/with-desktop.
// usage: vantor_bench_startup [idle-seconds] [page path] [local storage entries, a JSON object]
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "host/app.hpp"

namespace {

namespace fs = std::filesystem;

double now_epoch_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

// Numbered fields of /proc/<pid>/stat, as proc(5) numbers them (1: pid, 2: comm,
// 4: parent pid, 14 and 15: user and system time, 22: start time); empty once the
// process is gone.
std::vector<std::string> stat_fields(const fs::path& proc) {
    std::ifstream stat(proc / "stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto comm_end = text.rfind(')');
    if (comm_end == std::string::npos) return {};
    std::vector<std::string> fields{"", "", ""};  // the command may hold spaces: skip past it
    std::istringstream rest(text.substr(comm_end + 2));
    for (std::string field; rest >> field;) fields.push_back(field);
    return fields;
}

// When this process was started, in epoch milliseconds.
double process_start_epoch_ms() {
    const double start_ticks = std::stod(stat_fields("/proc/self").at(22));
    std::ifstream up("/proc/uptime");
    double uptime = 0;
    up >> uptime;
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    return now_epoch_ms() - (uptime - start_ticks / ticks) * 1000.0;
}

// Proportional set size of one process, split by what the pages hold. PSS shares
// library pages (WebKit is mapped in every one of these processes) between their
// users instead of counting them again for each.
struct Usage {
    long total = 0;    // KiB
    long code = 0;     // libraries and executables: their code, constants and relocated data
    long buffers = 0;  // shared memory: the window's pixels passed between the processes
    std::map<std::string, long> by_library;
};

Usage usage_of(const fs::path& proc) {
    Usage u;
    std::ifstream smaps(proc / "smaps");
    std::string line;
    std::string mapping;
    while (std::getline(smaps, line)) {
        // A mapping's header line: "start-end perms offset dev inode [path]".
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' ')) {
            std::istringstream header(line);
            std::string range, perms, offset, dev, inode;
            header >> range >> perms >> offset >> dev >> inode;
            mapping.clear();  // anonymous mappings have no path
            std::getline(header >> std::ws, mapping);
            continue;
        }
        if (line.rfind("Pss:", 0) != 0) continue;
        const long kib = std::stol(line.substr(4));
        u.total += kib;
        if (mapping.rfind("/SYSV", 0) == 0 || mapping.rfind("/memfd:", 0) == 0 || mapping.rfind("/dev/shm/", 0) == 0) {
            u.buffers += kib;
        } else if (mapping.rfind('/', 0) == 0) {
            u.code += kib;
            u.by_library[fs::path(mapping).filename().string()] += kib;
        }
    }
    return u;
}

int parent_of(const fs::path& proc) {
    const auto fields = stat_fields(proc);
    return fields.size() > 4 ? std::stoi(fields[4]) : -1;
}

// Every descendant of this process: WebKit's web and network processes.
std::vector<int> descendants() {
    std::vector<int> family{getpid()};
    bool grew = true;
    while (grew) {
        grew = false;
        for (const auto& e : fs::directory_iterator("/proc")) {
            const auto name = e.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const int pid = std::stoi(name);
            if (std::ranges::find(family, pid) != family.end()) continue;
            if (std::ranges::find(family, parent_of(e.path())) != family.end()) {
                family.push_back(pid);
                grew = true;
            }
        }
    }
    family.erase(family.begin());
    return family;
}

// User and system time of this process and its descendants, in clock ticks.
long family_cpu_ticks() {
    auto ticks_of = [](const fs::path& proc) {
        const auto fields = stat_fields(proc);
        return fields.size() > 15 ? std::stol(fields[14]) + std::stol(fields[15]) : 0L;
    };
    long total = ticks_of("/proc/self");
    for (const int pid : descendants()) total += ticks_of(fs::path("/proc") / std::to_string(pid));
    return total;
}

double mb(long kib) {
    return static_cast<double>(kib) / 1024.0;
}

void print_memory(int idle_seconds) {
    const Usage own = usage_of("/proc/self");
    Usage all = own;
    long web = 0;
    for (const int pid : descendants()) {
        const Usage c = usage_of(fs::path("/proc") / std::to_string(pid));
        web += c.total;
        all.total += c.total;
        all.code += c.code;
        all.buffers += c.buffers;
        for (const auto& [lib, kib] : c.by_library) all.by_library[lib] += kib;
    }
    std::printf(
        "memory (PSS) after %d s idle: app %.1f MB + web processes %.1f MB = %.1f MB (goal above the bare WebKitGTK "
        "floor: bench/side-by-side)\n",
        idle_seconds, mb(own.total), mb(web), mb(all.total));
    std::vector<std::pair<long, std::string>> libs;
    for (const auto& [lib, kib] : all.by_library) libs.emplace_back(kib, lib);
    std::ranges::sort(libs, std::greater{});
    std::string top;
    for (std::size_t i = 0; i < libs.size() && i < 4; ++i) {
        top += (i ? ", " : "") + libs[i].second + " " + std::to_string(std::lround(mb(libs[i].first)));
    }
    std::printf("  of which: libraries %.1f MB (%s), shared window buffers %.1f MB, heaps and other private %.1f MB\n",
                mb(all.code), top.c_str(), mb(all.buffers), mb(all.total - all.code - all.buffers));
}

}  // namespace

int main(int argc, char** argv) {
    const int idle_seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    // Another page than the home page, to time (and look at) it the same way.
    const std::string start_path = argc > 2 ? argv[2] : "/";
    // Entries the page should find in its storage on the next start (bench/side-by-side
    // marks the onboarding as done this way, as it is for a fan in the middle of a race).
    const std::string stored = argc > 3 ? argv[3] : "";
    const double started = process_start_epoch_ms();
    vantor::app::Options options;
    options.single_instance = false;
    options.start_path = start_path;
    options.on_first_load = [&](vantor::platform::Shell& shell, vantor::bridge::EventHub&) {
        shell.run_script(
            R"JS(
            for (let i = 0; i < 200; i++) {
              const p = performance.getEntriesByType('paint');
              const root = document.getElementById('root');
              if (p.length > 0 && root && root.childElementCount > 0) break;
              await new Promise(r => setTimeout(r, 10));
            }
            const paints = performance.getEntriesByType('paint');
            const fcp = paints.find(p => p.name === 'first-contentful-paint') || paints[0];
            return { origin: performance.timeOrigin, paint: fcp ? fcp.startTime : null, now: Date.now() };)JS",
            [&](std::expected<std::string, std::string> r) {
                if (!r) {
                    std::printf("startup: page script failed: %s\n", r.error().c_str());
                    shell.close();
                    return;
                }
                const auto j = nlohmann::json::parse(*r);
                const double paint_epoch = j["paint"].is_number() ? j["origin"].get<double>() + j["paint"].get<double>()
                                                                  : j["now"].get<double>();
                std::printf("cold start to first paint: %.0f ms (goal <= 1000 ms)%s\n", paint_epoch - started,
                            j["paint"].is_number() ? "" : " [no paint timing; measured to render]");
                std::printf("  of which: process start to navigation %.0f ms, navigation to paint %.0f ms\n",
                            j["origin"].get<double>() - started, paint_epoch - j["origin"].get<double>());
                std::fflush(stdout);
                if (!stored.empty()) {
                    shell.run_script("for (const [k, v] of Object.entries(" + nlohmann::json::parse(stored).dump() +
                                         ")) localStorage.setItem(k, typeof v === 'string' ? v : JSON.stringify(v));",
                                     [](std::expected<std::string, std::string> w) {
                                         if (!w)
                                             std::printf("startup: could not store the entries: %s\n",
                                                         w.error().c_str());
                                     });
                }
                std::thread([&shell, idle_seconds] {
                    // CPU is counted over the idle period after the page has settled.
                    const int settle = std::min(idle_seconds / 4, 10);
                    std::this_thread::sleep_for(std::chrono::seconds(settle));
                    const long before = family_cpu_ticks();
                    std::this_thread::sleep_for(std::chrono::seconds(idle_seconds - settle));
                    const long used = family_cpu_ticks() - before;
                    print_memory(idle_seconds);
                    if (idle_seconds - settle >= 5) {
                        const double core_seconds =
                            static_cast<double>(used) / static_cast<double>(sysconf(_SC_CLK_TCK));
                        std::printf("cpu while idle (last %d s): %.1f%% of one core\n", idle_seconds - settle,
                                    100.0 * core_seconds / (idle_seconds - settle));
                    }
                    std::fflush(stdout);
                    shell.post_to_ui([&shell] { shell.close(); });
                }).detach();
            });
    };
    return vantor::app::run(options);
}
