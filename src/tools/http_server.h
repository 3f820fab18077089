#pragma once
// HttpServer: a cpp-httplib server that ends its open connections at once when it stops.
//
// httplib::Server::stop() closes the listening socket, then waits for every connection's
// thread, and such a thread leaves only when its client sends the next request or a time-out
// runs out: an idle keep-alive client holds the stop for the whole keep-alive time. Here each
// connection runs its own keep-alive loop whose waits (for the next request, for request bytes,
// for room to write the answer) also watch a stop signal: after Shutdown(), listen() returns as
// soon as the requests being handled have left their handlers.
//
// A request with neither Content-Length nor Transfer-Encoding has no body (httplib 0.11 would
// read one until the client closes the connection, so a bodiless POST went unanswered). The
// "Range" header is left to the handlers: httplib does not cut ranges out of their answers.
// Connections send without delay (TCP_NODELAY).
//
// Shutdown() may be called from any thread; the server is not restarted after it.

#include <httplib.h>

#include <atomic>

namespace kiln::tools {

class HttpServer : public httplib::Server {
public:
    HttpServer();
    ~HttpServer() override;
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Stops listening and wakes every connection, which then closes; does not wait.
    void Shutdown();

private:
    bool process_and_close_socket(socket_t sock) override;

    int m_stopSignal = -1;  // an eventfd, readable once Shutdown() has been called
    std::atomic<bool> m_stopping{false};
};

}  // namespace kiln::tools
