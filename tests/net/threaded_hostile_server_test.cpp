// TCPConnection against hostile game servers on loopback: one that pushes a frame the moment it
// accepts, one that pushes a frame of 1 MiB, and one that accepts and never reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/message_codec.h"
#include "net/message_router.h"
#include "net/net_define.h"
#include "net/net_work_status_checker.h"
#include "net/tcp_connection.h"
#include "net_frames.h"
#include "raw_peer.h"

namespace {

using namespace XNet;
using kiln::test::RawPeer;
using kiln::test::StateEvent;

constexpr std::uint16_t kPushCmd = 40;

std::string Local(int port) {
    return "127.0.0.1:" + std::to_string(port);
}

// The whole encoded frame of a push.
std::string PushFrame(const std::string& body) {
    MessageCodec codec;
    const auto packet = codec.AddSendBuffer(kiln::test::TextMessage(kPushCmd, body, 0, 3));
    return std::string(packet->Bytes->begin(), packet->Bytes->end());
}

class ThreadedHostileServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        kiln::test::StartFrames();
        router = std::make_shared<MessageRouter>();
        checker = std::make_shared<NetWorkStatusChecker>(
            8, std::make_shared<NetWorkStatusChecker::NetWorkStatusCheckerConfigs>());
        connection = std::make_shared<TCPConnection>(router, checker, Recorder(), 8);
    }
    void TearDown() override {
        connection.reset();
        NetDefine::MaxSendQueueBytes = kDefaultMaxSendQueueBytes;
    }

    // States and messages in the order the main thread sees them: "CONNECTED", "CLOSED", ...
    // for state changes, "message <body size>" for a push.
    NetWorkStateChanged Recorder() {
        return [this](NetWorkState state, std::string endpoint, int code) {
            states.events.push_back({state, std::move(endpoint), code});
            seen.push_back("state " + std::to_string(static_cast<int>(state)));
        };
    }
    void ListenForPushes() {
        router->AddMessageCallBack(kPushCmd, [this](const engine::Value& message) {
            seen.push_back("message " +
                           std::to_string(message.AsObject<NetMessage>()->ContentLength()));
        });
    }
    // A frame of the application's main loop, whose registry routes the messages.
    bool PumpUntil(const std::function<bool()>& done,
                   std::chrono::seconds deadline = std::chrono::seconds(20)) {
        return kiln::test::PumpUntil(
            [&] {
                router->Route();
                return done();
            },
            deadline);
    }

    static inline const int kDefaultMaxSendQueueBytes = NetDefine::MaxSendQueueBytes;

    kiln::test::StateLog states;
    std::vector<std::string> seen;
    std::shared_ptr<MessageRouter> router;
    std::shared_ptr<NetWorkStatusChecker> checker;
    std::shared_ptr<TCPConnection> connection;
};

const std::string kConnected = "state " + std::to_string(static_cast<int>(NetWorkState::CONNECTED));

TEST_F(ThreadedHostileServerTest, AFramePushedOnAcceptArrivesAfterConnected) {
    ListenForPushes();
    RawPeer peer(PushFrame("hello"));
    for (int run = 0; run < 10; ++run) {
        SCOPED_TRACE(run);
        seen.clear();
        // A new attempt each run (the earlier socket goes without an event).
        connection->Connect("127.0.0.1", peer.Port());
        if (run % 2 == 0) {
            // The main thread is busy while the connection completes and the push arrives;
            // its next routing comes before the dispatcher pass that carries CONNECTED.
            while (peer.Accepted() <= run) {
                std::this_thread::yield();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            router->Route();
        }
        ASSERT_TRUE(PumpUntil([&] { return seen.size() >= 2; }));
        EXPECT_EQ(seen, (std::vector<std::string>{kConnected, "message 5"}));
    }
}

TEST_F(ThreadedHostileServerTest, AOneMebibyteFrameArrivesWhole) {
    ListenForPushes();
    const std::string body(1024 * 1024 - 19, 'm');
    RawPeer peer(PushFrame(body));
    // From the connect to the routed message: the whole frame crosses the receive window.
    const auto start = std::chrono::steady_clock::now();
    connection->Connect("127.0.0.1", peer.Port());
    ASSERT_TRUE(PumpUntil([&] { return seen.size() == 2; }, std::chrono::seconds(60)));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(seen,
              (std::vector<std::string>{kConnected, "message " + std::to_string(body.size())}));
    std::cout << "1 MiB frame: connected, received and routed in " << took.count() * 1000
              << " ms\n";
    RecordProperty("mib_frame_ms", std::to_string(took.count() * 1000));
}

TEST_F(ThreadedHostileServerTest, AServerThatNeverReadsMeetsABoundedSendQueue) {
    constexpr int kLimit = 256 * 1024;
    NetDefine::MaxSendQueueBytes = kLimit;
    const NetMessage frame = kiln::test::TextMessage(9, std::string(16 * 1024 - 19, 'q'));
    struct Case {
        const char* what;
        bool connect;
    };
    for (const Case& c : {Case{"connected, the peer never reads", true},
                          Case{"never connected, frames wait", false}}) {
        SCOPED_TRACE(c.what);
        RawPeer peer;
        router->Reset();
        states.events.clear();
        connection = std::make_shared<TCPConnection>(router, checker, Recorder(), 8);
        std::string endpoint;
        if (c.connect) {
            connection->Connect("127.0.0.1", peer.Port());
            ASSERT_TRUE(PumpUntil([&] { return states.Has(NetWorkState::CONNECTED); }));
            endpoint = Local(peer.Port());
        }
        int accepted = 0;
        bool refused = false;
        std::size_t mostQueued = 0;
        // 64 MiB offered: far more than the socket buffers and the queue hold together.
        for (int i = 0; i < 4096 && !refused; ++i) {
            refused = !connection->Send(frame);
            accepted += refused ? 0 : 1;
            mostQueued = std::max(mostQueued, router->QueuedBytes());
            kiln::test::Frame();
        }
        ASSERT_TRUE(refused);
        std::cout << c.what << ": " << accepted << " frames of 16 KiB taken, at most " << mostQueued
                  << " bytes queued (bound " << kLimit << ")\n";
        EXPECT_LE(mostQueued, static_cast<std::size_t>(kLimit));
        // The queue and the socket's buffers hold what was accepted.
        EXPECT_LT(accepted, 64);
        ASSERT_TRUE(PumpUntil([&] { return states.Has(NetWorkState::SENDERROR); }));
        std::vector<StateEvent> expected = {{NetWorkState::CLOSED, endpoint, 0},
                                            {NetWorkState::SENDERROR, endpoint, ENOBUFS}};
        if (c.connect) {
            expected.insert(expected.begin(), {NetWorkState::CONNECTED, endpoint, 0});
        }
        EXPECT_EQ(states.events, expected);
        EXPECT_FALSE(connection->Connected());
    }
}

}  // namespace
