// The health checker on its own clock: heartbeat timing, loss, lifetime judgement, silent
// reconnection and the lag formula.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/game_timer.h"
#include "core/messenger.h"
#include "engine/time.h"
#include "net/net_work_status_checker.h"
#include "support/test_log.h"

namespace {

using namespace XNet;
using Configs = NetWorkStatusChecker::NetWorkStatusCheckerConfigs;

constexpr int kId = 4;
constexpr float kStep = 0.25f;  // exact in binary: the clock adds up without drift

// Collects the checker's bus events with the time of the checker's clock.
class CheckerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Messenger::Cleanup();
        Messenger::msgList.clear();
        for (const char* name : {"network.lostHeartbeat", "network.netUnstable",
                                 "network.netUnusable", "network.slienceConnectFail"}) {
            Messenger::AddListener<int>(name, [this, name](int id) {
                events.push_back({name, id, checker->CurrentTime()});
            });
        }
        checker = std::make_shared<NetWorkStatusChecker>(kId, std::make_shared<Configs>());
        checker->AddSendHeartAction([this] { sends.push_back(checker->CurrentTime()); });
        checker->StartCheck();
    }
    void TearDown() override {
        Messenger::Cleanup();
        Messenger::msgList.clear();
    }

    void Advance(float seconds) {
        for (float t = 0; t < seconds; t += kStep) {
            checker->Update(kStep);
            Messenger::Update();
        }
    }
    // Until the next heartbeat goes out, then answered at once.
    void AnsweredHeartbeat() {
        const std::size_t before = sends.size();
        while (sends.size() == before) {
            Advance(kStep);
        }
        checker->OnReceiveHeartProto();
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : events) {
            names.push_back(e.name);
        }
        return names;
    }

    struct Event {
        std::string name;
        int id;
        float time;
    };
    std::shared_ptr<NetWorkStatusChecker> checker;
    std::vector<float> sends;
    std::vector<Event> events;
};

TEST_F(CheckerTest, AnsweredHeartbeatGoesOutEveryIntervalAndStopsWithTheCheck) {
    for (int i = 0; i < 3; ++i) {
        AnsweredHeartbeat();
    }
    EXPECT_EQ(sends, (std::vector<float>{15, 30, 45}));
    EXPECT_EQ(checker->TotalReceiveHeartCount(), 3);
    checker->StopCheck();
    Advance(100);
    EXPECT_EQ(checker->CurrentTime(), 45);
    EXPECT_EQ(sends.size(), 3u);
    EXPECT_TRUE(events.empty());
}

TEST_F(CheckerTest, UnansweredHeartbeatsLoseTheConnectionAt45Seconds) {
    Advance(44.75f);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(checker->ContinueMissCount(), 1);
    Advance(kStep);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "network.lostHeartbeat");
    EXPECT_EQ(events[0].id, kId);
    EXPECT_EQ(events[0].time, 45);
    EXPECT_EQ(sends, (std::vector<float>{15}));
    EXPECT_FALSE(checker->HeartBeatStarted());
    EXPECT_EQ(checker->TotalMissCount(), 0);  // the heartbeat stopped and was cleared
}

TEST_F(CheckerTest, FourShortLifetimesMakeTheNetworkUnusable) {
    for (int i = 1; i <= 4; ++i) {
        checker->OnReconnectResult(true);
        Advance(10);
        checker->OnSocketClose();
        Messenger::Update();
        if (i < 4) {
            EXPECT_EQ(Names().back(), "network.lostHeartbeat") << i;
        }
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"network.lostHeartbeat", "network.lostHeartbeat",
                                                 "network.lostHeartbeat", "network.netUnusable"}));
    EXPECT_EQ(checker->WorkTimes().size(), 4u);
}

TEST_F(CheckerTest, MiddlingLifetimesGoSilentAndReportInstability) {
    for (int i = 1; i <= 4; ++i) {
        checker->OnReconnectResult(true);
        Advance(40);  // three newest sum to 120: above 60, at most 300
        checker->OnSocketClose();
        Messenger::Update();
    }
    EXPECT_EQ(Names().size(), 5u);
    EXPECT_EQ(Names()[3], "network.lostHeartbeat");
    EXPECT_EQ(Names()[4], "network.netUnstable");
}

TEST_F(CheckerTest, ALifetimeOf300SecondsClearsTheHistory) {
    for (int i = 0; i < 3; ++i) {
        checker->OnReconnectResult(true);
        Advance(10);
        checker->OnSocketClose();
    }
    checker->OnReconnectResult(true);
    checker->StopHeartBeat();  // no heartbeat losses in between
    Advance(300);
    events.clear();
    checker->OnSocketClose();
    Messenger::Update();
    EXPECT_TRUE(checker->WorkTimes().empty());
    EXPECT_EQ(Names(), (std::vector<std::string>{"network.lostHeartbeat"}));
}

TEST_F(CheckerTest, LagIsWeightedOverTheNewestSamples) {
    struct Case {
        std::vector<float> samples;
        float lag;
    };
    const std::vector<Case> cases = {
        {{}, 0.033f},
        {{0.5f}, 0.5f},
        {{0.1f, 0.2f}, 0.3f * 0.1f + 0.7f * 0.2f},
        {{0.1f, 0.2f, 0.4f}, 0.31f},
        {{9, 9, 9, 0.1f, 0.2f, 0.4f}, 0.31f},
    };
    for (const Case& c : cases) {
        auto fresh = std::make_shared<NetWorkStatusChecker>(1, std::make_shared<Configs>());
        for (float sample : c.samples) {
            fresh->OnReceiveHeartProto(sample);
        }
        EXPECT_NEAR(fresh->GetCurrentNetLag(), c.lag, 1e-6) << c.samples.size();
    }
}

// Silent reconnection: its retries run on the game timer's clock.
class CheckerSilenceTest : public CheckerTest {
protected:
    void SetUp() override {
        CheckerTest::SetUp();
        engine::Time::Reset();
        GameTimer::Instance()->ClearAllEvents();
        GameTimer::Instance()->Start();
        checker->AddSilenceReconenct([this] { ++reconnectActions; });
    }
    // Timer frames of 1/60 s until the next "network.lostHeartbeat"; the frames it took.
    int FramesToNextLoss() {
        const std::size_t before = events.size();
        int frames = 0;
        while (events.size() == before && frames < 60 * 60) {
            engine::Time::BeginFrame(1.0 / 60);
            GameTimer::Instance()->Update();
            Messenger::Update();
            ++frames;
        }
        return frames;
    }
    int reconnectActions = 0;
};

TEST_F(CheckerSilenceTest, RetriesAfter3And8And13SecondsThenGivesUp) {
    checker->OnSocketClose();
    Messenger::Update();
    ASSERT_TRUE(checker->IsSlienceReconnect());
    for (const float delay : {3.0f, 8.0f, 13.0f}) {
        checker->OnReconnectResult(false);
        EXPECT_EQ(checker->CurrentReconnectInterval(), delay);
        EXPECT_TRUE(kiln::test::TestLog().Contains("start to reconect time:" +
                                                   std::to_string(static_cast<int>(delay))));
        const int frames = FramesToNextLoss();
        EXPECT_NEAR(frames, delay * 60, 1) << delay;
        EXPECT_EQ(Names().back(), "network.lostHeartbeat");
    }
    events.clear();
    checker->OnReconnectResult(false);
    Messenger::Update();
    EXPECT_EQ(Names(), (std::vector<std::string>{"network.slienceConnectFail"}));
    EXPECT_FALSE(checker->IsSlienceReconnect());
    // The checker never calls the reconnection action itself.
    EXPECT_EQ(reconnectActions, 0);
    // Mode off: a further failure does nothing.
    checker->OnReconnectResult(false);
    EXPECT_EQ(FramesToNextLoss(), 3600);
}

TEST_F(CheckerSilenceTest, WithoutAReconnectionActionSilentModeStaysOff) {
    auto bare = std::make_shared<NetWorkStatusChecker>(2, std::make_shared<Configs>());
    bare->OnSocketClose();
    EXPECT_FALSE(bare->IsSlienceReconnect());
    bare->OnReconnectResult(false);
    EXPECT_EQ(bare->CurrentReconnectInterval(), 0);
}

}  // namespace
