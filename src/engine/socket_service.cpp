#include "engine/socket_service.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <exception>
#include <thread>
#include <vector>

#include "engine/log.h"

namespace engine {

namespace {

class Service {
public:
    Service() : m_io(new asio::io_context()), m_work(asio::make_work_guard(*m_io)) {
        for (int i = 0; i < SocketService::COMPLETION_THREADS; ++i) {
            m_threads.emplace_back([this] { Run(); });
        }
    }

    // Process end: the threads finish the handler they are in and stop; queued handlers never
    // run. The context itself is kept, so a socket destroyed later by another static still finds
    // its service.
    ~Service() {
        m_work.reset();
        m_io->stop();
        for (std::thread& thread : m_threads) {
            thread.join();
        }
    }

    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    asio::io_context& Io() { return *m_io; }

private:
    void Run() {
        for (;;) {
            try {
                m_io->run();
                return;
            } catch (const std::exception& e) {
                Log::Exception("{0}", e.what());
            }
        }
    }

    asio::io_context* m_io;
    asio::executor_work_guard<asio::io_context::executor_type> m_work;
    std::vector<std::thread> m_threads;
};

}  // namespace

asio::io_context& SocketService::Io() {
    static Service service;
    return service.Io();
}

}  // namespace engine
