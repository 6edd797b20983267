/*
 * Opens a TCP listener on the loopback address, hands out accepted connections as plain ints, and
 * reads and writes raw HTTP text on them. A test builds its address with url(), then takes a
 * connection from accept() and passes it to read_request(), request_target() and send_all(). The
 * listener keeps no record of accepted connections, so the test must end each with
 * close_connection().
 */
#include "tests/support/loopback_server.hpp"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace vantor::test {

namespace {

#ifdef _WIN32
// Winsock wants starting once per process. Its socket handles are small
// numbers, so they travel as the int the POSIX side uses.
const bool winsock_started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}();
using Socket = SOCKET;
constexpr int send_flags = 0;
constexpr int shut_both = SD_BOTH;
void close_socket(int fd) {
    ::closesocket(static_cast<Socket>(fd));
}
#else
using Socket = int;
// Without this flag, writing to a peer that has gone raises SIGPIPE and ends the test process;
// with it, send() just fails.
constexpr int send_flags = MSG_NOSIGNAL;
constexpr int shut_both = SHUT_RDWR;
void close_socket(int fd) {
    ::close(fd);
}
#endif

Socket as_socket(int fd) {
    return static_cast<Socket>(fd);
}

}  // namespace

LoopbackListener::LoopbackListener(int backlog) {
    const Socket s = ::socket(AF_INET, SOCK_STREAM, 0);
    // INVALID_SOCKET is all ones, so the cast -1 matches the failure value on both platforms.
    if (s == static_cast<Socket>(-1)) return;
    const int fd = static_cast<int>(s);
    m_fd = fd;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname() reads back below.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(s, backlog) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        m_port = ntohs(addr.sin_port);
    }
}

LoopbackListener::~LoopbackListener() {
    close();
}

std::string LoopbackListener::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

int LoopbackListener::accept() const {
    if (m_fd < 0) return -1;
    const Socket c = ::accept(as_socket(m_fd), nullptr, nullptr);
    return c == static_cast<Socket>(-1) ? -1 : static_cast<int>(c);
}

void LoopbackListener::close() {
    // The shutdown comes before the close because on Linux closing alone does not wake a thread
    // blocked in accept().
    if (m_fd < 0) return;
    ::shutdown(as_socket(m_fd), shut_both);
    close_socket(m_fd);
    m_fd = -1;
}

std::string read_request(int fd) {
    std::string req;
    char buf[4096];
    for (;;) {
        const auto head_end = req.find("\r\n\r\n");
        if (head_end != std::string::npos) {
            std::size_t want = 0;
            // A match past the head is body text and is ignored. 16 is the length of the searched
            // text, and stoul stops at the first non-digit.
            if (auto cl = req.find("Content-Length: "); cl != std::string::npos && cl < head_end) {
                want = std::stoul(req.substr(cl + 16));
            }
            // With head_end at 60 and a length of 5, the request is complete at 69 bytes.
            if (req.size() >= head_end + 4 + want) return req;
        }
        const auto n = ::recv(as_socket(fd), buf, sizeof buf, 0);
        if (n <= 0) return req;
        req.append(buf, static_cast<std::size_t>(n));
    }
}

std::string request_target(std::string_view request) {
    const auto sp = request.find(' ');
    if (sp == std::string_view::npos) return {};
    const auto end = request.find(' ', sp + 1);
    // For "GET /a HTTP/1.1", sp is 3 and end is 6, giving two characters. Without a second space
    // the rest is taken.
    return std::string(request.substr(sp + 1, end == std::string_view::npos ? end : end - sp - 1));
}

void send_all(int fd, std::string_view data) {
    while (!data.empty()) {
        // send() may take only part of the data, so the loop drops what went out and retries.
        const auto n = ::send(as_socket(fd), data.data(), static_cast<int>(data.size()), send_flags);
        if (n <= 0) return;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

void close_connection(int fd) {
    close_socket(fd);
}

}  // namespace vantor::test
