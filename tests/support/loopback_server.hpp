// The parts every loopback HTTP test server shares: a listening socket on an
// ephemeral 127.0.0.1 port, and reading one request off a connection. Each test
// keeps its own serving policy (answer at once, hold, trickle, cut).
#pragma once

#include <atomic>
#include <string>
#include <string_view>

namespace vantor::test {

class LoopbackListener {
public:
    explicit LoopbackListener(int backlog = 8);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    // False when the socket could not be bound or made to listen.
    bool listening() const { return m_port != 0; }
    int port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(std::string_view path = "/") const;
    // The next connection, or -1 once closed.
    int accept() const;
    // Stops listening; a thread blocked in accept() returns -1. Idempotent.
    void close();

private:
    // Read by the accepting thread while another closes it.
    std::atomic<int> m_fd{-1};
    int m_port = 0;
};

// One request: its head and, when it names a Content-Length, its body. Whatever
// arrived before the peer went away when it is cut short.
std::string read_request(int fd);

// The target of the request line ("/a/b?c" of "GET /a/b?c HTTP/1.1").
std::string request_target(std::string_view request);

// Writes all of `data` unless the peer goes away.
void send_all(int fd, std::string_view data);

// Closes a connection accept() answered.
void close_connection(int fd);

}  // namespace vantor::test
