// Request/response round trips over one loopback connection with 64-byte bodies, against the
// game-server simulator. BM_KilnRoundTrip sends through NetworkManager with a response handler
// and runs frames (dispatcher pass, registry update) until the handler has run, as a script's
// request is served by the main loop. BM_AsioRoundTrip is a plain blocking Asio client doing the
// same exchange of the same frames with the same simulator. Compare the items_per_second
// columns (round trips per second).

#include <benchmark/benchmark.h>

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/thread_manager.h"
#include "engine/engine.h"
#include "net/message_codec.h"
#include "net/network_manager.h"
#include "net/testing/game_server_simulator.h"

namespace {

constexpr int kBody = 64;
constexpr int kId = 1;

XNet::testing::GameServerSimulator& Server() {
    static auto* server = [] {
        auto* s = new XNet::testing::GameServerSimulator();
        s->SetVerbose(false);
        return s;
    }();
    return *server;
}

void Frame() {
    engine::Engine::Frame(1.0 / 60);
    XNet::NetworkManager::Instance()->Update(1.0f / 60);
}

void BM_KilnRoundTrip(benchmark::State& state) {
    ThreadManager::Instance();
    XNet::NetworkManager* manager = XNet::NetworkManager::Instance();
    bool up = false;
    manager->CreateTcpSocket(
        XNet::testing::GameServerSimulator::Address, Server().Port(),
        [&](XNet::NetWorkState s, const std::string&, int) {
            up = s == XNet::NetWorkState::CONNECTED;
        },
        kId);
    while (!up) {
        Frame();
    }
    const XNet::ByteArray body = XNet::NewByteArray(std::string(kBody, 'b'));
    bool answered = false;
    const XNet::NetworkMessageHandle onRsp = [&](const engine::Value&) { answered = true; };
    for (auto _ : state) {
        answered = false;
        manager->Send(30, body, onRsp, kId, 0);  // no time-out: frames spin faster than the clock
        while (!answered) {
            Frame();
        }
    }
    state.SetItemsProcessed(state.iterations());
    manager->DeleteConnection(kId);
}
BENCHMARK(BM_KilnRoundTrip)->MinTime(3)->UseRealTime();

void BM_AsioRoundTrip(benchmark::State& state) {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address(XNet::testing::GameServerSimulator::Address),
                    static_cast<unsigned short>(Server().Port())});
    socket.set_option(asio::ip::tcp::no_delay(true));
    XNet::MessageCodec codec;
    XNet::NetMessage request;
    request.head.msgid = 30;
    request.content = XNet::NewByteArray(std::string(kBody, 'b'));
    request.SetMsgLength();
    std::vector<std::uint8_t> answer(request.Length());
    std::uint64_t seq = 1;
    for (auto _ : state) {
        request.head.seq = ++seq;
        const auto packet = codec.AddSendBuffer(request);
        asio::write(socket, asio::buffer(*packet->Bytes));
        asio::read(socket, asio::buffer(answer));
        if (answer[16] != (seq & 0xFF)) {
            throw std::runtime_error("answer out of step");
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AsioRoundTrip)->MinTime(3)->UseRealTime();

}  // namespace
