#pragma once
// Frames for the connection tests: the engine frame (dispatcher pass), the game timer, the bus
// and the network registry, as the application's main loop runs them, and waits that pump
// frames until a condition holds; and the messages they send.

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/game_timer.h"
#include "core/messenger.h"
#include "core/thread_manager.h"
#include "engine/engine.h"
#include "engine/time.h"
#include "net/net_message.h"
#include "net/net_work_state.h"
#include "net/network_manager.h"
#include "support/frames.h"

namespace kiln::test {

constexpr double kFrame = 1.0 / 60;

// A message of command `msgid` carrying `body`, its length set.
inline XNet::NetMessage TextMessage(std::uint16_t msgid, const std::string& body,
                                    std::uint64_t seq = 0, std::uint8_t type = 0) {
    XNet::NetMessage msg;
    msg.head.msgid = msgid;
    msg.head.seq = seq;
    msg.head.type = type;
    msg.content = XNet::NewByteArray(body);
    msg.SetMsgLength();
    return msg;
}

inline void StartFrames() {
    ThreadManager::Instance();
    GameTimer::Instance()->Start();
}

inline void Frame() {
    engine::Engine::Frame(kFrame);
    GameTimer::Instance()->Update();
    Messenger::Update();
    XNet::NetworkManager::Instance()->Update(static_cast<float>(kFrame));
}

inline void Frames(int count) {
    for (int i = 0; i < count; ++i) {
        Frame();
    }
}

// Pumps frames until `condition` holds; false when the wall-clock deadline passes first. The
// short pause between frames leaves the socket threads room without spinning.
template <class F>
bool PumpUntil(F condition, std::chrono::seconds deadline = std::chrono::seconds(20)) {
    return kiln::test::FramesUntil(condition, deadline, &Frame);
}

struct StateEvent {
    XNet::NetWorkState state;
    std::string endpoint;
    int code;
    bool operator==(const StateEvent&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const StateEvent& e) {
    return out << "{" << static_cast<int>(e.state) << ", '" << e.endpoint << "', " << e.code << "}";
}

// Records every state change (main thread).
class StateLog {
public:
    XNet::NetWorkStateChanged Handler() {
        return [this](XNet::NetWorkState state, std::string endpoint, int code) {
            events.push_back({state, std::move(endpoint), code});
        };
    }
    bool Has(XNet::NetWorkState state) const {
        for (const auto& e : events) {
            if (e.state == state) {
                return true;
            }
        }
        return false;
    }
    int Count(XNet::NetWorkState state) const {
        int n = 0;
        for (const auto& e : events) {
            n += e.state == state ? 1 : 0;
        }
        return n;
    }
    std::vector<StateEvent> events;
};

}  // namespace kiln::test
