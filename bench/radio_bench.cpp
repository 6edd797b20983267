// Team radio costs: one five-second window through the recogniser with the
// speech library's test model (real tiny.en cost, no words), the capture
// arithmetic's CPU per minute of 48 kHz stereo audio, and resident memory while
// a 470 MB model body streams to disk from a loopback server. Prints figures;
// asserts nothing.
// usage: vantor_bench_radio [recognition-runs]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "radio/capture.hpp"
#include "radio/model/downloader.hpp"
#include "radio/speech.hpp"
#include "radio/worker.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vantor;
using namespace vantor::radio;

const fs::path fixtures = fs::path(VANTOR_SOURCE_DIR) / "../shared/fixtures";

// Reads the CPU clock of the calling thread alone, so time spent asleep or in other threads does
// not count. Only the difference between two readings taken on the same thread means anything.
double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Finds the VmRSS line of the kernel's status text and lets stol skip the padding and stop before
// the unit. Answers 0 when the line or the file cannot be read.
long rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    }
    return 0;
}

// The first five seconds of a 16 kHz mono 16-bit WAV file (the speech fixture).
std::vector<float> speech_window(const fs::path& wav) {
    std::ifstream in(wav, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<float> out;
    const std::string_view all(bytes.data(), bytes.size());
    // Searches for the chunk tag instead of assuming a fixed header length, since other chunks may
    // come before the samples. Without a tag the result is empty, not padded with silence.
    const auto data = all.find("data");
    if (data == std::string_view::npos) return out;
    // The 8 bytes skipped are the four-letter tag and the chunk's 32-bit length. The i + 2 bound
    // drops an odd trailing byte.
    for (std::size_t i = data + 8; i + 2 <= bytes.size() && out.size() < window_samples; i += 2) {
        std::int16_t s = 0;
        // Copying avoids a misaligned read; the bytes are taken in the host's order, so this
        // expects a little-endian machine, as WAV data is.
        std::memcpy(&s, &bytes[i], 2);
        out.push_back(static_cast<float>(s) / 32767.0F);
    }
    // A recording shorter than the window is filled up with silence, so the recogniser gets a full
    // window of samples.
    out.resize(window_samples, 0.0F);
    return out;
}

// Times process_window on one reused state, after an untimed first call so that one-off set-up
// costs stay out of the figures. Needs runs to be at least 1, which main ensures: the median and
// the extremes are read from a list that must not be empty.
void recognition(int runs) {
    std::printf("==> one 5 s window through the recogniser (test tiny.en model, 2 threads)\n");
    const fs::path model = fixtures / "whisper/for-tests-ggml-tiny.en.bin";
    const fs::path wav = fixtures / "audio/jfk.wav";
    if (!fs::exists(model) || !fs::exists(wav)) {
        std::printf("skipped: the shared fixtures are absent (%s)\n", fixtures.c_str());
        return;
    }
    auto loaded = load_whisper_model(model);
    if (!loaded) {
        std::printf("could not load the model: %s\n", loaded.error().c_str());
        return;
    }
    auto state = (*loaded)->new_state();
    if (!state) return;
    AudioWindow w{speech_window(wav), 0, 5000, 0.0F};
    // The level can only be filled in now, because it is computed from the samples the window
    // already holds.
    w.level = rms(w.samples);
    (void)process_window(**state, w, 2);  // warm-up
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        (void)process_window(**state, w, 2);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::ranges::sort(ms);
    // With 5 runs this is index 2, the true middle; with an even count such as 4 it is also index
    // 2, the upper of the two middle values.
    const double median = ms[ms.size() / 2];
    std::printf("recognition of 5 s: median %.0f ms, min %.0f ms, max %.0f ms over %d runs\n", median, ms.front(),
                ms.back(), runs);
    // Processing time over audio time: a median of 1250 ms for the 5000 ms window prints 0.25.
    // Below 1 the recogniser keeps up with live speech.
    std::printf("real-time factor: %.2f (goal <= 0.50)\n", median / 5000.0);
}

// Feeds the same synthetic buffer to a Windower 6000 times on this thread and counts the windows
// afterwards. The channel's receiving end must stay alive meanwhile, since the windows are read
// from it at the end.
void capture_cpu() {
    std::printf("\n==> capture arithmetic: one minute of 48 kHz stereo 16-bit audio in 10 ms buffers\n");
    auto [tx, rx] = make_channel();
    Windower windower({platform::SampleFormat::i16, 2, 48000}, std::move(tx));
    // 10 ms at 48 kHz is 480 frames; two interleaved channels make 960 samples, or 1920 bytes.
    std::vector<std::int16_t> buffer(480 * 2);
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        // The amplitude of 10000 stays well inside the 16-bit range, so the cast cannot overflow.
        buffer[i] = static_cast<std::int16_t>(10000 * std::sin(static_cast<double>(i) * 0.05));
    }
    const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(buffer.data()), buffer.size() * 2);
    const double t0 = thread_cpu_ms();
    // 6000 buffers of 10 ms make the 60 seconds of audio. The sine is computed before the clock is
    // read, so only the windower's work is measured.
    for (int i = 0; i < 6000; ++i) windower.on_buffer(bytes);
    const double cpu = thread_cpu_ms() - t0;
    std::size_t windows = 0;
    // The windows are drained after the second clock reading, so receiving them is not charged to
    // the capture. A zero timeout ends the loop as soon as no window is ready.
    AudioWindow w;
    while (rx.receive(w, std::chrono::milliseconds(0)) == WindowChannel::Recv::window) ++windows;
    // The minute is 60000 ms, so the percentage is cpu / 60000 * 100, or cpu / 600: 30 ms of CPU
    // prints 0.050%.
    std::printf("CPU per minute of audio: %.1f ms (%.3f%% of one core), %zu windows\n", cpu, cpu / 600.0, windows);
}

// Serves one body of `size` bytes from a small buffer, so the server itself adds
// nothing to the resident memory being measured.
class BodyServer {
public:
    // The port stays 0 in the zeroed address, so the kernel picks a free one and getsockname reads
    // it back. The socket listens before the thread starts, so a client can connect as soon as the
    // constructor returns.
    explicit BodyServer(std::uint64_t size) : m_size(size) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        ::listen(m_fd, 1);
        m_thread = std::thread([this] { serve(); });
    }
    BodyServer(const BodyServer&) = delete;
    BodyServer& operator=(const BodyServer&) = delete;
    // Shutting the listening socket down wakes a thread still blocked in accept, which would
    // otherwise make the join wait forever. A transfer under way ends when its client hangs up or
    // the body is complete.
    ~BodyServer() {
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_thread.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/repo"; }

private:
    // Runs on the server's own thread, answers one connection and returns. The request is read but
    // not interpreted, so whatever path is asked for gets the same body.
    void serve() {
        const int c = ::accept(m_fd, nullptr, nullptr);
        if (c < 0) return;
        char req[4096];
        (void)::recv(c, req, sizeof req, 0);
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(m_size) + "\r\n\r\n";
        ::send(c, head.data(), head.size(), MSG_NOSIGNAL);
        std::vector<char> chunk(256 * 1024, 'w');
        // A send may take fewer bytes than offered, so progress follows its return value. With
        // full sends, 470,000,000 bytes are 1792 chunks of 262,144 and a last one of 237,952.
        for (std::uint64_t sent = 0; sent < m_size;) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), m_size - sent));
            // MSG_NOSIGNAL turns a client that has gone away into an error return, which ends the
            // loop, instead of a SIGPIPE that would kill the benchmark.
            const ssize_t k = ::send(c, chunk.data(), n, MSG_NOSIGNAL);
            if (k <= 0) break;
            sent += static_cast<std::uint64_t>(k);
        }
        ::close(c);
    }
    std::uint64_t m_size;
    int m_fd = -1;
    int m_port = 0;
    std::thread m_thread;
};

void download_memory() {
    constexpr std::uint64_t size = 470ULL * 1000 * 1000;
    std::printf("\n==> resident memory while a 470 MB model downloads (loopback server)\n");
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/vantor-bench-download-XXXXXX";
    const fs::path dir = ::mkdtemp(tmpl);
    BodyServer server(size);
    std::atomic<int> events{0};
    // Declared after the server and so destroyed before it, which matters because the server's
    // destructor waits for its sending thread.
    model::Downloader downloader([dir] { return std::optional<fs::path>(dir); },
                                 {.base_url = server.base(), .protocols = "http"},
                                 [&events](std::string_view, const nlohmann::ordered_json&) { ++events; });
    // Taken once the server and the downloader exist, so their fixed cost is in the baseline and
    // not in the growth.
    const long before = rss_kib();
    std::atomic<bool> done{false};
    // A plain long is enough: the sampler alone touches it while running, and this thread reads it
    // after the join.
    long peak = before;
    std::thread sampler([&] {
        while (!done.load()) {
            peak = std::max(peak, rss_kib());
            // A rise shorter than the 50 ms between samples can go unseen.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const auto t0 = std::chrono::steady_clock::now();
    auto result = downloader.download("small.en");
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    done.store(true);
    sampler.join();
    const long after = rss_kib();
    if (!result) {
        std::printf("download failed: %s\n", result.error().c_str());
    } else {
        std::printf("downloaded %.0f MB in %.1f s, %d progress events\n", static_cast<double>(size) / 1e6, s,
                    events.load());
    }
    std::printf(
        "resident memory: %.1f MB before, %.1f MB peak, %.1f MB after; growth %.1f MB (goal: flat within 10 "
        "MB)\n",
        before / 1024.0, peak / 1024.0, after / 1024.0, (peak - before) / 1024.0);
    // The error_code form keeps a failed clean-up from throwing after the figures are printed.
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number gives 0 from atoi and is raised to 1, as are negative counts.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    recognition(runs);
    capture_cpu();
    download_memory();
    return 0;
}
