#pragma once
// NetWorkStatusChecker: watches one connection through a heartbeat that the scripts send and
// acknowledge. Its clock is the sum of the frame times given to Update while it runs. It counts
// unanswered heartbeats, keeps a short history of connection lifetimes and announces on the bus,
// with the connection id, when the connection is lost ("network.lostHeartbeat"), unstable
// ("network.netUnstable") or unusable ("network.netUnusable"), and when silent reconnection gives
// up ("network.slienceConnectFail"). Reacting is the scripts' business: the checker only times and
// judges.
//
// Main thread only; the connection hands its OnConnectSuccess call over to the main thread.

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "core/callback.h"
#include "core/multicast_callback.h"

namespace XNet {

class NetWorkStatusChecker : public std::enable_shared_from_this<NetWorkStatusChecker> {
public:
    enum class CheckStatus { Start = 0, Pause = 1, Stop = 2 };

    // The settings; a checker holds its record by reference, so a script may keep changing it.
    class NetWorkStatusCheckerConfigs {
    public:
        float m_heartBeatInterval = 15;
        int m_heartBeatMissThreshold = 2;
        float m_intervalTime = 1;
        float m_reconnectInvervalMin = 3;
        float m_reconnectIntervalMax = 20;
        float m_reconnectIntervalAddPerTime = 5;
        std::uint32_t m_silenceReconnectTime = 3;
        float m_networkUnusableThreshold = 60;
        float m_networkUnstableThreshold = 300;
        float m_networkBackToNormalThreshold = 300;
    };

    // One connection lifetime, in checker-clock seconds.
    class NetworkWorkTime {
    public:
        float m_connectedTime = 0;
        float m_disConnectedTime = 0;
        float GetWorkedTime() const { return m_disConnectedTime - m_connectedTime; }
    };

    NetWorkStatusChecker(int socketID, std::shared_ptr<NetWorkStatusCheckerConfigs> configs);

    void Init(std::shared_ptr<NetWorkStatusCheckerConfigs> configs);
    const std::shared_ptr<NetWorkStatusCheckerConfigs>& Configs() const { return m_configs; }

    // The platform's reachability.
    static bool NotReachable();
    static bool CarrierDataNet();
    static bool WifiNet();

    float GetCurrentNetLag() const { return m_currentNetlag; }

    // The check step; `dt` is the unscaled frame time.
    void Update(float dt);
    // Kept for the scripts; they do nothing.
    void UpdateChecker() {}

    // A connection was made: the heartbeat starts over.
    void OnConnectSuccess();
    void OnReconnectResult(bool success);
    void AddSendHeartAction(Callback<> action);
    void RemoveSendHeartAction(const Callback<>& action);
    // The heartbeat was answered after `delay` seconds.
    void OnReceiveHeartProto(float delay);
    // The same, the delay measured from the last heartbeat sent.
    void OnReceiveHeartProto();
    void OnSocketClose();
    void AddSilenceReconenct(Callback<> action);
    void StartCheck();
    void StopCheck();
    void StopHeartBeat();
    void Dispose();

    // State, for tests and diagnostics.
    CheckStatus Status() const { return m_checkStatus; }
    float CurrentTime() const { return m_currentTime; }
    bool HeartBeatStarted() const { return m_heartBeatStarted; }
    bool IsSlienceReconnect() const { return m_isSlienceReconnect; }
    int ContinueMissCount() const { return m_continueMissCount; }
    int TotalMissCount() const { return m_totalMissCount; }
    int TotalReceiveHeartCount() const { return m_totalReceiveHeartCount; }
    float CurrentReconnectInterval() const { return m_currentReconnectInterval; }
    const std::vector<NetworkWorkTime>& WorkTimes() const { return m_netWorkTimeList; }

private:
    // Heartbeat counters and timing back to their start values.
    void ResetHeartBeat();
    // The streak reached the threshold, or the scripts reported the socket closed.
    void OnConnectionLost();
    void DoSilenceReconnect();

    int m_socketID;
    std::vector<NetworkWorkTime> m_netWorkTimeList;
    CheckStatus m_checkStatus = CheckStatus::Start;
    std::shared_ptr<NetWorkStatusCheckerConfigs> m_configs;
    float m_currentReconnectInterval = 0;
    int m_continueMissCount = 0;
    int m_totalReceiveHeartCount = 0;
    int m_totalMissCount = 0;
    float m_lastSendHeartTime = 0;
    float m_lastReciveHeartTime = 0;
    float m_currentTime = 0;
    float m_currentNetlag = 0.033f;
    float m_currentUpdateTime = 0;
    float m_currentHeartBeatTime = 0;
    int m_repeatSilenceConnectFailTime = 0;
    bool m_heartBeatStarted = false;
    MulticastCallback SendHeart;         // Callback<>
    std::deque<float> m_lagList;         // at most 5, oldest first
    MulticastCallback SilenceReconnect;  // Callback<>
    bool m_isSlienceReconnect = false;
};

}  // namespace XNet
