// The connection registry against the game-server simulator: sequence numbers, request frames,
// responses, pushes, time-outs, creation rules, reconnection and reset.
#include <gtest/gtest.h>

#include "content/env.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/time.h"
#include "net/network_manager.h"
#include "net/testing/game_server_simulator.h"
#include "net_frames.h"
#include "support/test_log.h"

namespace {

using namespace XNet;
using kiln::test::PumpUntil;
using XNet::testing::GameServerSimulator;

// Gives each test the process-wide NetworkManager with its registry reset on both sides, so
// connection ids such as 1 and 2 can be reused from test to test. The states log collects the
// changes of every connection opened through Connect(), which is why the counts in the tests are
// totals over several ids.
class ThreadedNetworkManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        kiln::test::StartFrames();
        kiln::test::TestLog().Clear();
        manager = NetworkManager::Instance();
        manager->Reset();
    }
    void TearDown() override {
        manager->Reset();
        // The server code is global, so a version set by one test would otherwise show up in the
        // frames of the next.
        Env::ServerCode = 0;
    }

    // The assertion leaves this helper alone, not the calling test, so a failed connect is
    // reported here and the test body still goes on.
    void Connect(int id, const GameServerSimulator& server) {
        manager->CreateTcpSocket("127.0.0.1", server.Port(), states.Handler(), id);
        ASSERT_TRUE(PumpUntil([&] { return manager->IsConnected(id); }));
    }

    NetworkManager* manager = nullptr;
    kiln::test::StateLog states;
};

// Takes ContentLength() bytes from the start of the content array instead of the array's own size,
// so the text does not depend on how long the array is.
std::string Text(const engine::Value& message) {
    const auto msg = message.AsObject<NetMessage>();
    return std::string(msg->content->begin(), msg->content->begin() + msg->ContentLength());
}

TEST_F(ThreadedNetworkManagerTest, RequestsCarryTheSharedSequenceAndTheirHeader) {
    GameServerSimulator server;
    Env::SetServerVersion("1.2.3-1a");  // 26
    Connect(1, server);
    Connect(2, server);
    // Read after connecting and used as a base, so the expectations hold whatever number the
    // shared manager has reached by now.
    const std::uint64_t start = manager->seq;
    // The id does not fit the 16-bit field of the header: 0x12345 keeps its low 16 bits and
    // arrives as 0x2345. The number returned is the one the frame carries.
    EXPECT_EQ(manager->Send(0x12345, NewByteArray("a"), 1), start + 1);
    EXPECT_EQ(manager->Send(7, 2), start + 2);
    kiln::test::TestLog().Clear();
    // Connection 9 does not exist. The call returns the number of the last request, start + 2, so
    // a failed send uses up no sequence number.
    EXPECT_EQ(manager->Send(7, NewByteArray("x"), 9), start + 2);
    EXPECT_TRUE(kiln::test::TestLog().Contains("cannot find socket 9"));
    ASSERT_TRUE(server.WaitForReceived(2));
    // Two connections: the server may read the second one first.
    auto received = server.Received();
    std::sort(received.begin(), received.end(),
              [](const auto& a, const auto& b) { return a.seq < b.seq; });
    EXPECT_EQ(received[0].msgid, 0x2345);
    EXPECT_EQ(received[0].seq, start + 1);
    EXPECT_EQ(received[0].type, 0);
    EXPECT_EQ(received[0].version, 26u);
    EXPECT_EQ(received[0].body, "a");
    EXPECT_EQ(received[1].body, "");
}

TEST_F(ThreadedNetworkManagerTest, ResponsesPushesAndTimeoutsReachTheirHandlers) {
    GameServerSimulator server;
    std::vector<std::string> seen;
    // The push handler is registered for id 1 before that connection exists, so registration does
    // not depend on a live connection.
    manager->AddMessageCallBack(
        40, [&](const engine::Value& m) { seen.push_back("push " + Text(m)); }, 1);
    Connect(1, server);
    manager->Send(
        30, NewByteArray("hello"),
        [&](const engine::Value& m) { seen.push_back("response " + Text(m)); }, 1);
    // Waiting for the response before the push is sent fixes the order of the two entries compared
    // below.
    ASSERT_TRUE(PumpUntil([&] { return seen.size() == 1; }));
    server.Push(40, "news");
    ASSERT_TRUE(PumpUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (std::vector<std::string>{"response hello", "push news"}));

    // From here the simulator leaves requests unanswered, so the last request can end through its
    // error callback and not through its response.
    server.SetDrop(true);
    std::vector<NetWorkState> errors;
    manager->Send(
        31, NewByteArray("lost"), [&](const engine::Value&) { seen.push_back("late"); }, 1, 2,
        [&](NetWorkState state) { errors.push_back(state); });
    ASSERT_TRUE(PumpUntil([&] { return !errors.empty(); }));
    EXPECT_EQ(errors, (std::vector<NetWorkState>{NetWorkState::TIMEOUT}));
    EXPECT_TRUE(kiln::test::TestLog().Contains("cmd:31 Is Timeout!"));
}

TEST_F(ThreadedNetworkManagerTest, CreatingAnIdTwiceKeepsAConnectionThatIsUp) {
    GameServerSimulator server;
    Connect(1, server);
    const auto first = manager->GetConnection(1);
    // The id is taken and its connection is up, so the call logs the refusal and the registered
    // object stays the same.
    manager->CreateTcpSocket("127.0.0.1", server.Port(), states.Handler(), 1);
    EXPECT_TRUE(kiln::test::TestLog().Contains("tcpsocket is create type:1"));
    EXPECT_EQ(manager->GetConnection(1), first);

    first->Close();
    kiln::test::TestLog().Clear();
    // With the connection closed, the same call logs the same line but also removes the dead
    // entry, and it creates nothing itself. It takes the further call inside Connect() to get a
    // new connection under id 1.
    manager->CreateTcpSocket("127.0.0.1", server.Port(), states.Handler(), 1);
    EXPECT_TRUE(kiln::test::TestLog().Contains("tcpsocket is create type:1"));
    EXPECT_EQ(manager->GetConnection(1), nullptr);
    Connect(1, server);
    EXPECT_NE(manager->GetConnection(1), first);
}

TEST_F(ThreadedNetworkManagerTest, TryNextSocketDropsQueuedWorkAndReconnects) {
    GameServerSimulator server;
    Connect(1, server);
    server.SetDrop(true);
    bool answered = false;
    manager->Send(
        5, NewByteArray("q"), [&](const engine::Value&) { answered = true; }, 1);
    // Makes sure the request has left the client, so its listener is really waiting for an answer
    // when the reconnection drops it.
    ASSERT_TRUE(server.WaitForReceived(1));
    manager->TryNextSocket(1);
    // The count includes the CONNECTED from Connect(), so 2 means that the reconnection succeeded.
    ASSERT_TRUE(PumpUntil([&] { return states.Count(NetWorkState::CONNECTED) == 2; }));
    EXPECT_TRUE(server.WaitForAccepted(2));
    server.SetDrop(false);
    // The old request's listener is gone: its late echo reaches nobody.
    manager->Send(6, NewByteArray("r"), 1);
    // Request 6 reaching the server shows that the new connection carries traffic. The ten frames
    // after it give a stray answer time to be dispatched before the flag is checked.
    ASSERT_TRUE(server.WaitForReceived(2));
    kiln::test::Frames(10);
    EXPECT_FALSE(answered);

    kiln::test::TestLog().Clear();
    manager->TryNextSocket(8);
    EXPECT_TRUE(kiln::test::TestLog().Contains("cant find socket connectId:8"));
}

TEST_F(ThreadedNetworkManagerTest, DeleteAndResetDisposeConnectionsAndStopCheckers) {
    GameServerSimulator server;
    Connect(1, server);
    Connect(2, server);
    int beats = 0;
    manager->AddHeartHandle([&] { ++beats; }, 1);
    // Fetched before the deletion, because afterwards the manager no longer hands out this checker
    // and its status could not be read.
    const auto checker = manager->GetNetWorkStatusChecker(1);
    manager->DeleteConnection(1);
    EXPECT_EQ(manager->GetConnection(1), nullptr);
    EXPECT_EQ(checker->Status(), NetWorkStatusChecker::CheckStatus::Stop);
    EXPECT_NE(manager->GetNetWorkStatusChecker(1), checker);
    EXPECT_EQ(states.Count(NetWorkState::CLOSED), 1);
    // Reset closes connection 2 as well, which takes the total from 1 to 2. Connection 1 is
    // already gone and adds no second CLOSED.
    manager->Reset();
    EXPECT_EQ(states.Count(NetWorkState::CLOSED), 2);
    EXPECT_FALSE(manager->IsConnected(2));
    EXPECT_EQ(manager->GetConnection(2), nullptr);
    EXPECT_EQ(beats, 0);
}

TEST(NetworkManagerTest, AHeartbeatSenderIsCalledEveryIntervalOfFrameTime) {
    NetworkManager* manager = NetworkManager::Instance();
    manager->Reset();
    int beats = 0;
    manager->AddHeartHandle(
        [&] {
            ++beats;
            // Answers each beat from inside the sender, so the manager has to accept HandleHeart()
            // while it is still calling out.
            manager->HandleHeart(3);
        },
        3);
    // 240 updates of 0.25 s make 60 s, and four beats in that time mean one every 15 s, or 60
    // updates. 0.25 is exact in binary, so the sum does not drift across a beat's boundary.
    for (int i = 0; i < 4 * 60; ++i) {
        manager->Update(0.25f);
    }
    EXPECT_EQ(beats, 4);
    manager->RemoveHeartHandle(3);
    // Another 60 s would bring four more beats if the sender were still registered.
    for (int i = 0; i < 4 * 60; ++i) {
        manager->Update(0.25f);
    }
    EXPECT_EQ(beats, 4);
    kiln::test::TestLog().Clear();
    manager->AddMessageCallBack(0xAB, nullptr, 3);
    EXPECT_TRUE(kiln::test::TestLog().Contains(
        "cmdid:0xab connectedId:3 AddMessageCallBack :NetworkMessageHandle is null"));
    // This test does not use the fixture, so it has to clean the shared manager itself.
    manager->Reset();
}

}  // namespace
