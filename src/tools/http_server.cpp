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
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace kiln::tools {

namespace {

using Clock = std::chrono::steady_clock;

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

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// A refusal decided from a request's head: the status line and the reason sent as the body.
struct Refusal {
    int status = 0;  // 0: none
    const char* reason = "";
};

const char* StatusText(int status) {
    switch (status) {
        case 411:
            return "Length Required";
        case 413:
            return "Payload Too Large";
        case 415:
            return "Unsupported Media Type";
        case 431:
            return "Request Header Fields Too Large";
        default:
            return "Bad Request";
    }
}

// Checks a complete head ("...\r\n\r\n") against the limits and the body framing this server
// reads.
Refusal CheckHead(std::string_view head, std::size_t maxBody) {
    std::size_t lines = 0;
    std::size_t lengths = 0;
    std::size_t start = head.find("\r\n") + 2;  // past the request line
    for (std::size_t end; (end = head.find("\r\n", start)) != start; start = end + 2) {
        if (++lines > MAX_HEADER_LINES) {
            return {431, "too many header fields"};
        }
        const std::string_view line = head.substr(start, end - start);
        const std::size_t colon = line.find(':');
        const std::string_view name = line.substr(0, colon);
        if (colon == std::string_view::npos) {
            continue;  // httplib skips it too
        }
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
            value.remove_prefix(1);
        }
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
            value.remove_suffix(1);
        }
        if (EqualsIgnoringCase(name, "Transfer-Encoding")) {
            return {411, "a request body needs a Content-Length"};
        }
        if (EqualsIgnoringCase(name, "Content-Encoding")) {
            return {415, "compressed request bodies are not accepted"};
        }
        if (EqualsIgnoringCase(name, "Content-Length")) {
            if (++lengths > 1 || value.empty() ||
                value.find_first_not_of("0123456789") != std::string_view::npos) {
                return {400, "a bad Content-Length"};
            }
            // More digits than any limit has, or a number past the limit.
            if (value.size() > 19 || std::strtoull(std::string(value).c_str(), nullptr, 10) >
                                         static_cast<unsigned long long>(maxBody)) {
                return {413, "the request body is too large"};
            }
        }
    }
    return {};
}

// A connection's stream: reads are buffered across its requests (httplib reads request lines
// byte by byte, and a client may send its next request early), every wait gives up when the
// server stops, and reads give up once the request's deadline has passed.
class Connection : public httplib::Stream {
public:
    Connection(int sock, int stopSignal, int readTimeoutMs, int writeTimeoutMs)
        : m_sock(sock),
          m_stopSignal(stopSignal),
          m_readTimeoutMs(readTimeoutMs),
          m_writeTimeoutMs(writeTimeoutMs) {}

    // Waits up to `timeoutMs` for the first byte of the next request.
    bool AwaitRequest(int timeoutMs) const {
        return !m_broken &&
               (Buffered() > 0 || WaitFor(m_sock, POLLIN, m_stopSignal, timeoutMs) == Wait::Ready);
    }

    // Buffers the next request's head, which must be whole by `deadline`; nothing when the
    // client ends, stalls or the server stops first, else the refusal the head earns (none
    // when it may be handled).
    std::optional<Refusal> ReadHead(Clock::time_point deadline, std::size_t maxBody) {
        m_deadline = deadline;
        std::size_t scanned = 0;
        while (true) {
            const std::string_view pending = Pending();
            const std::size_t end = pending.find("\r\n\r\n", scanned);
            if (end != std::string_view::npos) {
                return end + 4 > MAX_HEAD_BYTES ? Refusal{431, "the request head is too large"}
                                                : CheckHead(pending.substr(0, end + 4), maxBody);
            }
            if (pending.size() >= MAX_HEAD_BYTES) {
                return Refusal{431, "the request head is too large"};
            }
            scanned = pending.size() < 3 ? 0 : pending.size() - 3;
            if (!Fill()) {
                return std::nullopt;
            }
        }
    }

    // Answers `refusal`, then reads and drops what the client still sends for a moment (so that
    // closing does not reset the connection before the answer arrives), a bounded amount.
    void Refuse(const Refusal& refusal) {
        const std::string body = std::string(refusal.reason) + "\n";
        const std::string answer =
            "HTTP/1.1 " + std::to_string(refusal.status) + " " + StatusText(refusal.status) +
            "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n" + body;
        if (write(answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) {
            return;
        }
        shutdown(m_sock, SHUT_WR);
        constexpr std::size_t DRAIN_BYTES = 4 << 20;
        const auto until = Clock::now() + std::chrono::seconds(1);
        std::array<char, 16384> sink{};
        for (std::size_t dropped = 0; dropped < DRAIN_BYTES;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            if (left.count() <= 0 || WaitFor(m_sock, POLLIN, m_stopSignal,
                                             static_cast<int>(left.count())) != Wait::Ready) {
                return;
            }
            const ssize_t got = Receive(sink.data(), sink.size());
            if (got <= 0) {
                return;
            }
            dropped += static_cast<std::size_t>(got);
        }
    }

    // Reads and drops `count` bytes; when they do not arrive in time, the connection takes no
    // further request (its next bytes would be read as one).
    void Skip(std::size_t count) {
        while (count > 0) {
            if (Buffered() == 0 && !Fill()) {
                m_broken = true;
                return;
            }
            const std::size_t dropped = std::min(count, Buffered());
            m_begin += dropped;
            count -= dropped;
        }
    }

    bool is_readable() const override { return Buffered() > 0 || WaitReadable(); }
    bool is_writable() const override {
        return WaitFor(m_sock, POLLOUT, m_stopSignal, m_writeTimeoutMs) == Wait::Ready;
    }
    ssize_t read(char* ptr, size_t size) override {
        if (Buffered() == 0 && !Fill()) {
            return -1;
        }
        const std::size_t count = std::min(size, Buffered());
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
    std::size_t Buffered() const { return m_buffer.size() - m_begin; }
    std::string_view Pending() const { return std::string_view(m_buffer).substr(m_begin); }

    // Waits for bytes up to the read time-out, never past the request's deadline.
    bool WaitReadable() const {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        const int timeoutMs =
            static_cast<int>(std::min<std::int64_t>(left.count(), m_readTimeoutMs));
        return WaitFor(m_sock, POLLIN, m_stopSignal, timeoutMs) == Wait::Ready;
    }

    // Appends what the socket holds to the buffer; false when nothing came.
    bool Fill() {
        if (!WaitReadable()) {
            return false;
        }
        if (m_begin == m_buffer.size()) {
            m_buffer.clear();
            m_begin = 0;
        } else if (m_begin > 0 && m_begin >= m_buffer.size() / 2) {
            m_buffer.erase(0, m_begin);
            m_begin = 0;
        }
        constexpr std::size_t CHUNK = 4096;
        const std::size_t old = m_buffer.size();
        m_buffer.resize(old + CHUNK);
        const ssize_t got = Receive(m_buffer.data() + old, CHUNK);
        m_buffer.resize(old + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        return got > 0;
    }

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
    Clock::time_point m_deadline;
    std::string m_buffer;  // received bytes, those before m_begin already read
    std::size_t m_begin = 0;
    bool m_broken = false;
};

bool IsMethodWithBody(const std::string& method) {
    return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE" ||
           method == "PRI";
}

// Runs each connection on a thread of its own, at most `limit` at once: a connection arriving
// when all are busy waits (and with it the accepting) until one ends.
class ConnectionThreads : public httplib::TaskQueue {
public:
    explicit ConnectionThreads(std::size_t limit) : m_limit(limit) {}
    ~ConnectionThreads() override { shutdown(); }

    void enqueue(std::function<void()> fn) override {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [this] { return m_threads.size() - m_ended.size() < m_limit; });
        JoinEnded();
        const std::uint64_t id = m_nextId++;
        m_threads.emplace(id, std::thread([this, id, fn = std::move(fn)] {
                              fn();
                              std::lock_guard ended(m_lock);
                              m_ended.push_back(id);
                              m_changed.notify_all();
                          }));
    }
    void shutdown() override {
        std::map<std::uint64_t, std::thread> threads;
        {
            std::lock_guard lock(m_lock);
            threads.swap(m_threads);
            m_ended.clear();
        }
        for (auto& [id, thread] : threads) {
            thread.join();
        }
    }
    void on_idle() override {
        std::lock_guard lock(m_lock);
        JoinEnded();
    }

private:
    // A thread that has recorded its end has nothing left to do but return.
    void JoinEnded() {
        for (const std::uint64_t id : m_ended) {
            if (const auto found = m_threads.find(id); found != m_threads.end()) {
                found->second.join();
                m_threads.erase(found);
            }
        }
        m_ended.clear();
    }

    const std::size_t m_limit;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<std::uint64_t, std::thread> m_threads;
    std::vector<std::uint64_t> m_ended;
    std::uint64_t m_nextId = 0;
};

}  // namespace

HttpServer::HttpServer() : m_stopSignal(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (m_stopSignal < 0) {
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
    new_task_queue = [] { return new ConnectionThreads(MAX_CONNECTIONS); };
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
    Connection connection(sock, m_stopSignal, readMs, writeMs);
    const auto setup = [&connection](httplib::Request& req) {
        // No body unless the request announces one.
        if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) {
            req.set_header("Content-Length", "0");
        }
        // httplib reads the bodies of these methods only; another's body (checked against the
        // limit with the head) is dropped, so that the next request starts where it should.
        if (!IsMethodWithBody(req.method)) {
            connection.Skip(req.get_header_value<std::uint64_t>("Content-Length"));
            req.headers.erase("Content-Length");
            req.set_header("Content-Length", "0");
        }
        // Handlers answer "Range" themselves; httplib would cut its ranges out of any answer.
        req.ranges.clear();
    };
    bool ok = false;
    for (std::size_t left = keep_alive_max_count_; left > 0 && !m_stopping; --left) {
        if (!connection.AwaitRequest(keepAliveMs)) {
            break;
        }
        const auto refusal =
            connection.ReadHead(Clock::now() + m_requestTimeout, payload_max_length_);
        if (!refusal) {
            break;
        }
        if (refusal->status != 0) {
            connection.Refuse(*refusal);
            break;
        }
        bool closed = false;
        ok = process_request(connection, left == 1, closed, setup);
        if (!ok || closed) {
            break;
        }
    }
    shutdown(sock, SHUT_RDWR);
    close(sock);
    return ok;
}

}  // namespace kiln::tools
