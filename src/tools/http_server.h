#pragma once
// HttpServer: a cpp-httplib server that bounds what a client can make it hold, and ends its
// open connections at once when it stops.
//
// httplib::Server::stop() closes the listening socket, then waits for every connection's
// thread, and such a thread leaves only when its client sends the next request or a time-out
// runs out: an idle keep-alive client holds the stop for the whole keep-alive time. Here each
// connection runs its own keep-alive loop whose waits (for the next request, for request bytes,
// for room to write the answer) also watch a stop signal: after Shutdown(), listen() returns as
// soon as the requests being handled have left their handlers.
//
// Limits (httplib 0.11 has no header count or head size limit, reads a chunked or compressed
// body whole whatever its size, and reads an over-long body to its end before refusing it):
// - Each connection has a thread of its own, at most MAX_CONNECTIONS at once; a connection
//   accepted beyond them waits until one ends. A slow client holds only its own thread.
// - A request's head (request line and headers) must arrive within the request time-out of its
//   first byte, its body too; a stalled client is dropped, a trickling one as well.
// - A head over MAX_HEAD_BYTES or with more than MAX_HEADER_LINES headers is answered 431.
// - A body is framed by one Content-Length of at most the payload limit; a longer one is
//   answered 413, "Transfer-Encoding" 411 (length required), "Content-Encoding" 415, all from
//   the head alone, before any byte of the body is read. Such an answer closes the connection.
// A request with neither Content-Length nor Transfer-Encoding has no body (httplib 0.11 would
// read one until the client closes the connection). The "Range" header is left to the
// handlers: httplib does not cut ranges out of their answers. Connections send without delay
// (TCP_NODELAY).
//
// Shutdown() may be called from any thread; the server is not restarted after it.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>

namespace kiln::tools {

inline constexpr std::size_t MAX_CONNECTIONS = 256;
inline constexpr std::size_t MAX_HEAD_BYTES = 64 * 1024;
inline constexpr std::size_t MAX_HEADER_LINES = 100;

class HttpServer : public httplib::Server {
public:
    HttpServer();
    ~HttpServer() override;
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // The time a request's head and body may take to arrive, from its first byte (20 s).
    void SetRequestTimeout(std::chrono::milliseconds timeout) { m_requestTimeout = timeout; }

    // Stops listening and wakes every connection, which then closes; does not wait.
    void Shutdown();

private:
    bool process_and_close_socket(socket_t sock) override;

    int m_stopSignal = -1;  // an eventfd, readable once Shutdown() has been called
    std::atomic<bool> m_stopping{false};
    std::chrono::milliseconds m_requestTimeout{20000};
};

}  // namespace kiln::tools
