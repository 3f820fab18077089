#include "net/message_router.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "engine/time.h"
#include "support/test_log.h"

namespace {

using namespace XNet;

std::shared_ptr<NetMessage> Msg(std::uint16_t msgid, std::uint64_t seq) {
    auto m = std::make_shared<NetMessage>();
    m->head.msgid = msgid;
    m->head.seq = seq;
    m->content = NewByteArray(0);
    m->SetMsgLength();
    return m;
}

std::uint64_t SeqOf(const engine::Value& value) {
    return value.AsObject<NetMessage>()->head.seq;
}

class MessageRouterTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Time::Reset();
        kiln::test::TestLog().Clear();
    }
    void TearDown() override { engine::Time::Reset(); }

    // One frame of `dt` seconds, then the router's routing, as the main loop drives it.
    void Frame(double dt = 1.0 / 60) {
        engine::Time::BeginFrame(dt);
        router.Route();
    }
    // Frames until `seconds` of frame time have passed.
    void Run(double seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 60 + 0.5); ++i) {
            Frame();
        }
    }
    // A recorder of the calls of a handler, by name and sequence number.
    NetworkMessageHandle Recorder(const std::string& name) {
        return [this, name](const engine::Value& msg) {
            calls.push_back(name + ":" + std::to_string(SeqOf(msg)));
        };
    }

    MessageRouter router;
    std::vector<std::string> calls;
};

TEST_F(MessageRouterTest, HandlersOfACommandRunInRegistrationOrder) {
    router.AddMessageCallBack(7, Recorder("a"));
    router.AddMessageCallBack(7, Recorder("b"));
    router.AddMessage(Msg(7, 1));
    router.AddMessage(Msg(8, 2));  // no listener: dropped
    router.AddMessage(Msg(7, 3));
    Frame();
    EXPECT_EQ(calls, (std::vector<std::string>{"a:1", "b:1", "a:3", "b:3"}));
    calls.clear();
    Frame();
    EXPECT_TRUE(calls.empty());
}

TEST_F(MessageRouterTest, CommandListenersThenTheResponseListenerOnce) {
    router.AddMessageCallBack(0x10, Recorder("cmd"));
    router.AddRspListener(*Msg(0x10, 2), Recorder("rsp"));
    router.AddMessage(Msg(0x10, 2));
    router.AddMessage(Msg(0x10, 2));
    Frame();
    EXPECT_EQ(calls, (std::vector<std::string>{"cmd:2", "rsp:2", "cmd:2"}));
    // Matched by sequence number alone.
    router.AddRspListener(*Msg(0x10, 3), Recorder("rsp"));
    router.AddMessage(Msg(0x99, 3));
    Frame();
    EXPECT_EQ(calls.back(), "rsp:3");
    EXPECT_THROW(router.AddRspListener(*Msg(1, 4), Recorder("x"));
                 router.AddRspListener(*Msg(1, 4), Recorder("y")), engine::ArgumentError);
}

TEST_F(MessageRouterTest, ResponseTimesOutBetweenItsTimeoutAndFiveSecondsLater) {
    for (double sendAt : {0.0, 1.0, 4.99, 5.0, 12.5}) {
        SetUp();
        MessageRouter r;
        Run(sendAt);
        const double sent = engine::Time::GameTime();
        std::vector<double> fired;
        r.AddRspListener(*Msg(0x42, 9), Recorder("rsp"), 30, [&fired](NetWorkState state) {
            EXPECT_EQ(state, NetWorkState::TIMEOUT);
            fired.push_back(engine::Time::GameTime());
        });
        for (int i = 0; i < 60 * 60; ++i) {
            engine::Time::BeginFrame(1.0 / 60);
            r.Route();
        }
        ASSERT_EQ(fired.size(), 1u) << sendAt;
        EXPECT_GE(fired[0] - sent, 30 - 1e-3) << sendAt;
        EXPECT_LE(fired[0] - sent, 35 + 1e-3) << sendAt;
        EXPECT_TRUE(kiln::test::TestLog().Contains("cmd:66 Is Timeout!"));
        // The listener is gone: a late answer reaches only command listeners.
        r.AddMessageCallBack(0x42, Recorder("cmd"));
        r.AddMessage(Msg(0x42, 9));
        calls.clear();
        r.Route();
        EXPECT_EQ(calls, (std::vector<std::string>{"cmd:9"})) << sendAt;
    }
}

TEST_F(MessageRouterTest, TimeoutOfZeroOrLessNeverFires) {
    int errors = 0;
    router.AddRspListener(*Msg(1, 1), Recorder("rsp"), 0, [&errors](NetWorkState) { ++errors; });
    router.AddRspListener(*Msg(1, 2), Recorder("rsp"), -1, [&errors](NetWorkState) { ++errors; });
    router.AddMessageCallBack(2, Recorder("cmd"), 0, [&errors](NetWorkState) { ++errors; });
    Run(1);
    router.CheckListener(2);
    Run(120);
    EXPECT_EQ(errors, 0);
    router.AddMessage(Msg(1, 1));
    Frame();
    EXPECT_EQ(calls, (std::vector<std::string>{"rsp:1"}));
}

TEST_F(MessageRouterTest, CheckListenerArmsOnlyListenersWithAnErrorCallback) {
    std::vector<double> fired;
    const NetworkErrorHandle onErr = [&fired](NetWorkState state) {
        EXPECT_EQ(state, NetWorkState::TIMEOUT);
        fired.push_back(engine::Time::GameTime());
    };
    router.AddMessageCallBack(1, Recorder("plain"), 30);
    router.AddMessageCallBack(2, Recorder("answered"), 30, onErr);
    router.AddMessageCallBack(3, Recorder("unanswered"), 30, onErr);
    Run(2);
    const double armedAt = engine::Time::GameTime();
    for (std::uint32_t id : {1u, 2u, 3u}) {
        router.CheckListener(id);
    }
    Run(10);
    router.AddMessage(Msg(2, 5));  // within the time-out: disarms 2
    Run(60);
    ASSERT_EQ(fired.size(), 1u);  // 3 only, once
    EXPECT_GE(fired[0] - armedAt, 30 - 1e-3);
    EXPECT_LE(fired[0] - armedAt, 35 + 1e-3);
    EXPECT_TRUE(kiln::test::TestLog().Contains("cmd:3 Is Timeout!"));
    EXPECT_FALSE(kiln::test::TestLog().Contains("cmd:2 Is Timeout!"));
    EXPECT_FALSE(kiln::test::TestLog().Contains("cmd:1 Is Timeout!"));
    // The listener stays and can be armed again.
    router.AddMessage(Msg(3, 6));
    Frame();
    EXPECT_EQ(calls.back(), "unanswered:6");
}

TEST_F(MessageRouterTest, ARaisingHandlerIsLoggedAndRoutingGoesOn) {
    router.AddMessageCallBack(5, [](const engine::Value& msg) {
        if (SeqOf(msg) == 1) {
            throw std::runtime_error("handler broke");
        }
    });
    router.AddRspListener(*Msg(5, 1), Recorder("rsp"));
    router.AddRspListener(*Msg(5, 2), Recorder("rsp"));
    router.AddRspListener(*Msg(9, 3), nullptr);  // no handler: an error of its message
    router.AddMessage(Msg(5, 1));
    router.AddMessage(Msg(9, 3));
    router.AddMessage(Msg(5, 2));
    Frame();
    EXPECT_EQ(calls, (std::vector<std::string>{"rsp:2"}));
    EXPECT_TRUE(kiln::test::TestLog().Contains("handler broke"));
    EXPECT_TRUE(kiln::test::TestLog().Contains("cmd:9 has no response handler"));
    const auto entries = kiln::test::TestLog().Entries();
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                            [](const auto& e) { return e.level == engine::LogLevel::Exception; }),
              2);
}

TEST_F(MessageRouterTest, RemovingTheLastHandlerRemovesTheListener) {
    int errors = 0;
    const NetworkMessageHandle a = Recorder("a");
    const NetworkMessageHandle b = Recorder("b");
    const NetworkErrorHandle onErr = [&errors](NetWorkState) { ++errors; };
    router.AddMessageCallBack(4, a, 30, onErr);
    router.AddMessageCallBack(4, b);
    router.RemoveMessageCallback(4, a, onErr);
    router.AddMessage(Msg(4, 1));
    Frame();
    EXPECT_EQ(calls, (std::vector<std::string>{"b:1"}));
    // Without its error callback the listener can no longer be armed.
    router.CheckListener(4);
    Run(40);
    EXPECT_EQ(errors, 0);

    router.RemoveMessageCallback(4, b);
    router.AddMessage(Msg(4, 2));
    Frame();
    EXPECT_EQ(calls.size(), 1u);
    // A new registration starts a fresh listener.
    router.AddMessageCallBack(4, a);
    router.AddMessage(Msg(4, 3));
    Frame();
    EXPECT_EQ(calls.back(), "a:3");
    router.RemoveMessageCallback(99, a);  // unknown ids are ignored
}

TEST_F(MessageRouterTest, MessagesCollectedMeanwhileAreRoutedInArrivalOrder) {
    router.AddMessageCallBack(1, Recorder("one"));
    router.AddMessageCallBack(2, Recorder("two"));
    for (std::uint64_t seq = 1; seq <= 6; ++seq) {
        router.AddMessage(Msg(seq % 2 ? 1 : 2, seq));
    }
    Frame();
    EXPECT_EQ(calls,
              (std::vector<std::string>{"one:1", "two:2", "one:3", "two:4", "one:5", "two:6"}));
    // Slots are reused next time; a handler may add a message, routed in the same pass.
    calls.clear();
    router.AddMessageCallBack(3, [this](const engine::Value& msg) {
        if (SeqOf(msg) == 7) {
            router.AddMessage(Msg(1, 8));
        }
    });
    router.AddMessage(Msg(3, 7));
    Frame();
    EXPECT_EQ(calls, (std::vector<std::string>{"one:8"}));
}

TEST_F(MessageRouterTest, ARaisingTimeoutCallbackReachesTheCallerAndTheRestWaits) {
    int second = 0;
    router.AddRspListener(
        *Msg(1, 1), Recorder("r"), 10,
        +[](NetWorkState) { throw std::runtime_error("timeout broke"); });
    router.AddRspListener(*Msg(1, 2), Recorder("r"), 10, [&second](NetWorkState) { ++second; });
    Run(9);
    EXPECT_THROW(Run(2), std::runtime_error);
    EXPECT_EQ(second, 0);
    // The next sweep handles them again, starting with the raising one.
    EXPECT_THROW(Run(6), std::runtime_error);
    EXPECT_EQ(second, 0);
}

TEST_F(MessageRouterTest, SendQueueAndResets) {
    const auto p1 = std::make_shared<NetPacket>(NewByteArray(1));
    const auto p2 = std::make_shared<NetPacket>(NewByteArray(2));
    EXPECT_EQ(router.GetPacket(), nullptr);
    router.AddPacket(p1);
    router.AddPacket(p2);
    EXPECT_EQ(router.GetPacket(), p1);
    router.AddPacket(p1);
    EXPECT_EQ(router.GetPacket(), p2);
    EXPECT_EQ(router.GetPacket(), p1);
    EXPECT_EQ(router.GetPacket(), nullptr);

    router.AddMessageCallBack(1, Recorder("cmd"));
    router.AddRspListener(*Msg(1, 5), Recorder("rsp"));
    router.AddPacket(p1);
    router.ResetListener();
    EXPECT_EQ(router.GetPacket(), nullptr);
    router.AddMessage(Msg(1, 5));
    Frame();
    EXPECT_EQ(calls, (std::vector<std::string>{"cmd:5"}));

    // Reset drops every listener but not the messages already collected.
    router.AddRspListener(*Msg(1, 6), Recorder("rsp"));
    router.AddPacket(p1);
    router.AddMessage(Msg(1, 6));
    router.Reset();
    router.AddMessageCallBack(1, Recorder("after"));
    Frame();
    EXPECT_EQ(calls.back(), "after:6");
    EXPECT_EQ(router.GetPacket(), nullptr);

    router.id(12);
    EXPECT_EQ(router.id(), 12);
    EXPECT_THROW(router.AddMessage(nullptr), engine::ArgumentError);
}

}  // namespace
