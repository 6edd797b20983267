#include "tests/support/loopback_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantor::test {

LoopbackListener::LoopbackListener(int backlog) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return;
    m_fd = fd;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, backlog) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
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
    return m_fd < 0 ? -1 : ::accept(m_fd, nullptr, nullptr);
}

void LoopbackListener::close() {
    if (m_fd < 0) return;
    ::shutdown(m_fd, SHUT_RDWR);
    ::close(m_fd);
    m_fd = -1;
}

std::string read_request(int fd) {
    std::string req;
    char buf[4096];
    for (;;) {
        const auto head_end = req.find("\r\n\r\n");
        if (head_end != std::string::npos) {
            std::size_t want = 0;
            if (auto cl = req.find("Content-Length: "); cl != std::string::npos && cl < head_end) {
                want = std::stoul(req.substr(cl + 16));
            }
            if (req.size() >= head_end + 4 + want) return req;
        }
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return req;
        req.append(buf, static_cast<std::size_t>(n));
    }
}

std::string request_target(std::string_view request) {
    const auto sp = request.find(' ');
    if (sp == std::string_view::npos) return {};
    const auto end = request.find(' ', sp + 1);
    return std::string(request.substr(sp + 1, end == std::string_view::npos ? end : end - sp - 1));
}

void send_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace vantor::test
