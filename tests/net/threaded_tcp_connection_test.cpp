// TCPConnection over real loopback sockets against the game-server simulator.
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <cerrno>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/socket_service.h"
#include "net/message_router.h"
#include "net/net_work_status_checker.h"
#include "net/tcp_connection.h"
#include "net/testing/game_server_simulator.h"
#include "net_frames.h"
#include "support/test_log.h"

namespace {

using namespace XNet;
using kiln::test::PumpUntil;
using kiln::test::StateEvent;
using XNet::testing::BlackHoleListener;
using XNet::testing::GameServerSimulator;

std::string Local(int port) {
    return "127.0.0.1:" + std::to_string(port);
}

// Keeps every completion thread of the socket service busy until it goes out of scope, so that
// completions due meanwhile wait.
class CompletionThreadsHeld {
public:
    // Posts one blocking task per completion thread and returns once they are all running. A
    // thread stuck in one task cannot pick up a second, so the tasks must sit on different
    // threads. This relies on COMPLETION_THREADS being the number of threads that run Io(): with
    // fewer, the wait below would not end.
    CompletionThreadsHeld() {
        constexpr int threads = engine::SocketService::COMPLETION_THREADS;
        // The extra count is for the constructing thread, which arrives at the latch together with
        // the tasks.
        auto arrived = std::make_shared<std::latch>(threads + 1);
        for (int i = 0; i < threads; ++i) {
            // Both latches are captured as shared pointers, because the tasks may still be
            // returning from their waits after this object has been destroyed.
            asio::post(engine::SocketService::Io(), [arrived, release = m_release] {
                arrived->arrive_and_wait();
                release->wait();
            });
        }
        arrived->arrive_and_wait();
    }
    // Releases the threads without waiting for them, so held completions run some time after the
    // scope ends, not before it is left.
    ~CompletionThreadsHeld() { m_release->count_down(); }
    // A copy would share the release latch and count it down a second time, below zero, which
    // std::latch does not allow.
    CompletionThreadsHeld(const CompletionThreadsHeld&) = delete;
    CompletionThreadsHeld& operator=(const CompletionThreadsHeld&) = delete;

private:
    std::shared_ptr<std::latch> m_release = std::make_shared<std::latch>(1);
};

// Builds a connection without a NetworkManager, so nothing routes received messages unless a test
// calls Route() itself. State changes are recorded in log, whose events the tests compare in full
// to show that no extra ones were raised.
class ThreadedTcpConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        kiln::test::StartFrames();
        kiln::test::TestLog().Clear();
        // The time-out is a static shared by all connections, so it is set here and put back in
        // TearDown.
        TCPConnection::CONNECTTIMEOUT = 10;
        router = std::make_shared<MessageRouter>();
        checker = std::make_shared<NetWorkStatusChecker>(
            7, std::make_shared<NetWorkStatusChecker::NetWorkStatusCheckerConfigs>());
        connection = std::make_shared<TCPConnection>(router, checker, log.Handler(), 7);
    }
    void TearDown() override {
        // Drops the fixture's reference while the log, router and checker given to the connection
        // still exist.
        connection.reset();
        TCPConnection::CONNECTTIMEOUT = 10;
    }

    // The count is a total since the log was last cleared, not a number of new events. A caller
    // that waits for one more connect therefore has to raise it.
    bool WaitFor(NetWorkState state, int count = 1) {
        return PumpUntil([&] { return log.Count(state) >= count; });
    }

    kiln::test::StateLog log;
    std::shared_ptr<MessageRouter> router;
    std::shared_ptr<NetWorkStatusChecker> checker;
    std::shared_ptr<TCPConnection> connection;
};

TEST_F(ThreadedTcpConnectionTest, LiteralAndNamedHostsConnect) {
    GameServerSimulator server;
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        // The second pass calls Connect() on an object that is still connected. With the log
        // emptied first, finding CONNECTED at the front also shows that replacing the old socket
        // raises no CLOSED before it.
        log.events.clear();
        connection->Connect(host, server.Port());
        ASSERT_TRUE(WaitFor(NetWorkState::CONNECTED));
        EXPECT_EQ(log.events.front(),
                  (StateEvent{NetWorkState::CONNECTED, Local(server.Port()), 0}));
        EXPECT_TRUE(connection->Connected());
        EXPECT_TRUE(kiln::test::TestLog().Contains(host + ":" + std::to_string(server.Port())));
        EXPECT_TRUE(kiln::test::TestLog().Contains("[" + Local(server.Port()) +
                                                   "]OnConnectCompleted:Connect is success"));
    }
    EXPECT_TRUE(server.WaitForAccepted(2));
}

TEST_F(ThreadedTcpConnectionTest, ConnectSuccessRestartsTheCheckersHeartbeat) {
    GameServerSimulator server;
    // Stopped beforehand, so a running heartbeat afterwards can only come from the successful
    // connect.
    checker->StopHeartBeat();
    connection->Connect("127.0.0.1", server.Port());
    ASSERT_TRUE(WaitFor(NetWorkState::CONNECTED));
    EXPECT_TRUE(checker->HeartBeatStarted());
}

TEST(TcpConnectionAddressTest, LiteralAddressesSkipResolution) {
    const auto v4 = TCPConnection::GetHostEndPoint("10.1.2.3", 80);
    ASSERT_TRUE(v4);
    EXPECT_EQ(v4->ToString(), "10.1.2.3:80");
    const auto v6 = TCPConnection::GetHostEndPoint("::1", 81);
    ASSERT_TRUE(v6);
    EXPECT_TRUE(v6->ipv6);
    EXPECT_EQ(v6->ToString(), "[::1]:81");
    // The top-level domain .invalid is reserved and does not resolve, so the lookup fails and the
    // result is null instead of an exception.
    EXPECT_EQ(TCPConnection::GetHostEndPoint("nonexistent.invalid", 80), nullptr);
}

TEST(TcpConnectionAddressTest, FirstIpv4AddressElseFirstOfAnyFamily) {
    const IPEndPoint v6a{"::1", 1, true};
    const IPEndPoint v6b{"fe80::1", 1, true};
    const IPEndPoint v4a{"127.0.0.2", 1, false};
    const IPEndPoint v4b{"127.0.0.3", 1, false};
    struct Case {
        std::vector<IPEndPoint> resolved;
        std::string chosen;  // empty: none
    };
    const std::vector<Case> cases = {
        {{v6a, v4a, v4b}, "127.0.0.2"},
        {{v4b, v6a, v4a}, "127.0.0.3"},
        {{v6b, v6a}, "fe80::1"},
        {{}, ""},
    };
    for (const Case& c : cases) {
        const auto chosen = TCPConnection::ChooseEndPoint(c.resolved);
        EXPECT_EQ(chosen ? chosen->address : "", c.chosen);
    }
}

TEST_F(ThreadedTcpConnectionTest, AHostThatResolvesToNothingIsLeftOut) {
    GameServerSimulator a;
    GameServerSimulator b;
    // The unresolvable host stands in the middle, so the check covers both that it is skipped and
    // that the endpoints around it keep their order.
    connection->Connect(std::vector<Host>{
        {"127.0.0.1", a.Port()}, {"nonexistent.invalid", 9}, {"localhost", b.Port()}});
    const auto endPoints = connection->RemoteEndPoints();
    ASSERT_EQ(endPoints.size(), 2u);
    EXPECT_EQ(endPoints[0].ToString(), Local(a.Port()));
    EXPECT_EQ(endPoints[1].ToString(), Local(b.Port()));
    // Two endpoints give the same budget of three reconnections as the single endpoint and the
    // three endpoints in the tests further down.
    EXPECT_EQ(connection->MaxReconnCnt(), 3);
    EXPECT_TRUE(kiln::test::TestLog().Contains("invalid IPAddress:nonexistent.invalid"));
    EXPECT_TRUE(kiln::test::TestLog().Contains("======" + Local(b.Port())));
    ASSERT_TRUE(WaitFor(NetWorkState::CONNECTED));
    EXPECT_EQ(log.events.front().endpoint, Local(a.Port()));
}

TEST_F(ThreadedTcpConnectionTest, NoEndpointAtAllRaisesAndStartsNothing) {
    // The overloads differ when nothing is left to connect to: a host list throws, while a single
    // host and an empty endpoint list just log and return.
    EXPECT_THROW(connection->Connect(std::vector<Host>{{"nonexistent.invalid", 9}}),
                 std::out_of_range);
    connection->Connect("nonexistent.invalid", 9);
    EXPECT_TRUE(kiln::test::TestLog().Contains("invalid IPAddress:nonexistent.invalid"));
    connection->Connect(std::vector<IPEndPoint>{});
    EXPECT_TRUE(kiln::test::TestLog().Contains("params error：listRemoteEndPoint.Length = 0"));
    // State changes can wait in a queue until a frame runs, so a few frames must pass before an
    // empty log proves anything.
    kiln::test::Frames(5);
    EXPECT_TRUE(log.events.empty());
}

TEST_F(ThreadedTcpConnectionTest, BlackHoledConnectTimesOutOnTheTimersClockWithoutClosed) {
    BlackHoleListener hole;
    connection->Connect("127.0.0.1", hole.Port());
    int frames = 0;
    ASSERT_TRUE(PumpUntil(
        [&] {
            // Counts evaluations of the condition, which stand for frames in the range checked
            // below. The upper bound leaves three frames of slack.
            ++frames;
            return log.Has(NetWorkState::TIMEOUT);
        },
        std::chrono::seconds(60)));
    // 10 s of the timer's clock are 600 steps of 1/60 s.
    EXPECT_GE(frames, 600);
    EXPECT_LE(frames, 603);
    // Half a second more of timer time, in which a CLOSED or a second TIMEOUT would show up. The
    // log must still hold the single event.
    kiln::test::Frames(30);
    ASSERT_EQ(log.events.size(), 1u);
    EXPECT_EQ(log.events[0], (StateEvent{NetWorkState::TIMEOUT, Local(hole.Port()), 10060}));
    EXPECT_FALSE(connection->Connected());
}

TEST_F(ThreadedTcpConnectionTest, RefusedConnectRaisesClosedThenConnectedErrorAndNoTimeout) {
    int port = 0;
    {
        // The simulator lives just long enough to be given a free port. Once it is destroyed
        // nothing listens there, and the connect is refused.
        GameServerSimulator gone;
        port = gone.Port();
    }
    connection->Connect("127.0.0.1", port);
    ASSERT_TRUE(WaitFor(NetWorkState::CONNECTEDERROR));
    // CLOSED comes first and carries code 0. The system's error number travels with the
    // CONNECTEDERROR that follows it.
    const std::vector<StateEvent> expected = {
        {NetWorkState::CLOSED, Local(port), 0},
        {NetWorkState::CONNECTEDERROR, Local(port), ECONNREFUSED}};
    EXPECT_EQ(log.events, expected);
    EXPECT_TRUE(kiln::test::TestLog().Contains(Local(port) + "Connect failed：ConnectionRefused"));
    // The armed time-out was for a completed attempt: it never acts.
    kiln::test::Frames(700);
    EXPECT_EQ(log.events, expected);
}

TEST_F(ThreadedTcpConnectionTest, PeerCloseAndBrokenStreamsRaiseClosedThenError) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture and get the server
        // and the connection as arguments.
        void (*breakIt)(GameServerSimulator&, TCPConnection&);
        int code;
    };
    // A stream that ends between frames and one that ends inside a frame both report code 0. Four
    // 0xff bytes where a length is expected, which is -1 as a signed 32-bit number, report EPROTO
    // instead.
    const Case cases[] = {
        {"peer close", [](GameServerSimulator& s, TCPConnection&) { s.CloseAll(); }, 0},
        {"close in the middle of a frame",
         [](GameServerSimulator& s, TCPConnection& c) {
             s.CloseMidFrame();
             c.Send(kiln::test::TextMessage(5, std::string(100, 'x'), 1));
         },
         0},
        {"bad length field",
         [](GameServerSimulator& s, TCPConnection&) { s.SendRaw(std::string(4, '\xff')); }, EPROTO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has a new server but the same connection object, so the loop also shows that a
        // connection can be used again after an error.
        GameServerSimulator server;
        log.events.clear();
        connection->Connect("127.0.0.1", server.Port());
        ASSERT_TRUE(WaitFor(NetWorkState::CONNECTED));
        ASSERT_TRUE(server.WaitForAccepted(1));  // the client may finish connecting first
        c.breakIt(server, *connection);
        // ERROR is the last of the events, so once it is there the whole sequence can be compared.
        ASSERT_TRUE(WaitFor(NetWorkState::ERROR));
        const std::vector<StateEvent> expected = {
            {NetWorkState::CONNECTED, Local(server.Port()), 0},
            {NetWorkState::CLOSED, Local(server.Port()), 0},
            {NetWorkState::ERROR, Local(server.Port()), c.code}};
        EXPECT_EQ(log.events, expected);
        EXPECT_FALSE(connection->Connected());
    }
}

TEST_F(ThreadedTcpConnectionTest, LargeFrameGoesOutInChunksBeforeTheNextFrame) {
    std::mutex lock;
    std::vector<int> chunks;
    // The observer may run on another thread than the test, hence the lock here and around the
    // comparison at the end.
    connection->SetChunkObserver([&](int bytes) {
        std::lock_guard guard(lock);
        chunks.push_back(bytes);
    });
    GameServerSimulator server;
    server.SetDrop(true);
    // A frame takes 19 bytes besides its body, so this body makes a frame of exactly 20000 bytes.
    std::string big(20000 - 19, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) {
        // The factor is odd, so the pattern runs through all 256 byte values, zero included, and a
        // body cut at a zero byte would not compare equal.
        big[i] = static_cast<char>(i * 7);
    }
    // Both messages are queued before the connection exists, so the sender has the second one at
    // hand while it is still splitting the first.
    connection->Send(kiln::test::TextMessage(3, big, 1));
    connection->Send(kiln::test::TextMessage(4, "after", 2));
    connection->Connect("127.0.0.1", server.Port());
    ASSERT_TRUE(server.WaitForReceived(2));
    const auto received = server.Received();
    EXPECT_EQ(received[0].body, big);
    EXPECT_EQ(received[1].body, "after");
    std::lock_guard guard(lock);
    // The 20000 bytes go out as 8192 + 8192 + 3616. The second frame, 19 + 5 = 24 bytes, gets its
    // own write and is not used to fill up the last chunk.
    EXPECT_EQ(chunks, (std::vector<int>{8192, 8192, 3616, 24}));
}

TEST_F(ThreadedTcpConnectionTest, FramesQueuedWhileDisconnectedGoOutInOrderAfterConnecting) {
    GameServerSimulator server;
    for (std::uint64_t seq = 1; seq <= 5; ++seq) {
        // Send() returns true without a connection: the result says that the message was queued,
        // not that it was sent.
        EXPECT_TRUE(connection->Send(kiln::test::TextMessage(9, "r" + std::to_string(seq), seq)));
    }
    connection->Connect("127.0.0.1", server.Port());
    ASSERT_TRUE(server.WaitForReceived(5));
    const auto received = server.Received();
    for (std::uint64_t seq = 1; seq <= 5; ++seq) {
        EXPECT_EQ(received[seq - 1].seq, seq);
        EXPECT_EQ(received[seq - 1].body, "r" + std::to_string(seq));
    }
    // The echoes reach the router, in order.
    std::vector<std::uint64_t> answers;
    router->AddMessageCallBack(9, [&](const engine::Value& message) {
        answers.push_back(message.AsObject<NetMessage>()->head.seq);
    });
    EXPECT_TRUE(PumpUntil([&] {
        // No manager runs in this fixture, so the test has to route the received messages to their
        // handlers itself.
        router->Route();
        return answers.size() == 5;
    }));
    EXPECT_EQ(answers, (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
}

TEST_F(ThreadedTcpConnectionTest, OneEndpointAllowsThreeReconnections) {
    GameServerSimulator server;
    connection->Connect("127.0.0.1", server.Port());
    ASSERT_TRUE(WaitFor(NetWorkState::CONNECTED));
    for (int i = 1; i <= 3; ++i) {
        connection->TryReconnect();
        // The first connect already counts as one, so reconnection i is complete when i + 1
        // CONNECTED events are in the log.
        ASSERT_TRUE(WaitFor(NetWorkState::CONNECTED, i + 1));
        EXPECT_TRUE(server.WaitForAccepted(i + 1));
    }
    log.events.clear();
    // The fourth call exceeds the budget. It raises CONNECTFAILED before it returns, with no frame
    // in between, names no endpoint, and leaves the index at 3.
    connection->TryReconnect();
    EXPECT_EQ(log.events, (std::vector<StateEvent>{{NetWorkState::CONNECTFAILED, "", 0}}));
    EXPECT_EQ(connection->CurReconnIndex(), 3);
}

TEST_F(ThreadedTcpConnectionTest, ThreeEndpointsAreTriedInTurnWithinTheBudget) {
    GameServerSimulator a;
    GameServerSimulator b;
    GameServerSimulator c;
    connection->Connect(std::vector<Host>{
        {"127.0.0.1", a.Port()}, {"127.0.0.1", b.Port()}, {"127.0.0.1", c.Port()}});
    ASSERT_TRUE(WaitFor(NetWorkState::CONNECTED));
    // The reconnections move one endpoint on each time and wrap around: b, c, then a again. The
    // wrap does not renew the budget, so the call after the loop fails.
    for (int i = 1; i <= 3; ++i) {
        connection->TryReconnect();
        ASSERT_TRUE(WaitFor(NetWorkState::CONNECTED, i + 1));
    }
    connection->TryReconnect();
    std::vector<std::string> order;
    for (const auto& e : log.events) {
        // Connects are listed by endpoint and other states by number, so an unexpected CLOSED
        // between two attempts would break the comparison as well.
        order.push_back(e.state == NetWorkState::CONNECTED
                            ? e.endpoint
                            : std::to_string(static_cast<int>(e.state)));
    }
    const std::vector<std::string> expected = {Local(a.Port()), Local(b.Port()), Local(c.Port()),
                                               Local(a.Port()), "3"};
    EXPECT_EQ(order, expected);
}

TEST_F(ThreadedTcpConnectionTest, CloseAndDisposeRaiseClosedAtOnce) {
    GameServerSimulator server;
    connection->Connect("127.0.0.1", server.Port());
    ASSERT_TRUE(WaitFor(NetWorkState::CONNECTED));
    connection->Close();
    // Checked right after Close() with no frame run: the event is raised inside the call and is
    // not queued like a change seen on a completion thread.
    EXPECT_EQ(log.events.back(), (StateEvent{NetWorkState::CLOSED, Local(server.Port()), 0}));
    EXPECT_FALSE(connection->Connected());
    EXPECT_TRUE(
        server.WaitFor([](const GameServerSimulator& s) { return s.OpenSessionsUnlocked() == 0; }));
    // Dispose() raises its own CLOSED even though the connection is closed already. After it the
    // connection stays silent, so the next Close() adds nothing.
    connection->Dispose();
    EXPECT_EQ(log.Count(NetWorkState::CLOSED), 2);
    connection->Close();
    EXPECT_EQ(log.Count(NetWorkState::CLOSED), 2);
}

TEST_F(ThreadedTcpConnectionTest, ChangesQueuedBeforeDestructionReachNoSubscriber) {
    GameServerSimulator server;
    connection->Connect("127.0.0.1", server.Port());
    ASSERT_TRUE(WaitFor(NetWorkState::CONNECTED));
    // Without this wait the server might not have accepted the session yet, and CloseAll() would
    // have nothing to close.
    ASSERT_TRUE(server.WaitForAccepted(1));
    log.events.clear();
    // The peer's close is seen on a completion thread: CLOSED and ERROR wait in the dispatcher
    // queue, since no frame runs.
    server.CloseAll();
    // Spins without running frames, because a frame would deliver the queued events while the
    // connection still exists.
    while (connection->Connected()) {
        std::this_thread::yield();
    }
    {
        // Taken after the peer's close was noticed, since noticing it needs a free completion
        // thread.
        CompletionThreadsHeld held;
        // An attempt whose completion cannot run yet outlives the connection object.
        connection->TryReconnect();
        // The attempt has been started but its completion is held back, so it is certain to run
        // after this reset.
        connection.reset();
        // These frames empty the dispatcher queue with the connection gone. The three after the
        // block do the same for whatever the released attempt may have queued.
        kiln::test::Frames(3);
    }
    kiln::test::Frames(3);
    EXPECT_TRUE(log.events.empty());
}

}  // namespace
