/*
 * Lets a test control each byte of a request and see each answer on its own. ConnectLoopback opens
 * the socket and RawConnection owns it; Send writes the bytes, and Read cuts one answer at a time
 * out of a buffer that Receive fills from the socket. Bytes that arrive beyond the current answer
 * stay in that buffer for the next Read, so answers have to be read in the order of their
 * requests. WaitUntilRefused uses the same connect to see when a server has stopped listening.
 */
#pragma once
// A plain TCP client on loopback for the server tests: it sends requests exactly as written
// (any method, no Content-Length) and reads answers framed by their Content-Length, one after
// the other on one keep-alive connection.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>

namespace kiln::tools::test {

struct RawAnswer {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;

    // The name must be given in lower case, as Read stores it. An absent header and an empty one
    // both give "".
    std::string Header(const std::string& lowerName) const {
        const auto found = headers.find(lowerName);
        return found == headers.end() ? std::string() : found->second;
    }
};

// The caller owns the returned descriptor and has to close it; -1 means that no connection was
// made.
inline int ConnectLoopback(int port, const char* ip = "127.0.0.1") {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, ip, &address.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

class RawConnection {
public:
    explicit RawConnection(int port, const char* ip = "127.0.0.1")
        : m_fd(ConnectLoopback(port, ip)) {
        // A guard against a server that never answers: the read fails instead of hanging.
        timeval guard{30, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof(guard));
    }
    ~RawConnection() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    // A copy would close the same descriptor a second time.
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool Connected() const { return m_fd >= 0; }

    bool Send(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a
            // connection closed by the server into an error instead of a SIGPIPE that would end
            // the test program.
            const ssize_t n = send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // The next answer (without a body for a HEAD request), or nothing when the connection
    // ends first.
    std::optional<RawAnswer> Read(bool head = false) {
        std::size_t end;
        while ((end = m_pending.find("\r\n\r\n")) == std::string::npos) {
            if (!Receive()) {
                return std::nullopt;
            }
        }
        RawAnswer answer;
        const std::string headText = m_pending.substr(0, end);
        m_pending.erase(0, end + 4);
        std::size_t lineEnd = headText.find("\r\n");
        const std::string statusLine = headText.substr(0, lineEnd);
        const std::size_t space = statusLine.find(' ');
        if (space == std::string::npos) {
            return std::nullopt;
        }
        answer.status = std::atoi(statusLine.c_str() + space + 1);
        while (lineEnd != std::string::npos) {
            const std::size_t start = lineEnd + 2;
            lineEnd = headText.find("\r\n", start);
            // On the last line `lineEnd` is npos, and substr then stops at the end of the text.
            const std::string line = headText.substr(start, lineEnd - start);
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos) {
                continue;
            }
            std::string name = line.substr(0, colon);
            for (char& c : name) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            const std::size_t value = line.find_first_not_of(' ', colon + 1);
            // When a header is repeated, the last value wins.
            answer.headers[name] = value == std::string::npos ? "" : line.substr(value);
        }
        // The answer to a HEAD request may state the length of a body that is not sent, and
        // waiting for it would run into the timeout. Without the header strtoull reads "" as 0, so
        // the body is empty.
        const std::size_t length =
            head ? 0 : std::strtoull(answer.Header("content-length").c_str(), nullptr, 10);
        while (m_pending.size() < length) {
            if (!Receive()) {
                return std::nullopt;
            }
        }
        answer.body = m_pending.substr(0, length);
        m_pending.erase(0, length);
        return answer;
    }

private:
    bool Receive() {
        char buffer[4096];
        ssize_t got;
        // A signal that interrupts recv is no end of the connection, so the call is repeated.
        do {
            got = recv(m_fd, buffer, sizeof buffer, 0);
        } while (got < 0 && errno == EINTR);
        if (got <= 0) {
            return false;
        }
        m_pending.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    int m_fd;
    std::string m_pending;
};

// Returns once connecting to `port` is refused: the server has closed its listening socket.
inline void WaitUntilRefused(int port) {
    while (true) {
        const int fd = ConnectLoopback(port);
        if (fd < 0) {
            return;
        }
        close(fd);
        std::this_thread::yield();
    }
}

}  // namespace kiln::tools::test
