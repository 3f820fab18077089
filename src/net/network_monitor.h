#pragma once
// NetworkMonitor: asks the platform whether the device has a network at all and whether it is on
// the carrier data network, and tells the bus when reachability changes after a problem was
// found ("network.notReachable", "network.reachable", "network.change", "network.netnotWifi",
// all without arguments). It does no probing of its own. Main thread only.

#include "core/callback.h"

namespace XNet {

class NetworkMonitor {
public:
    NetworkMonitor() = delete;

    // Reachability values: not reachable 0, carrier data network 1, local area network 2.
    static inline float intervalTime = 1;
    static inline int lastNetwrokType = 0;

    static bool NotReachable();
    static bool LocalNet();  // the carrier data network
    static bool WifiNet();   // a local area network
    static void UpdateLastNetType();
    static bool RunOnce(bool notWifiTip);
    // The same decisions, calling noNetCall or nowifiCall (when given) instead of broadcasting.
    static bool RunOnce(bool notWifiTip, Callback<> noNetCall, Callback<> nowifiCall);
    // RunOnce, and when it finds a problem one follow-up check `intervalTime` seconds of game
    // time later (a pending one is replaced).
    static void Run(float intervalTime, bool notWifiTip);
    static void Run(float intervalTime);
    static void Run();
    static void Stop();

    // For tests: whether a follow-up check is pending.
    static bool IsCheckPending();

private:
    static void UpdateCheck();
};

}  // namespace XNet
