#include "net/network_monitor.h"

#include "core/messenger.h"
#include "core/thread_manager.h"
#include "engine/application.h"
#include "engine/task.h"
#include "net/network_events.h"

namespace XNet {

namespace {

constexpr int kNotReachable = 0;
constexpr int kCarrier = 1;

engine::TaskHandle g_followUp;

int Current() {
    return static_cast<int>(engine::Application::InternetReachability());
}

engine::Task FollowUp(float delay, void (*check)()) {
    co_await engine::Seconds{delay};
    check();
}

}  // namespace

bool NetworkMonitor::NotReachable() {
    return Current() == kNotReachable;
}

bool NetworkMonitor::LocalNet() {
    return Current() == kCarrier;
}

bool NetworkMonitor::WifiNet() {
    return Current() == static_cast<int>(engine::NetworkReachability::ViaLocalArea);
}

void NetworkMonitor::UpdateLastNetType() {
    lastNetwrokType = Current();
}

bool NetworkMonitor::RunOnce(bool notWifiTip) {
    UpdateLastNetType();
    if (lastNetwrokType == kNotReachable) {
        Messenger::Broadcast(NetworkEvents::notReachableNet);
        return false;
    }
    if (notWifiTip && lastNetwrokType == kCarrier && engine::Application::IsMobilePlatform()) {
        Messenger::Broadcast(NetworkEvents::netnotWifi);
        return false;
    }
    return true;
}

bool NetworkMonitor::RunOnce(bool notWifiTip, Callback<> noNetCall, Callback<> nowifiCall) {
    UpdateLastNetType();
    if (lastNetwrokType == kNotReachable) {
        if (noNetCall) {
            noNetCall();
        }
        return false;
    }
    if (notWifiTip && lastNetwrokType == kCarrier && engine::Application::IsMobilePlatform()) {
        if (nowifiCall) {
            nowifiCall();
        }
        return false;
    }
    return true;
}

void NetworkMonitor::Run(float interval, bool notWifiTip) {
    intervalTime = interval;
    if (RunOnce(notWifiTip)) {
        return;
    }
    Stop();
    g_followUp = ThreadManager::Instance()->StartTask(FollowUp(intervalTime, &UpdateCheck));
}

void NetworkMonitor::Run(float interval) {
    Run(interval, false);
}

void NetworkMonitor::Run() {
    Run(1, false);
}

void NetworkMonitor::Stop() {
    g_followUp.Stop();
    g_followUp = engine::TaskHandle();
}

bool NetworkMonitor::IsCheckPending() {
    return g_followUp.IsRunning();
}

void NetworkMonitor::UpdateCheck() {
    const int current = Current();
    if (lastNetwrokType == kNotReachable && current != kNotReachable) {
        lastNetwrokType = current;
        Messenger::Broadcast(NetworkEvents::reachableNet);
    } else if (lastNetwrokType != kNotReachable && current == kNotReachable) {
        lastNetwrokType = current;
        Messenger::Broadcast(NetworkEvents::notReachableNet);
    } else if (lastNetwrokType != kNotReachable && current != kNotReachable &&
               lastNetwrokType != current && engine::Application::IsMobilePlatform()) {
        lastNetwrokType = current;
        Messenger::Broadcast(NetworkEvents::netTypeChange);
    }
}

}  // namespace XNet
