#pragma once
// RawPeer: a hostile game server of the tests' own on loopback. It accepts connections on a
// thread of its own with blocking calls, writes the given bytes to each as soon as it is
// accepted, and then never reads: the connections stay open, unread, until the peer goes away.

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kiln::test {

class RawPeer {
public:
    explicit RawPeer(std::string onAccept = std::string())
        : m_onAccept(std::move(onAccept)),
          m_acceptor(m_io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
          m_port(m_acceptor.local_endpoint().port()),
          m_thread([this] { Run(); }) {}

    ~RawPeer() {
        m_stop = true;
        // Wakes the blocking accept.
        asio::error_code ignored;
        asio::ip::tcp::socket waker(m_io);
        waker.connect(m_acceptor.local_endpoint(), ignored);
        m_thread.join();
    }

    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    int Port() const { return m_port; }
    int Accepted() const { return m_accepted; }

private:
    void Run() {
        for (;;) {
            auto socket = std::make_unique<asio::ip::tcp::socket>(m_io);
            asio::error_code ec;
            m_acceptor.accept(*socket, ec);
            if (m_stop || ec) {
                return;
            }
            if (!m_onAccept.empty()) {
                asio::write(*socket, asio::buffer(m_onAccept), ec);
            }
            m_sockets.push_back(std::move(socket));
            ++m_accepted;
        }
    }

    std::string m_onAccept;
    asio::io_context m_io;  // blocking calls only: never run
    asio::ip::tcp::acceptor m_acceptor;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::vector<std::unique_ptr<asio::ip::tcp::socket>> m_sockets;  // the peer's thread only
    std::thread m_thread;
};

}  // namespace kiln::test
