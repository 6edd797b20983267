// Cold start to the home page's first paint, and resident memory of the app and
// its web processes after a minute idle on the home page. Prints figures; asserts
// nothing. Run through bench/run-all (a private desktop) or scripts/with-desktop.
// usage: vantor_bench_startup [idle-seconds] [page path]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// When this process was started, in epoch milliseconds (from /proc).
double process_start_epoch_ms() {
    std::ifstream stat("/proc/self/stat");
    std::string s((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream rest(s.substr(s.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i) rest >> field;  // field 22: starttime in clock ticks since boot
    const double start_ticks = std::stod(field);
    std::ifstream up("/proc/uptime");
    double uptime = 0;
    up >> uptime;
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    return now_epoch_ms() - (uptime - start_ticks / ticks) * 1000.0;
}

// Proportional set size: shared library pages (WebKit is mapped in every one of
// these processes) are split between their users instead of counted again each time.
long rss_kib(const fs::path& proc) {
    std::ifstream rollup(proc / "smaps_rollup");
    std::string line;
    while (std::getline(rollup, line)) {
        if (line.rfind("Pss:", 0) == 0) return std::stol(line.substr(4));
    }
    return 0;
}

int parent_of(const fs::path& proc) {
    std::ifstream status(proc / "status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("PPid:", 0) == 0) return std::stoi(line.substr(5));
    }
    return -1;
}

// Our own memory plus that of every descendant (WebKit's web and network processes).
std::pair<long, long> family_rss_kib() {
    const int self = getpid();
    long own = rss_kib("/proc/self");
    long children = 0;
    std::vector<int> family{self};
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
                children += rss_kib(e.path());
                grew = true;
            }
        }
    }
    return {own, children};
}

}  // namespace

int main(int argc, char** argv) {
    const int idle_seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    // Another page than the home page, to time (and look at) it the same way.
    const std::string start_path = argc > 2 ? argv[2] : "/";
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
                std::thread([&shell, idle_seconds] {
                    std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
                    const auto [own, web] = family_rss_kib();
                    std::printf(
                        "memory (PSS) after %d s idle: app %.1f MB + web processes %.1f MB = %.1f MB "
                        "(goal <= 200 MB)\n",
                        idle_seconds, own / 1024.0, web / 1024.0, (own + web) / 1024.0);
                    std::fflush(stdout);
                    shell.post_to_ui([&shell] { shell.close(); });
                }).detach();
            });
    };
    return vantor::app::run(options);
}
