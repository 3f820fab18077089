#pragma once
// TCPConnection: one client connection to a game server over TCP. It resolves the server's
// endpoints, connects with a time-out on the game timer's clock, moves on to the next endpoint
// when asked to reconnect (within a budget counted over its whole life), sends the router's
// queued frames one at a time in chunks of NetDefine::PacketBufferSize bytes, and cuts received
// bytes into messages for its router. Every state change reaches NetWorkStateChangedEvent with
// the state, the current endpoint as text and a code:
//   failed connect      CLOSED, then CONNECTEDERROR with the system's error number
//   connect time-out    TIMEOUT with 10060, alone
//   send error          CLOSED, then SENDERROR with the error number (ENOBUFS when a frame
//                       would take the send queue past NetDefine::MaxSendQueueBytes)
//   receive error, peer close or a broken frame stream
//                       CLOSED, then ERROR (0 for an orderly close by the peer)
//   budget exhausted    CONNECTFAILED with an empty endpoint text and 0
//
// Threads: socket completions run on the socket service's pool threads; Connect, TryReconnect,
// Send, Close and Dispose run on the main thread. Send writes on the calling thread as far as
// the socket takes the bytes at once; only the rest waits for a completion. The connection's state
// is guarded by one lock inside the implementation. Changes seen on a pool thread are handed to the
// main thread through the dispatcher queue, in the order they happened, and delivered there;
// changes seen on the main thread are delivered before the call returns. Subscribers are always
// called on the main thread, without the lock held, so they may call back into the connection.
// Receiving starts once CONNECTED has been delivered, so no message of a connection reaches the
// router before it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/callback.h"
#include "net/i_connection.h"
#include "net/net_work_state.h"

namespace XNet {

class MessageRouter;
class NetWorkStatusChecker;

// (state, endpoint text, code)
using NetWorkStateChanged = Callback<NetWorkState, std::string, int>;

class TCPConnection : public IConnection {
public:
    // Script-visible; the address choice does not consult it.
    static inline bool IOS_IPv6_First = true;
    // Seconds of the game timer's clock allowed for one connect attempt; 0 or less: no limit.
    static inline std::atomic<float> CONNECTTIMEOUT{10};
    // The system's error number for a timed-out connect, as the scripts know it.
    static constexpr int TimeoutCode = 10060;
    // Reconnections allowed by default.
    static constexpr int DefaultReconnectBudget = 3;

    TCPConnection(std::shared_ptr<MessageRouter> router,
                  std::shared_ptr<NetWorkStatusChecker> checker, NetWorkStateChanged netChange,
                  int connectedId);
    ~TCPConnection() override;

    TCPConnection(const TCPConnection&) = delete;
    TCPConnection& operator=(const TCPConnection&) = delete;

    int Id() const override;
    bool Connected() const override;
    // Resolves `host`; a host without address logs "invalid IPAddress:{0}" and does nothing
    // else. A resolver failure raises to the caller.
    void Connect(const std::string& host, int port) override;
    // Resolves every host in order (the budget grows to the number of endpoints) and starts on
    // the first. No endpoint at all raises std::out_of_range.
    void Connect(const std::vector<Host>& hosts) override;
    // Starts on the first of the given endpoints; the budget is unchanged.
    void Connect(const std::vector<IPEndPoint>& listRemoteEndPoint);
    void TryReconnect() override;
    // Queues the encoded message; it goes out once connected. A frame that would take the queue
    // past NetDefine::MaxSendQueueBytes is refused: false, and CLOSED then SENDERROR (ENOBUFS).
    bool Send(const NetMessage& msg) override;
    void Close() override;
    void Dispose() override;

    void add_NetWorkStateChangedEvent(NetWorkStateChanged handler);
    void remove_NetWorkStateChangedEvent(const NetWorkStateChanged& handler);

    // A literal address as it stands; otherwise the name resolved on the calling thread: its
    // first IPv4 address, else its first address of any family. Null when there is none; other
    // resolver failures raise engine::Error with the resolver's message.
    static std::shared_ptr<IPEndPoint> GetHostEndPoint(const std::string& host, int port);
    // The choice among resolved addresses, in the resolver's order.
    static std::shared_ptr<IPEndPoint> ChooseEndPoint(const std::vector<IPEndPoint>& resolved);

    // For tests and diagnostics.
    int MaxReconnCnt() const;
    int CurReconnIndex() const;
    std::vector<IPEndPoint> RemoteEndPoints() const;
    // Called on the sending thread with the byte count of every chunk as it starts.
    void SetChunkObserver(std::function<void(int)> observer);

    class Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

}  // namespace XNet
