#include "tools/http_server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace kiln::tools {

namespace {

enum class Wait { Ready, TimedOut, Stopped };

// Waits until `sock` has `events`, the stop signal fires or `timeoutMs` runs out; a failing
// poll counts as a stop.
Wait WaitFor(int sock, short events, int stopSignal, int timeoutMs) {
    std::array<pollfd, 2> fds{pollfd{sock, events, 0}, pollfd{stopSignal, POLLIN, 0}};
    while (true) {
        const int ready = poll(fds.data(), fds.size(), timeoutMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready == 0) {
            return Wait::TimedOut;
        }
        if (ready < 0 || fds[1].revents != 0) {
            return Wait::Stopped;
        }
        return Wait::Ready;
    }
}

int Milliseconds(time_t sec, time_t usec) {
    return static_cast<int>(sec * 1000 + usec / 1000);
}

void Address(int sock, bool peer, std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    if ((peer ? getpeername(sock, raw, &length) : getsockname(sock, raw, &length)) != 0) {
        return;
    }
    std::array<char, NI_MAXHOST> host{};
    std::array<char, NI_MAXSERV> service{};
    if (getnameinfo(raw, length, host.data(), host.size(), service.data(), service.size(),
                    NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
        ip = host.data();
        port = std::atoi(service.data());
    }
}

// One request's view of a connection: reads are buffered (httplib reads request lines byte by
// byte) and every wait gives up when the server stops.
class ConnectionStream : public httplib::Stream {
public:
    ConnectionStream(int sock, int stopSignal, int readTimeoutMs, int writeTimeoutMs)
        : m_sock(sock),
          m_stopSignal(stopSignal),
          m_readTimeoutMs(readTimeoutMs),
          m_writeTimeoutMs(writeTimeoutMs) {}

    bool is_readable() const override {
        return m_begin < m_end ||
               WaitFor(m_sock, POLLIN, m_stopSignal, m_readTimeoutMs) == Wait::Ready;
    }
    bool is_writable() const override {
        return WaitFor(m_sock, POLLOUT, m_stopSignal, m_writeTimeoutMs) == Wait::Ready;
    }
    ssize_t read(char* ptr, size_t size) override {
        if (m_begin == m_end) {
            if (!is_readable()) {
                return -1;
            }
            if (size >= m_buffer.size()) {
                return Receive(ptr, size);
            }
            const ssize_t got = Receive(m_buffer.data(), m_buffer.size());
            if (got <= 0) {
                return got;
            }
            m_begin = 0;
            m_end = static_cast<std::size_t>(got);
        }
        const std::size_t count = std::min(size, m_end - m_begin);
        std::memcpy(ptr, m_buffer.data() + m_begin, count);
        m_begin += count;
        return static_cast<ssize_t>(count);
    }
    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) {
            return -1;
        }
        ssize_t sent;
        do {
            sent = send(m_sock, ptr, size, MSG_NOSIGNAL);
        } while (sent < 0 && errno == EINTR);
        return sent;
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        Address(m_sock, true, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        Address(m_sock, false, ip, port);
    }
    socket_t socket() const override { return m_sock; }

private:
    ssize_t Receive(char* ptr, size_t size) {
        ssize_t got;
        do {
            got = recv(m_sock, ptr, size, 0);
        } while (got < 0 && errno == EINTR);
        return got;
    }

    int m_sock;
    int m_stopSignal;
    int m_readTimeoutMs;
    int m_writeTimeoutMs;
    std::array<char, 4096> m_buffer{};
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
};

}  // namespace

HttpServer::HttpServer() : m_stopSignal(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (m_stopSignal < 0) {
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
    // httplib writes an answer's head and body apart; with Nagle's algorithm the body would
    // wait for the client's delayed acknowledgement, 40 ms on every later request of a
    // keep-alive connection.
    set_tcp_nodelay(true);
}

HttpServer::~HttpServer() {
    close(m_stopSignal);
}

void HttpServer::Shutdown() {
    m_stopping = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_stopSignal, &one, sizeof(one));
    stop();
}

bool HttpServer::process_and_close_socket(socket_t sock) {
    const int keepAliveMs = Milliseconds(keep_alive_timeout_sec_, 0);
    const int readMs = Milliseconds(read_timeout_sec_, read_timeout_usec_);
    const int writeMs = Milliseconds(write_timeout_sec_, write_timeout_usec_);
    const auto setup = [](httplib::Request& req) {
        // No body unless the request announces one.
        if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) {
            req.set_header("Content-Length", "0");
        }
        // Handlers answer "Range" themselves; httplib would cut its ranges out of any answer.
        req.ranges.clear();
    };
    bool ok = false;
    for (std::size_t left = keep_alive_max_count_; left > 0 && !m_stopping; --left) {
        if (WaitFor(sock, POLLIN, m_stopSignal, keepAliveMs) != Wait::Ready) {
            break;
        }
        ConnectionStream stream(sock, m_stopSignal, readMs, writeMs);
        bool closed = false;
        ok = process_request(stream, left == 1, closed, setup);
        if (!ok || closed) {
            break;
        }
    }
    shutdown(sock, SHUT_RDWR);
    close(sock);
    return ok;
}

}  // namespace kiln::tools
