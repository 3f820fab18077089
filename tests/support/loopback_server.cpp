#include "support/loopback_server.h"

#include <sys/socket.h>

#include <chrono>

namespace kiln::test {

int StartLoopbackServer(httplib::Server& server, std::thread& thread, int port) {
    int listenFd = -1;
    server.set_socket_options([&listenFd](int fd) {
        int yes = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        listenFd = fd;
    });
    if (port == 0) {
        port = server.bind_to_any_port("127.0.0.1");
    } else if (!server.bind_to_port("127.0.0.1", port)) {
        return -1;
    }
    if (port < 0) {
        return -1;
    }
    listen(listenFd, 256);
    thread = std::thread([&server] { server.listen_after_bind(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server.is_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return port;
}

void StopLoopbackServer(httplib::Server& server, std::thread& thread) {
    server.stop();
    if (thread.joinable()) {
        thread.join();
    }
}

}  // namespace kiln::test
