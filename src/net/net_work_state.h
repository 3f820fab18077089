#pragma once
// NetWorkState: the states a connection reports; TIMEOUT is also what request time-outs pass to
// their error callbacks.

namespace XNet {

enum class NetWorkState {
    CLOSED = 0,
    CONNECTING = 1,
    CONNECTED = 2,
    CONNECTFAILED = 3,
    DISCONNECTED = 4,
    SENDERROR = 5,
    TIMEOUT = 6,
    ERROR = 7,
    CONNECTEDERROR = 8,
};

}  // namespace XNet
