#pragma once
// NetworkEvents: the names of the network layer's bus events.

namespace XNet {

class NetworkEvents {
public:
    NetworkEvents() = delete;

    static constexpr const char* notReachableNet = "network.notReachable";
    static constexpr const char* reachableNet = "network.reachable";
    static constexpr const char* netTypeChange = "network.change";
    static constexpr const char* netnotWifi = "network.netnotWifi";
    static constexpr const char* lostHeartbeat = "network.lostHeartbeat";
    static constexpr const char* netUnusable = "network.netUnusable";
    static constexpr const char* netUnstable = "network.netUnstable";
    static constexpr const char* slienceConnectFail = "network.slienceConnectFail";
};

}  // namespace XNet
