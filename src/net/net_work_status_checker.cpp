#include "net/net_work_status_checker.h"

#include <algorithm>
#include <utility>

#include "core/game_timer.h"
#include "core/messenger.h"
#include "engine/application.h"
#include "engine/log.h"
#include "net/network_events.h"

namespace XNet {

namespace {

constexpr std::size_t kLagSamples = 5;
// A lifetime this long ends the history: the network was fine.
constexpr float kLongLifetime = 300;
constexpr std::size_t kJudgedLifetimes = 3;

void CallAll(const MulticastCallback& callbacks) {
    if (auto functions = callbacks.Snapshot<>()) {
        for (const auto& function : *functions) {
            function();
        }
    }
}

}  // namespace

NetWorkStatusChecker::NetWorkStatusChecker(int socketID,
                                           std::shared_ptr<NetWorkStatusCheckerConfigs> configs)
    : m_socketID(socketID), m_configs(std::move(configs)) {
    if (!m_configs) {
        m_configs = std::make_shared<NetWorkStatusCheckerConfigs>();
    }
}

void NetWorkStatusChecker::Init(std::shared_ptr<NetWorkStatusCheckerConfigs> configs) {
    if (configs) {
        m_configs = std::move(configs);
    }
}

bool NetWorkStatusChecker::NotReachable() {
    return engine::Application::InternetReachability() == engine::NetworkReachability::NotReachable;
}

bool NetWorkStatusChecker::CarrierDataNet() {
    return engine::Application::InternetReachability() == engine::NetworkReachability::ViaCarrier;
}

bool NetWorkStatusChecker::WifiNet() {
    return engine::Application::InternetReachability() == engine::NetworkReachability::ViaLocalArea;
}

void NetWorkStatusChecker::Update(float dt) {
    if (m_checkStatus != CheckStatus::Start) {
        return;
    }
    m_currentTime += dt;
    m_currentUpdateTime += dt;
    if (m_currentUpdateTime >= m_configs->m_intervalTime) {
        m_currentUpdateTime -= m_configs->m_intervalTime;
    }
    if (!m_heartBeatStarted) {
        return;
    }
    m_currentHeartBeatTime += dt;
    if (m_currentHeartBeatTime < m_configs->m_heartBeatInterval) {
        return;
    }
    if (m_lastSendHeartTime > m_lastReciveHeartTime) {
        ++m_continueMissCount;
        ++m_totalMissCount;
        if (m_continueMissCount >= m_configs->m_heartBeatMissThreshold) {
            OnConnectionLost();
        }
    } else if (!SendHeart.IsNull()) {
        m_lastSendHeartTime = m_currentTime;
        CallAll(SendHeart);
    }
    m_currentHeartBeatTime -= m_configs->m_heartBeatInterval;
}

void NetWorkStatusChecker::ResetHeartBeat() {
    m_totalReceiveHeartCount = 0;
    m_totalMissCount = 0;
    m_continueMissCount = 0;
    m_currentHeartBeatTime = 0;
    m_lastSendHeartTime = 0;
}

void NetWorkStatusChecker::OnConnectSuccess() {
    ResetHeartBeat();
    m_heartBeatStarted = true;
}

void NetWorkStatusChecker::OnReconnectResult(bool success) {
    if (success) {
        OnConnectSuccess();
        NetworkWorkTime entry;
        entry.m_connectedTime = m_currentTime;
        m_netWorkTimeList.push_back(entry);
        m_repeatSilenceConnectFailTime = 0;
        return;
    }
    if (!m_isSlienceReconnect) {
        return;
    }
    ++m_repeatSilenceConnectFailTime;
    if (static_cast<std::uint32_t>(m_repeatSilenceConnectFailTime) >
        m_configs->m_silenceReconnectTime) {
        m_isSlienceReconnect = false;
        m_repeatSilenceConnectFailTime = 0;
        Messenger::Broadcast(NetworkEvents::slienceConnectFail, m_socketID);
        return;
    }
    const float grown = m_configs->m_reconnectInvervalMin +
                        m_configs->m_reconnectIntervalAddPerTime *
                            static_cast<float>(m_repeatSilenceConnectFailTime - 1);
    m_currentReconnectInterval = std::min(m_configs->m_reconnectIntervalMax,
                                          std::max(grown, m_configs->m_reconnectInvervalMin));
    engine::Log::Info("start to reconect time:{0}", m_currentReconnectInterval);
    std::weak_ptr<NetWorkStatusChecker> self = weak_from_this();
    GameTimer::Instance()->RegisterTimerEvent(
        m_currentReconnectInterval, GameTimer::METHOD_FUN,
        [self](const engine::Value&) {
            if (auto checker = self.lock()) {
                checker->DoSilenceReconnect();
            }
        },
        1, engine::Value());
}

void NetWorkStatusChecker::AddSendHeartAction(Callback<> action) {
    if (action) {
        SendHeart = SendHeart.Combine(std::move(action));
    }
}

void NetWorkStatusChecker::RemoveSendHeartAction(const Callback<>& action) {
    SendHeart = SendHeart.Remove(action);
}

void NetWorkStatusChecker::OnReceiveHeartProto(float delay) {
    m_lastReciveHeartTime = m_currentTime;
    if (m_lagList.size() >= kLagSamples) {
        m_lagList.pop_front();
    }
    m_lagList.push_back(delay);
    const std::size_t n = m_lagList.size();
    if (n >= 3) {
        m_currentNetlag =
            0.1f * m_lagList[n - 3] + 0.3f * m_lagList[n - 2] + 0.6f * m_lagList[n - 1];
    } else if (n == 2) {
        m_currentNetlag = 0.3f * m_lagList[0] + 0.7f * m_lagList[1];
    } else if (n == 1) {
        m_currentNetlag = m_lagList[0];
    }
    m_continueMissCount = 0;
    ++m_totalReceiveHeartCount;
}

void NetWorkStatusChecker::OnReceiveHeartProto() {
    OnReceiveHeartProto(m_currentTime - m_lastSendHeartTime);
}

void NetWorkStatusChecker::OnSocketClose() {
    OnConnectionLost();
}

void NetWorkStatusChecker::OnConnectionLost() {
    m_continueMissCount = 0;
    if (!m_netWorkTimeList.empty()) {
        NetworkWorkTime& newest = m_netWorkTimeList.back();
        newest.m_disConnectedTime = m_currentTime;
        if (newest.GetWorkedTime() >= kLongLifetime) {
            m_netWorkTimeList.clear();
        }
    }
    if (m_netWorkTimeList.size() < kJudgedLifetimes + 1) {
        DoSilenceReconnect();
        return;
    }
    float sum = 0;
    for (std::size_t i = m_netWorkTimeList.size() - kJudgedLifetimes; i < m_netWorkTimeList.size();
         ++i) {
        sum += m_netWorkTimeList[i].GetWorkedTime();
    }
    if (sum <= m_configs->m_networkUnusableThreshold) {
        Messenger::Broadcast(NetworkEvents::netUnusable, m_socketID);
    } else if (sum <= m_configs->m_networkUnstableThreshold) {
        DoSilenceReconnect();
        Messenger::Broadcast(NetworkEvents::netUnstable, m_socketID);
    }
}

void NetWorkStatusChecker::DoSilenceReconnect() {
    StopHeartBeat();
    Messenger::Broadcast(NetworkEvents::lostHeartbeat, m_socketID);
    if (!SilenceReconnect.IsNull()) {
        m_isSlienceReconnect = true;
    }
}

void NetWorkStatusChecker::AddSilenceReconenct(Callback<> action) {
    if (action) {
        SilenceReconnect = SilenceReconnect.Combine(std::move(action));
    }
}

void NetWorkStatusChecker::StartCheck() {
    m_checkStatus = CheckStatus::Start;
    OnConnectSuccess();
}

void NetWorkStatusChecker::StopCheck() {
    m_checkStatus = CheckStatus::Stop;
    m_currentUpdateTime = 0;
}

void NetWorkStatusChecker::StopHeartBeat() {
    ResetHeartBeat();
    m_heartBeatStarted = false;
}

void NetWorkStatusChecker::Dispose() {
    StopHeartBeat();
    m_currentUpdateTime = 0;
    m_checkStatus = CheckStatus::Stop;
    SendHeart = MulticastCallback();
}

}  // namespace XNet
