/*
 * Matches incoming messages to callbacks and holds outgoing packets until they are taken.
 * AddMessage fills slots that Route empties through HandleMessage, which looks a listener up first
 * by command id and then by sequence number. Waits share one clock: CheckListener and
 * AddRspListener stamp the frame time, an arriving message ends the wait, and CheckTimeout, run at
 * the end of Route, reports those that lasted too long. Callbacks may call back into the router,
 * so the code copies or removes a listener before calling it.
 */
#include "net/message_router.h"

#include <exception>
#include <utility>

#include "engine/caught_errors.h"
#include "engine/errors.h"
#include "engine/log.h"
#include "engine/time.h"

namespace XNet {

namespace {

// In seconds of frame time. With sweeps at 30 and 35, a 30 second wait begun at 2 passes the first
// (28 elapsed) and times out at the second (33 elapsed).
constexpr float kTimeoutSweepInterval = 5;

float FrameTime() {
    return static_cast<float>(engine::Time::GameTime());
}

// Calls the functions of `callbacks` in order, from a snapshot: they may change the listeners.
template <class... A>
void CallAll(const MulticastCallback& callbacks, const A&... args) {
    // A snapshot that tests false means there is nothing to call.
    if (auto functions = callbacks.Snapshot<A...>()) {
        for (const auto& function : *functions) {
            function(args...);
        }
    }
}

// A null packet or one without an array counts as 0 bytes, so it can still be queued.
std::size_t PacketBytes(const std::shared_ptr<NetPacket>& packet) {
    return packet && packet->Bytes ? packet->Bytes->size() : 0;
}

}  // namespace

void ListenerHelper::Handle(const engine::Value& message) const {
    CallAll(onHandle, message);
}

void ListenerHelper::Error(NetWorkState state) const {
    CallAll(onErr, state);
}

void MessageRouter::AddMessageCallBack(std::uint32_t cmdId, NetworkMessageHandle handle,
                                       float timeout, NetworkErrorHandle onErr) {
    // `timeout` counts only when the listener is created. If 30 was given first, a later call for
    // the same id with 10 adds its callbacks but the time-out stays 30.
    auto found = m_dicMsgHandle.find(cmdId);
    if (found == m_dicMsgHandle.end()) {
        ListenerHelper listener;
        listener.msgid = cmdId;
        listener.seq = 0;
        listener.timeout = timeout;
        listener.timestamp = -1;
        found = m_dicMsgHandle.emplace(cmdId, std::move(listener)).first;
    }
    ListenerHelper& listener = found->second;
    if (handle) {
        listener.onHandle = listener.onHandle.Combine(std::move(handle));
    }
    if (onErr) {
        listener.onErr = listener.onErr.Combine(std::move(onErr));
    }
}

void MessageRouter::RemoveMessageCallback(std::uint32_t cmdId, const NetworkMessageHandle& handle,
                                          const NetworkErrorHandle& onErr) {
    const auto found = m_dicMsgHandle.find(cmdId);
    if (found == m_dicMsgHandle.end()) {
        return;
    }
    ListenerHelper& listener = found->second;
    if (handle) {
        listener.onHandle = listener.onHandle.Remove(handle);
    }
    if (onErr && listener.HasErr()) {
        listener.onErr = listener.onErr.Remove(onErr);
    }
    // Handlers alone keep a listener alive: once the last one goes, remaining error callbacks and
    // a running wait are dropped with it.
    if (!listener.HasHandle()) {
        m_dicMsgHandle.erase(found);
    }
}

void MessageRouter::CheckListener(std::uint32_t cmdId) {
    const auto found = m_dicMsgHandle.find(cmdId);
    // Without an error callback nobody could be told of a time-out, so the listener stays idle.
    // Calling this again during a wait restarts it from the current frame.
    if (found != m_dicMsgHandle.end() && found->second.HasErr()) {
        found->second.timestamp = FrameTime();
    }
}

void MessageRouter::AddRspListener(const NetMessage& send, NetworkMessageHandle handle,
                                   float timeout, NetworkErrorHandle onErr) {
    const std::uint64_t seq = send.head.seq;
    // Checked before anything is built, so a duplicate leaves the first listener untouched.
    if (m_listRspListener.contains(seq)) {
        throw engine::ArgumentError("An item with the same key has already been added. Key: " +
                                    std::to_string(seq));
    }
    ListenerHelper listener;
    listener.msgid = send.head.msgid;
    listener.seq = seq;
    if (handle) {
        listener.onHandle = listener.onHandle.Combine(std::move(handle));
    }
    if (onErr) {
        listener.onErr = listener.onErr.Combine(std::move(onErr));
    }
    listener.timeout = timeout;
    // The wait starts at registration, unlike a command listener, which stays idle until
    // CheckListener.
    listener.timestamp = FrameTime();
    m_listRspListener.emplace(seq, std::move(listener));
}

void MessageRouter::AddPacket(std::shared_ptr<NetPacket> packet) {
    std::lock_guard lock(m_queueSendLock);
    // Measured before the move empties `packet`, and stored beside it so that GetPacket subtracts
    // the same number. If a 100-byte array is replaced by one of 120 while queued, 100 is still
    // taken off and the total returns to 0.
    const std::size_t bytes = PacketBytes(packet);
    m_queueSendBytes += bytes;
    m_queueSend.emplace_back(std::move(packet), bytes);
}

std::shared_ptr<NetPacket> MessageRouter::GetPacket() {
    std::lock_guard lock(m_queueSendLock);
    if (m_queueSend.empty()) {
        return nullptr;
    }
    auto [packet, bytes] = std::move(m_queueSend.front());
    m_queueSend.pop_front();
    m_queueSendBytes -= bytes;
    return packet;
}

std::size_t MessageRouter::QueuedBytes() {
    std::lock_guard lock(m_queueSendLock);
    return m_queueSendBytes;
}

void MessageRouter::AddMessage(std::shared_ptr<NetMessage> message) {
    // Refused here because HandleMessage reads the message's head without a check.
    if (!message) {
        throw engine::ArgumentError("Value cannot be null. (Parameter 'message')");
    }
    std::lock_guard lock(m_listMsgLock);
    // Slots are reused: m_msgSize counts those in use, while the vector keeps its length. After
    // three messages are routed, three empty slots remain and the next message goes into slot 0;
    // the vector grows only when all are taken.
    if (m_msgSize == static_cast<int>(m_listMsg.size())) {
        m_listMsg.emplace_back();
    }
    UnroutedMessage& slot = m_listMsg[static_cast<std::size_t>(m_msgSize)];
    slot.cmdId = message->head.msgid;
    slot.message = std::move(message);
    ++m_msgSize;
}

void MessageRouter::Route() {
    {
        std::lock_guard lock(m_listMsgLock);
        // m_msgSize is read anew for every slot: a handler may add a message while it runs.
        while (m_msgIndex < m_msgSize) {
            // The index moves on before the handlers run, so a message whose handler throws is not
            // delivered again.
            const auto index = static_cast<std::size_t>(m_msgIndex++);
            const std::uint32_t cmdId = m_listMsg[index].cmdId;
            // Copied out of the slot, since a handler that adds a message may make the vector
            // reallocate.
            const std::shared_ptr<NetMessage> message = m_listMsg[index].message;
            try {
                HandleMessage(cmdId, message);
            } catch (const std::exception& e) {
                engine::CaughtErrors::RecordCurrent();
                engine::Log::Exception("{0}", e.what());
            } catch (...) {
                engine::CaughtErrors::RecordCurrent();
                engine::Log::Exception("message {0} failed with an unknown error", cmdId);
            }
            if (index < m_listMsg.size()) {
                // Frees the message now instead of when the slot is next filled.
                m_listMsg[index].message.reset();
            }
        }
        // Still under the lock, so no message can arrive between the last test of the loop and
        // this reset and be lost.
        m_msgSize = 0;
        m_msgIndex = 0;
    }
    // Runs after the lock is released, so receive threads can add messages while time-out
    // callbacks run.
    CheckTimeout(FrameTime());
}

void MessageRouter::HandleMessage(std::uint32_t cmdId, const std::shared_ptr<NetMessage>& message) {
    const engine::Value value(message);
    // The listener is copied out: a handler may add or remove listeners.
    if (auto found = m_dicMsgHandle.find(cmdId); found != m_dicMsgHandle.end()) {
        // Ends the wait before the handlers run, so one of them can start a new wait with
        // CheckListener.
        found->second.timestamp = -1;
        const MulticastCallback handlers = found->second.onHandle;
        CallAll(handlers, value);
    }
    if (auto found = m_listRspListener.find(message->head.seq); found != m_listRspListener.end()) {
        const ListenerHelper listener = std::move(found->second);
        // Removed before the call, which makes the listener one-shot even if its handler throws,
        // and lets the handler register the same sequence number again.
        m_listRspListener.erase(found);
        if (!listener.HasHandle()) {
            throw engine::InvalidOperationError("cmd:" + std::to_string(listener.msgid) +
                                                " has no response handler");
        }
        listener.Handle(value);
    }
}

void MessageRouter::CheckTimeout(float now) {
    // The last stamp starts at 0, so the first sweep happens once frame time reaches 5.
    if (now - _mLastCheckTimeoutStamp < kTimeoutSweepInterval) {
        return;
    }
    _mLastCheckTimeoutStamp = now;

    // Expired listeners are copied first and called afterwards, because an error callback may add
    // response listeners to the map being walked.
    m_timeoutListener.clear();
    for (const auto& [seq, listener] : m_listRspListener) {
        if (listener.timeout > 0 && now - listener.timestamp >= listener.timeout) {
            m_timeoutListener.push_back(listener);
            engine::Log::Warning("cmd:{0} Is Timeout!", listener.msgid);
        }
    }
    for (const ListenerHelper& listener : m_timeoutListener) {
        listener.Error(NetWorkState::TIMEOUT);
        // Erased by key, which does nothing if the callback has already cleared the map.
        m_listRspListener.erase(listener.seq);
    }

    // Walked by key: an error callback may add or remove command listeners.
    for (auto it = m_dicMsgHandle.begin(); it != m_dicMsgHandle.end();) {
        ListenerHelper& listener = it->second;
        const std::uint32_t cmdId = it->first;
        if (listener.timestamp > 0 && listener.timeout > 0 &&
            now - listener.timestamp >= listener.timeout) {
            // Disarmed first, so one wait reports one time-out and the callback may arm the next.
            // The callbacks and the id are copies because the callback may remove this listener.
            listener.timestamp = -1;
            const MulticastCallback onErr = listener.onErr;
            CallAll(onErr, NetWorkState::TIMEOUT);
            engine::Log::Warning("cmd:{0} Is Timeout!", cmdId);
            // Finds the next larger id without using the old iterator, which may be gone. With ids
            // 3, 7 and 9, if the callback of 7 removes 7 and 9 and adds 8, the walk goes on at 8.
            it = m_dicMsgHandle.upper_bound(cmdId);
        } else {
            ++it;
        }
    }
}

void MessageRouter::ClearSendQueue() {
    std::lock_guard lock(m_queueSendLock);
    m_queueSend.clear();
    // Zeroed under the same lock as the queue, so QueuedBytes never sees one without the other.
    m_queueSendBytes = 0;
}

void MessageRouter::Reset() {
    // Messages already collected find no listener at the next Route unless one is registered
    // before it, and are then dropped silently.
    m_dicMsgHandle.clear();
    m_listRspListener.clear();
    ClearSendQueue();
}

void MessageRouter::ResetListener() {
    ClearSendQueue();
    // Command listeners keep their stamps too, so a wait already running on one can still time
    // out.
    m_listRspListener.clear();
}

}  // namespace XNet
