#pragma once
// MessageRouter: the per-connection meeting point of the socket threads and the main thread.
// It holds the connection's send queue, collects the messages the receive side decodes and, once
// per frame on the main thread (Route), hands each to the handlers registered for its command id
// and then to the one-shot handler waiting for the response with its sequence number. It also
// times out requests and awaited commands that got no answer (a sweep at most every 5 seconds of
// frame time, so a time-out fires between `timeout` and `timeout` + 5 seconds after the wait
// began).
//
// Threads:
// - the incoming list (m_listMsg, m_msgSize, m_msgIndex) is guarded by m_listMsgLock: receive
//   completions add (AddMessage), the main thread routes, holding the lock while handlers run;
// - the send queue is guarded by m_queueSendLock: any thread adds and takes;
// - the listener maps and the time-out scratch list belong to the main thread, unlocked.
// The router never takes one of the two locks while holding the other. Both are recursive, so a
// handler on the main thread may add a message or a packet.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/callback.h"
#include "core/multicast_callback.h"
#include "engine/value.h"
#include "net/net_message.h"
#include "net/net_work_state.h"

namespace XNet {

// A message handler: takes the received message as a plain object (a NetMessage).
using NetworkMessageHandle = Callback<engine::Value>;
// An error callback: takes the state (TIMEOUT for time-outs).
using NetworkErrorHandle = Callback<NetWorkState>;

// One registration: a command listener (seq 0) or a response listener.
class ListenerHelper {
public:
    std::uint32_t msgid = 0;
    std::uint64_t seq = 0;
    MulticastCallback onHandle;  // NetworkMessageHandle functions, in the order added
    MulticastCallback onErr;     // NetworkErrorHandle functions
    float timeout = 0;           // seconds; 0 or less never times out
    float timestamp = -1;        // frame time when the wait began; -1 when nothing is awaited

    bool HasHandle() const { return !onHandle.IsNull(); }
    bool HasErr() const { return !onErr.IsNull(); }
    // Calls every handler in order.
    void Handle(const engine::Value& message) const;
    // Calls every error callback in order.
    void Error(NetWorkState state) const;
};

// A slot of the incoming list.
class UnroutedMessage {
public:
    std::uint32_t cmdId = 0;
    std::shared_ptr<NetMessage> message;
};

class MessageRouter {
public:
    int id() const { return m_id; }
    void id(int value) { m_id = value; }

    // Main thread. Adds `handle` to the command listener of `cmdId`, making one (idle, with
    // `timeout`) when there is none; then adds `onErr` when given.
    void AddMessageCallBack(std::uint32_t cmdId, NetworkMessageHandle handle, float timeout = 30,
                            NetworkErrorHandle onErr = nullptr);
    // Main thread. Removes `handle` and `onErr` (when given); a listener left without handlers
    // is removed.
    void RemoveMessageCallback(std::uint32_t cmdId, const NetworkMessageHandle& handle,
                               const NetworkErrorHandle& onErr = nullptr);
    // Main thread. Arms the command listener of `cmdId` when it has an error callback: a message
    // of that id is now awaited within its time-out.
    void CheckListener(std::uint32_t cmdId);
    // Main thread. A one-shot listener for the response to `send` (by its sequence number, which
    // must not be registered already: ArgumentError).
    void AddRspListener(const NetMessage& send, NetworkMessageHandle handle, float timeout = 30,
                        NetworkErrorHandle onErr = nullptr);

    // Any thread.
    void AddPacket(std::shared_ptr<NetPacket> packet);
    // Any thread: the first queued packet, or null.
    std::shared_ptr<NetPacket> GetPacket();
    // Any thread: the bytes of the queued packets.
    std::size_t QueuedBytes();
    // Any thread (the receive completion): stores the message for the next Route.
    void AddMessage(std::shared_ptr<NetMessage> message);

    // Main thread, once per frame: delivers the collected messages in arrival order (an error
    // of one is logged and routing goes on), then sweeps time-outs. An error raised by a
    // time-out callback ends the sweep and reaches the caller.
    void Route();

    // Clears all listeners and the send queue; collected messages stay.
    void Reset();
    // Clears the send queue and the response listeners; command listeners stay.
    void ResetListener();

private:
    void HandleMessage(std::uint32_t cmdId, const std::shared_ptr<NetMessage>& message);
    void CheckTimeout(float now);
    void ClearSendQueue();

    std::map<std::uint32_t, ListenerHelper> m_dicMsgHandle;
    std::map<std::uint64_t, ListenerHelper> m_listRspListener;
    std::vector<ListenerHelper> m_timeoutListener;
    // Each packet with its size when queued (its array may be replaced meanwhile).
    std::deque<std::pair<std::shared_ptr<NetPacket>, std::size_t>> m_queueSend;
    std::size_t m_queueSendBytes = 0;  // the sizes in m_queueSend
    std::vector<UnroutedMessage> m_listMsg;
    int m_msgSize = 0;
    int m_msgIndex = 0;
    int m_id = 0;
    float _mLastCheckTimeoutStamp = 0;

    std::recursive_mutex m_queueSendLock;
    std::recursive_mutex m_listMsgLock;
};

}  // namespace XNet
