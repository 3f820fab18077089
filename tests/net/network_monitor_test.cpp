// The reachability monitor on the engine's settable reachability value.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/messenger.h"
#include "engine/application.h"
#include "net/network_monitor.h"
#include "net_frames.h"

namespace {

using engine::Application;
using engine::NetworkReachability;
using XNet::NetworkMonitor;

class NetworkMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        kiln::test::StartFrames();
        Messenger::Cleanup();
        Messenger::msgList.clear();
        for (const char* name : {"network.notReachable", "network.reachable", "network.change",
                                 "network.netnotWifi"}) {
            Messenger::AddListener(name, [this, name] { events.push_back(name); });
        }
    }
    void TearDown() override {
        NetworkMonitor::Stop();
        Application::SetInternetReachability(std::nullopt);
        Application::SetMobilePlatform(false);
        Messenger::Cleanup();
    }
    void Set(NetworkReachability value, bool mobile) {
        Application::SetInternetReachability(value);
        Application::SetMobilePlatform(mobile);
    }
    std::vector<std::string> events;
};

TEST_F(NetworkMonitorTest, RunOnceJudgesReachabilityAndPlatform) {
    struct Case {
        NetworkReachability reachability;
        bool mobile;
        bool notWifiTip;
        bool result;
        std::vector<std::string> events;
    };
    const std::vector<Case> cases = {
        {NetworkReachability::NotReachable, false, false, false, {"network.notReachable"}},
        {NetworkReachability::ViaCarrier, true, true, false, {"network.netnotWifi"}},
        {NetworkReachability::ViaCarrier, true, false, true, {}},
        {NetworkReachability::ViaCarrier, false, true, true, {}},
        {NetworkReachability::ViaLocalArea, false, true, true, {}},
        {NetworkReachability::ViaLocalArea, true, true, true, {}},
    };
    for (const Case& c : cases) {
        events.clear();
        Set(c.reachability, c.mobile);
        EXPECT_EQ(NetworkMonitor::RunOnce(c.notWifiTip), c.result);
        Messenger::Update();
        EXPECT_EQ(events, c.events);
        int noNet = 0;
        int noWifi = 0;
        EXPECT_EQ(NetworkMonitor::RunOnce(
                      c.notWifiTip, [&] { ++noNet; }, [&] { ++noWifi; }),
                  c.result);
        EXPECT_EQ(noNet + noWifi, c.result ? 0 : 1);
        EXPECT_EQ(NetworkMonitor::lastNetwrokType, static_cast<int>(c.reachability));
    }
}

TEST_F(NetworkMonitorTest, FollowUpCheckAnnouncesTheNetworkComingBack) {
    Set(NetworkReachability::NotReachable, false);
    NetworkMonitor::Run(5, false);
    NetworkMonitor::Run(5, false);  // replaces the pending check
    Messenger::Update();
    EXPECT_EQ(events, (std::vector<std::string>{"network.notReachable", "network.notReachable"}));
    events.clear();
    Application::SetInternetReachability(NetworkReachability::ViaLocalArea);
    kiln::test::Frames(5 * 60 + 5);
    EXPECT_EQ(events, (std::vector<std::string>{"network.reachable"}));
    EXPECT_FALSE(NetworkMonitor::IsCheckPending());
}

TEST_F(NetworkMonitorTest, FollowUpCheckOnStillMissingNetworkSaysNothing) {
    Set(NetworkReachability::NotReachable, false);
    NetworkMonitor::Run(1, false);
    Messenger::Update();
    events.clear();
    kiln::test::Frames(2 * 60);
    EXPECT_TRUE(events.empty());
}

TEST_F(NetworkMonitorTest, ChangeOfNetworkTypeIsAnnouncedOnMobile) {
    // On the desktop the carrier network is no problem, so no follow-up check is scheduled.
    Set(NetworkReachability::ViaCarrier, false);
    NetworkMonitor::Run(1, true);
    EXPECT_FALSE(NetworkMonitor::IsCheckPending());

    Set(NetworkReachability::ViaCarrier, true);
    NetworkMonitor::Run(1, true);
    EXPECT_TRUE(NetworkMonitor::IsCheckPending());
    Messenger::Update();
    events.clear();
    Application::SetInternetReachability(NetworkReachability::ViaLocalArea);
    kiln::test::Frames(70);
    EXPECT_EQ(events, (std::vector<std::string>{"network.change"}));
}

TEST_F(NetworkMonitorTest, StopCancelsThePendingCheck) {
    Set(NetworkReachability::NotReachable, false);
    NetworkMonitor::Run();
    EXPECT_TRUE(NetworkMonitor::IsCheckPending());
    NetworkMonitor::Stop();
    Messenger::Update();
    events.clear();
    Application::SetInternetReachability(NetworkReachability::ViaLocalArea);
    kiln::test::Frames(2 * 60);
    EXPECT_TRUE(events.empty());
}

TEST(ReachabilityTest, DesktopValueIsDerivedUnlessSet) {
    Application::SetInternetReachability(std::nullopt);
    EXPECT_NE(Application::InternetReachability(), NetworkReachability::ViaCarrier);
    Application::SetInternetReachability(NetworkReachability::ViaCarrier);
    EXPECT_EQ(Application::InternetReachability(), NetworkReachability::ViaCarrier);
    Application::SetInternetReachability(std::nullopt);
    EXPECT_FALSE(Application::IsMobilePlatform());
}

}  // namespace
