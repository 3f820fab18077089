// Request/response round trips over one loopback connection: the runtime's client against a
// plain blocking Asio client, in the same run, against the same peer. Two loads: 64-byte bodies
// both ways, and 64-byte requests answered with frames of 1 MiB (a large frame must cross in a
// few milliseconds, not in seconds).
//
// The runtime sends through NetworkManager with a response handler and runs frames (dispatcher
// pass, registry update) until the handler has run, as a script's request is served by the main
// loop. The plain client writes the request and blocks reading the answer. The peer answers each
// request with its msgid, seq and body, as the game-server simulator does (the large-answer
// command gets a body of 1 MiB less the header instead), but with blocking calls on a thread of
// its own per connection, so that it shares no thread with either client.
//
// Each iteration times a block of round trips with each client, alternating which goes first.
// Counters: us_runtime and us_asio per round trip, and "ratio" = the plain client's time / the
// runtime's (1 means as fast; the target is 0.9 or more).

#include <benchmark/benchmark.h>

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/thread_manager.h"
#include "engine/engine.h"
#include "net/message_codec.h"
#include "net/network_manager.h"

namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr int kBody = 64;
constexpr int kId = 1;
constexpr std::uint16_t kEchoCmd = 30;
constexpr std::uint16_t kLargeCmd = 31;  // answered with a frame of kLargeFrame bytes
constexpr std::uint32_t kLargeFrame = 1024 * 1024;
constexpr const char* kAddress = "127.0.0.1";

// The answering peer; it lives for the whole process.
class Peer {
public:
    static Peer& Instance() {
        static auto* peer = new Peer();
        return *peer;
    }
    int Port() const { return m_port; }

private:
    Peer() : m_acceptor(m_io, tcp::endpoint(asio::ip::make_address(kAddress), 0)) {
        m_port = m_acceptor.local_endpoint().port();
        std::thread([this] {
            for (;;) {
                auto socket = std::make_shared<tcp::socket>(m_io);
                m_acceptor.accept(*socket);
                socket->set_option(tcp::no_delay(true));
                std::thread([socket] { Serve(*socket); }).detach();
            }
        }).detach();
    }

    // Until the client closes: each frame goes back as a response (type 2, version 0).
    static void Serve(tcp::socket& socket) {
        std::vector<std::uint8_t> frame;
        asio::error_code ec;
        for (;;) {
            frame.resize(4);
            if (asio::read(socket, asio::buffer(frame), ec) != 4) {
                return;
            }
            const std::uint32_t msgLength = (std::uint32_t{frame[0]} << 24) |
                                            (std::uint32_t{frame[1]} << 16) |
                                            (std::uint32_t{frame[2]} << 8) | frame[3];
            frame.resize(4 + msgLength);
            if (asio::read(socket, asio::buffer(frame.data() + 4, msgLength), ec) != msgLength) {
                return;
            }
            frame[4] = 2;
            std::fill(frame.begin() + 5, frame.begin() + 9, 0);
            if (((frame[17] << 8) | frame[18]) == kLargeCmd) {
                const std::uint32_t large = kLargeFrame - 4;
                frame.resize(kLargeFrame, 'l');
                for (int i = 0; i < 4; ++i) {
                    frame[static_cast<std::size_t>(i)] =
                        static_cast<std::uint8_t>(large >> (24 - 8 * i));
                }
            }
            if (asio::write(socket, asio::buffer(frame), ec) != frame.size()) {
                return;
            }
        }
    }

    asio::io_context m_io;  // blocking calls only: never run
    tcp::acceptor m_acceptor;
    int m_port = 0;
};

void Frame() {
    engine::Engine::Frame(1.0 / 60);
    XNet::NetworkManager::Instance()->Update(1.0f / 60);
}

// The runtime's client: requests through the registry, answers through the main loop.
class RuntimeClient {
public:
    RuntimeClient() : m_body(XNet::NewByteArray(std::string(kBody, 'b'))) {
        ThreadManager::Instance();
        bool up = false;
        Manager()->CreateTcpSocket(
            kAddress, Peer::Instance().Port(),
            [&](XNet::NetWorkState s, const std::string&, int) {
                up = s == XNet::NetWorkState::CONNECTED;
            },
            kId);
        while (!up) {
            Frame();
        }
        m_onRsp = [this](const engine::Value&) { m_answered = true; };
    }
    ~RuntimeClient() { Manager()->DeleteConnection(kId); }

    void RoundTrip(std::uint16_t cmd) {
        m_answered = false;
        Manager()->Send(cmd, m_body, m_onRsp, kId, 0);  // no time-out: frames outrun the clock
        while (!m_answered) {
            Frame();
        }
    }

private:
    static XNet::NetworkManager* Manager() { return XNet::NetworkManager::Instance(); }

    XNet::ByteArray m_body;
    XNet::NetworkMessageHandle m_onRsp;
    bool m_answered = false;
};

// The baseline: the same frames, written and read with blocking calls.
class PlainClient {
public:
    PlainClient() : m_socket(m_io) {
        m_socket.connect(tcp::endpoint(asio::ip::make_address(kAddress),
                                       static_cast<unsigned short>(Peer::Instance().Port())));
        m_socket.set_option(tcp::no_delay(true));
        m_request.content = XNet::NewByteArray(std::string(kBody, 'b'));
        m_request.SetMsgLength();
    }

    void RoundTrip(std::uint16_t cmd) {
        m_request.head.msgid = cmd;
        m_request.head.seq = ++m_seq;
        m_answer.resize(cmd == kLargeCmd ? kLargeFrame : m_request.Length());
        const auto packet = m_codec.AddSendBuffer(m_request);
        asio::write(m_socket, asio::buffer(*packet->Bytes));
        asio::read(m_socket, asio::buffer(m_answer));
        if (m_answer[16] != (m_seq & 0xFF)) {
            throw std::runtime_error("answer out of step");
        }
    }

private:
    asio::io_context m_io;
    tcp::socket m_socket;
    XNet::MessageCodec m_codec;
    XNet::NetMessage m_request;
    std::vector<std::uint8_t> m_answer;
    std::uint64_t m_seq = 1;
};

template <class Client>
double TimeBlock(Client& client, std::uint16_t cmd, int block) {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < block; ++i) {
        client.RoundTrip(cmd);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// `block` round trips of `cmd` per client and iteration.
void RoundTrips(benchmark::State& state, std::uint16_t cmd, int block) {
    RuntimeClient runtime;
    PlainClient plain;
    TimeBlock(runtime, cmd, block);  // warm both paths
    TimeBlock(plain, cmd, block);
    double ours = 0;
    double theirs = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        double elapsed = 0;
        if (oursFirst) {
            elapsed = TimeBlock(runtime, cmd, block);
            theirs += TimeBlock(plain, cmd, block);
        } else {
            theirs += TimeBlock(plain, cmd, block);
            elapsed = TimeBlock(runtime, cmd, block);
        }
        ours += elapsed;
        state.SetIterationTime(elapsed);
        oursFirst = !oursFirst;
    }
    const double trips = static_cast<double>(state.iterations()) * block;
    state.counters["us_runtime"] = ours / trips * 1e6;
    state.counters["us_asio"] = theirs / trips * 1e6;
    state.counters["ratio"] = theirs / ours;
    state.SetItemsProcessed(static_cast<std::int64_t>(trips));
}
void BM_RoundTrip_vs_plain_asio(benchmark::State& state) {
    RoundTrips(state, kEchoCmd, 2000);
}
BENCHMARK(BM_RoundTrip_vs_plain_asio)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_MiBAnswer_vs_plain_asio(benchmark::State& state) {
    RoundTrips(state, kLargeCmd, 20);
}
BENCHMARK(BM_MiBAnswer_vs_plain_asio)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
