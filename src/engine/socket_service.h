#pragma once
// SocketService: the one Asio I/O context of the process, run by a small pool of completion
// threads, shared by every socket user (game-server connections, the test server). It starts on
// first use; at process end its threads are stopped and joined before the statics they might
// touch go away.
//
// Completion handlers run on the pool threads, in no particular order across sockets: a user
// whose handlers share state guards it (a lock or a strand) and hands anything meant for the
// main thread to the dispatcher queue.
//
// Asio stays out of this header: a source that makes sockets includes <asio/io_context.hpp>.

namespace asio {
class io_context;
}  // namespace asio

namespace engine {

class SocketService {
public:
    static constexpr int COMPLETION_THREADS = 2;

    SocketService() = delete;

    // The shared context, its threads started on the first call. Thread-safe.
    static asio::io_context& Io();
};

}  // namespace engine
