#include "net/tcp_connection.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <cerrno>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "core/game_timer.h"
#include "core/multicast_callback.h"
#include "core/thread_manager.h"
#include "engine/errors.h"
#include "engine/log.h"
#include "engine/socket_service.h"
#include "net/message_codec.h"
#include "net/message_router.h"
#include "net/net_define.h"
#include "net/net_work_status_checker.h"

namespace XNet {

using asio::ip::tcp;

namespace {

// The names scripts know socket errors by.
std::string ErrorName(const asio::error_code& ec) {
    if (ec == asio::error::operation_aborted) {
        return "OperationAborted";
    }
    switch (ec.value()) {
        case ECONNREFUSED:
            return "ConnectionRefused";
        case ETIMEDOUT:
            return "TimedOut";
        case ENETUNREACH:
            return "NetworkUnreachable";
        case EHOSTUNREACH:
            return "HostUnreachable";
        case ENETDOWN:
            return "NetworkDown";
        case ECONNRESET:
            return "ConnectionReset";
        case ECONNABORTED:
            return "ConnectionAborted";
        case EADDRNOTAVAIL:
            return "AddressNotAvailable";
        case EAFNOSUPPORT:
            return "AddressFamilyNotSupported";
        case EACCES:
            return "AccessDenied";
        default:
            return ec.message();
    }
}

struct ConnectOp {
    std::shared_ptr<tcp::socket> token;
    IPEndPoint target;
    bool subscribed = true;
};

struct SendOp {
    ByteArray buffer;
    std::size_t offset = 0;  // the window: [offset, offset + count) of buffer
    std::size_t count = 0;
    bool subscribed = true;
};

struct ReceiveOp {
    ByteArray buffer;
    bool subscribed = true;
};

// A state change. CONNECTED carries the receive operation of its connection: the checker's
// OnConnectSuccess follows the subscribers in the same delivery, and only then does receiving
// start, so that no message of the connection reaches the router before its CONNECTED.
struct StateEvent {
    NetWorkState state = NetWorkState::CLOSED;
    std::string endpoint;
    int code = 0;
    std::shared_ptr<ReceiveOp> receive;
};

tcp::endpoint ToAsio(const IPEndPoint& ep) {
    return tcp::endpoint(asio::ip::make_address(ep.address), static_cast<unsigned short>(ep.port));
}

}  // namespace

std::string IPEndPoint::ToString() const {
    if (ipv6) {
        return "[" + address + "]:" + std::to_string(port);
    }
    return address + ":" + std::to_string(port);
}

class TCPConnection::Impl : public std::enable_shared_from_this<Impl> {
public:
    Impl(std::shared_ptr<MessageRouter> router, std::shared_ptr<NetWorkStatusChecker> checker,
         int connectedId)
        : m_netStatusChecker(std::move(checker)),
          m_router(std::move(router)),
          Id(connectedId),
          m_mainThread(std::this_thread::get_id()) {
        m_msgCodec.id = connectedId;
        CaptureDispatcher();
    }

    // Main thread: the dispatcher that takes changes seen on pool threads.
    void CaptureDispatcher() {
        std::shared_ptr<DispatcherLink> dispatcher = ThreadManager::Instance()->Link();
        std::lock_guard lock(m_lock);
        m_dispatcher = std::move(dispatcher);
    }

    bool IsMainThread() const { return std::this_thread::get_id() == m_mainThread; }

    // ---- main-thread entries; each delivers the changes it caused before returning ----

    void Connect(const std::string& host, int port) {
        engine::Log::Info("{0}:{1}", host, port);
        std::shared_ptr<IPEndPoint> endPoint = TCPConnection::GetHostEndPoint(host, port);
        if (!endPoint) {
            engine::Log::Error("invalid IPAddress:{0}", host);
            return;
        }
        CaptureDispatcher();
        {
            std::lock_guard lock(m_lock);
            Clean();
            m_listRemoteEndPoint = {*endPoint};
            m_currRemoteEndPointIndex = 0;
            ConnectInternal(m_listRemoteEndPoint[0]);
        }
        FlushMainThreadEvents();
    }

    void Connect(const std::vector<Host>& hosts) {
        std::vector<IPEndPoint> endPoints;
        for (const Host& host : hosts) {
            engine::Log::Info("{0}:{1}", host.address, host.port);
            if (std::shared_ptr<IPEndPoint> endPoint =
                    TCPConnection::GetHostEndPoint(host.address, host.port)) {
                engine::Log::Info("======" + endPoint->ToString());
                endPoints.push_back(*endPoint);
            } else {
                engine::Log::Error("invalid IPAddress:{0}", host.address);
            }
        }
        CaptureDispatcher();
        {
            std::lock_guard lock(m_lock);
            m_listRemoteEndPoint = std::move(endPoints);
            m_currRemoteEndPointIndex = 0;
            m_maxReconnCnt =
                std::max(m_maxReconnCnt, static_cast<int>(m_listRemoteEndPoint.size()));
            if (m_listRemoteEndPoint.empty()) {
                throw std::out_of_range("Index was out of range. (Parameter 'index')");
            }
            Clean();
            ConnectInternal(m_listRemoteEndPoint[0]);
        }
        FlushMainThreadEvents();
    }

    void Connect(const std::vector<IPEndPoint>& listRemoteEndPoint) {
        if (listRemoteEndPoint.empty()) {
            engine::Log::Error("params error：listRemoteEndPoint.Length = 0");
            return;
        }
        CaptureDispatcher();
        {
            std::lock_guard lock(m_lock);
            Clean();
            m_listRemoteEndPoint = listRemoteEndPoint;
            m_currRemoteEndPointIndex = 0;
            ConnectInternal(m_listRemoteEndPoint[0]);
        }
        FlushMainThreadEvents();
    }

    void TryReconnect() {
        CaptureDispatcher();
        {
            std::lock_guard lock(m_lock);
            if (m_maxReconnCnt != 0 && m_curReconnIndex >= m_maxReconnCnt) {
                Raise(NetWorkState::CONNECTFAILED, 0, std::string());
            } else {
                ++m_curReconnIndex;
                if (!m_listRemoteEndPoint.empty()) {
                    m_currRemoteEndPointIndex = (m_currRemoteEndPointIndex + 1) %
                                                static_cast<int>(m_listRemoteEndPoint.size());
                    Clean();
                    ConnectInternal(
                        m_listRemoteEndPoint[static_cast<std::size_t>(m_currRemoteEndPointIndex)]);
                }
            }
        }
        FlushMainThreadEvents();
    }

    bool Send(const NetMessage& msg) {
        bool queued = false;
        {
            std::lock_guard lock(m_lock);
            // The codec's buffers are shared with the connect completion (which resets them).
            std::shared_ptr<NetPacket> packet = m_msgCodec.AddSendBuffer(msg);
            const std::size_t waiting = m_router->QueuedBytes();
            const std::size_t limit =
                static_cast<std::size_t>(std::max(NetDefine::MaxSendQueueBytes.load(), 0));
            if (waiting + packet->Bytes->size() > limit) {
                // The peer takes nothing, or the connection has been down for long: the frame
                // is refused and the connection fails as a failed send does.
                engine::Log::Error("send queue full: {0} bytes waiting, a frame of {1} refused",
                                   waiting, packet->Bytes->size());
                CloseLocked();
                Raise(NetWorkState::SENDERROR, ENOBUFS);
            } else {
                m_router->AddPacket(std::move(packet));
                TrySendNext();
                queued = true;
            }
        }
        FlushMainThreadEvents();
        return queued;
    }

    void Close() {
        {
            std::lock_guard lock(m_lock);
            CloseLocked();
        }
        FlushMainThreadEvents();
    }

    void Dispose() {
        Close();
        NetWorkStateChangedEvent = MulticastCallback();
    }

    // Main thread: the owner is gone. Stops everything without events; a completion still in
    // flight keeps this object alive a little longer, and the changes it queued to the
    // dispatcher reach no one.
    void Shutdown() {
        {
            std::lock_guard lock(m_lock);
            Clean();
            m_mainThreadEvents.clear();
        }
        NetWorkStateChangedEvent = MulticastCallback();
        m_netStatusChecker.reset();
    }

    // Main thread (game timer).
    void ConnectTimeout(const std::shared_ptr<ConnectOp>& op) {
        {
            std::lock_guard lock(m_lock);
            // The completion may have been processed already: it unsubscribed the operation.
            if (!op || !op->subscribed || op != m_socketArgs) {
                return;
            }
            op->subscribed = false;
            CloseQuietly(op->token);
            op->token.reset();
            m_socketArgs.reset();
            m_timeHandle = 0;
            Raise(NetWorkState::TIMEOUT, TCPConnection::TimeoutCode);
        }
        FlushMainThreadEvents();
    }

    void Deliver(const StateEvent& event) {
        if (auto handlers = NetWorkStateChangedEvent.Snapshot<NetWorkState, std::string, int>()) {
            for (const auto& handler : *handlers) {
                handler(event.state, event.endpoint, event.code);
            }
        }
        if (!event.receive) {
            return;
        }
        if (m_netStatusChecker) {
            m_netStatusChecker->OnConnectSuccess();
        }
        std::lock_guard lock(m_lock);
        // A subscriber may have closed or reconnected meanwhile.
        if (event.receive->subscribed && event.receive == m_saeReceive) {
            ReceiveInternal();
        }
    }

    // ---- everything below runs with m_lock held ----

    std::string CurrentEndPointText() const {
        if (m_currRemoteEndPointIndex < 0 ||
            m_currRemoteEndPointIndex >= static_cast<int>(m_listRemoteEndPoint.size())) {
            return std::string();
        }
        return m_listRemoteEndPoint[static_cast<std::size_t>(m_currRemoteEndPointIndex)].ToString();
    }

    void Raise(NetWorkState state, int code) { Raise(state, code, CurrentEndPointText()); }

    void Raise(NetWorkState state, int code, std::string endpoint) {
        Post(StateEvent{state, std::move(endpoint), code, nullptr});
    }

    // On the main thread the change waits for the end of the locked section; from a pool thread
    // it is queued to the dispatcher now, under the lock, so changes keep their order.
    void Post(StateEvent event) {
        if (IsMainThread()) {
            m_mainThreadEvents.push_back(std::move(event));
            return;
        }
        if (m_dispatcher) {
            m_dispatcher->Enqueue([self = weak_from_this(), event = std::move(event)] {
                if (auto impl = self.lock()) {
                    impl->Deliver(event);
                }
            });
        }
    }

    void FlushMainThreadEvents() {
        std::vector<StateEvent> events;
        {
            std::lock_guard lock(m_lock);
            events.swap(m_mainThreadEvents);
        }
        for (const StateEvent& event : events) {
            Deliver(event);
        }
    }

    void CancelTimeout() {
        if (m_timeHandle == 0) {
            return;
        }
        const std::uint32_t handle = m_timeHandle;
        m_timeHandle = 0;
        // The game timer belongs to the main thread; the pending entry cannot act meanwhile,
        // because it finds its operation unsubscribed.
        if (IsMainThread()) {
            GameTimer::Instance()->UnregisterTimerEvent(handle);
        } else if (m_dispatcher) {
            m_dispatcher->Enqueue(
                [handle] { GameTimer::Instance()->UnregisterTimerEvent(handle); });
        }
    }

    static void CloseQuietly(const std::shared_ptr<tcp::socket>& socket) {
        if (socket) {
            asio::error_code ignored;
            socket->close(ignored);
        }
    }

    void Clean() {
        CancelTimeout();
        if (m_saeReceive) {
            m_saeReceive->subscribed = false;
            m_saeReceive.reset();
        }
        if (m_socketArgs) {
            m_socketArgs->subscribed = false;
            CloseQuietly(m_socketArgs->token);
            m_socketArgs->token.reset();
            m_socketArgs.reset();
        }
        m_contected.store(0, std::memory_order_release);
        m_currSendingPacket.reset();
        m_sending = 0;
        if (m_saeSend) {
            m_saeSend->subscribed = false;
            m_saeSend.reset();
        }
        if (m_socket) {
            asio::error_code ec;
            m_socket->close(ec);
            if (ec) {
                engine::Log::Error("{0}", ec.message());
            } else {
                m_socket.reset();
            }
        }
    }

    void CloseLocked() {
        Clean();
        Raise(NetWorkState::CLOSED, 0);
    }

    void ConnectInternal(const IPEndPoint& endPoint) {
        auto& io = engine::SocketService::Io();
        auto socket = std::make_shared<tcp::socket>(io);
        asio::error_code startError;
        socket->open(endPoint.ipv6 ? tcp::v6() : tcp::v4(), startError);
        if (!startError) {
            socket->set_option(tcp::no_delay(true), startError);
        }
        // Before connecting: the receive window's scale is agreed in the handshake, and a
        // buffer set afterwards leaves a window too small for large frames.
        const int bufferSize = NetDefine::SocketBufferSize;
        if (!startError) {
            socket->set_option(asio::socket_base::receive_buffer_size(bufferSize), startError);
        }
        if (!startError) {
            socket->set_option(asio::socket_base::send_buffer_size(bufferSize), startError);
        }

        auto op = std::make_shared<ConnectOp>();
        op->token = socket;
        op->target = endPoint;
        m_socketArgs = op;

        const float timeout = TCPConnection::CONNECTTIMEOUT;
        if (timeout > 0) {
            CancelTimeout();
            std::weak_ptr<Impl> self = weak_from_this();
            std::weak_ptr<ConnectOp> attempt = op;
            m_timeHandle = GameTimer::Instance()->RegisterTimerEvent(
                timeout, GameTimer::METHOD_FUN,
                [self, attempt](const engine::Value&) {
                    if (auto impl = self.lock()) {
                        impl->ConnectTimeout(attempt.lock());
                    }
                },
                1, engine::Value());
        }

        if (!startError) {
            try {
                socket->async_connect(ToAsio(endPoint),
                                      [self = shared_from_this(), op](const asio::error_code& ec) {
                                          self->OnConnectCompleted(op, ec);
                                      });
                return;
            } catch (const std::exception& e) {
                engine::Log::Error("{0}", e.what());
                startError = asio::error::operation_aborted;
            }
        } else {
            engine::Log::Error("{0}", startError.message());
        }
        asio::post(io, [self = shared_from_this(), op, startError] {
            self->OnConnectCompleted(op, startError);
        });
    }

    // ---- pool-thread completions ----

    void OnConnectCompleted(const std::shared_ptr<ConnectOp>& op, const asio::error_code& ec) {
        std::lock_guard lock(m_lock);
        if (!op->subscribed || op != m_socketArgs) {
            return;
        }
        CancelTimeout();
        std::shared_ptr<tcp::socket> socket = std::move(op->token);
        op->subscribed = false;
        m_socketArgs.reset();

        if (ec) {
            CloseLocked();
            engine::Log::Error("{0}Connect failed：{1}", CurrentEndPointText(), ErrorName(ec));
            engine::Log::Warning("{0}", ec.value());
            Raise(NetWorkState::CONNECTEDERROR, ec.value());
            CloseQuietly(socket);
            return;
        }
        try {
            m_socket = socket;
            const int packetSize = NetDefine::PacketBufferSize;
            m_saeSend = std::make_shared<SendOp>();
            m_saeSend->buffer = NewByteArray(packetSize);
            m_saeReceive = std::make_shared<ReceiveOp>();
            m_saeReceive->buffer = NewByteArray(packetSize);
            // Sends are written directly when the socket has room (SendQueued).
            socket->non_blocking(true);
            engine::Log::Info("[" + op->target.ToString() +
                              "]OnConnectCompleted:Connect is success");
            // One dispatcher item: the subscribers, then the checker, then receiving starts.
            Post(StateEvent{NetWorkState::CONNECTED, CurrentEndPointText(), 0, m_saeReceive});
            m_msgCodec.Reset();
            m_contected.store(1, std::memory_order_release);
            TrySendNext();
        } catch (const std::exception& e) {
            engine::Log::Error("{0}", e.what());
            CloseLocked();
            engine::Log::Warning("{0}", -10);
            Raise(NetWorkState::CONNECTEDERROR, -10);
        }
    }

    void TrySendNext() {
        // Under the lock: the flag test, the dequeue and the flag set are one step.
        if (m_sending != 0 || m_contected.load(std::memory_order_acquire) == 0 || !m_saeSend) {
            return;
        }
        SendQueued();
    }

    // Sends on the calling thread as far as the socket takes the bytes at once: a frame to an
    // idle connection goes out before Send returns, with no completion to wait for. What the
    // socket does not take goes to an asynchronous write, whose completion carries on here.
    // Returns when the queue is empty or that write is pending.
    void SendQueued() {
        SendOp& op = *m_saeSend;
        for (;;) {
            if (op.count == 0) {
                if (m_currSendingPacket && m_currSendingPacket->IsSent()) {
                    m_currSendingPacket.reset();
                    m_sending = 0;
                }
                if (!m_currSendingPacket) {
                    m_currSendingPacket = m_router->GetPacket();
                    if (!m_currSendingPacket) {
                        return;
                    }
                }
                NextChunk();
            }
            // The socket is non-blocking: a full send buffer is a would-block error.
            asio::error_code ec;
            const std::size_t sent =
                m_socket->write_some(asio::buffer(op.buffer->data() + op.offset, op.count), ec);
            if (ec) {
                // No room, or a failure that the asynchronous write reports as its completion.
                StartSend(op.offset == 0 ? "send error：" : "发送数据出错：");
                return;
            }
            Advance(sent);
        }
    }

    // The packet's next unsent bytes, at most one send array, become the window.
    void NextChunk() {
        m_sending = 1;
        SendOp& op = *m_saeSend;
        const auto& bytes = *m_currSendingPacket->Bytes;
        const std::size_t unsent =
            bytes.size() - static_cast<std::size_t>(m_currSendingPacket->SentSize);
        const std::size_t count = std::min(unsent, op.buffer->size());
        std::memcpy(op.buffer->data(), bytes.data() + m_currSendingPacket->SentSize, count);
        op.offset = 0;
        op.count = count;
        if (m_chunkObserver) {
            m_chunkObserver(static_cast<int>(count));
        }
    }

    void Advance(std::size_t sent) {
        m_currSendingPacket->SentSize += static_cast<int>(sent);
        m_saeSend->offset += sent;
        m_saeSend->count -= sent;
    }

    void StartSend(const char* failureText) {
        std::shared_ptr<SendOp> op = m_saeSend;
        try {
            m_socket->async_write_some(
                asio::buffer(op->buffer->data() + op->offset, op->count),
                [self = shared_from_this(), op](const asio::error_code& ec, std::size_t sent) {
                    self->OnSendCompleted(op, ec, sent);
                });
        } catch (const std::exception& e) {
            engine::Log::Error(std::string(failureText) + e.what());
            asio::post(engine::SocketService::Io(), [self = shared_from_this(), op] {
                self->OnSendCompleted(op, asio::error::operation_aborted, 0);
            });
        }
    }

    void OnSendCompleted(const std::shared_ptr<SendOp>& op, const asio::error_code& ec,
                         std::size_t sent) {
        std::lock_guard lock(m_lock);
        if (!op->subscribed || op != m_saeSend) {
            return;
        }
        if (ec) {
            CloseLocked();
            Raise(NetWorkState::SENDERROR, ec.value());
            return;
        }
        Advance(sent);
        SendQueued();
    }

    void ReceiveInternal() {
        std::shared_ptr<ReceiveOp> op = m_saeReceive;
        try {
            m_socket->async_read_some(
                asio::buffer(*op->buffer),
                [self = shared_from_this(), op](const asio::error_code& ec, std::size_t received) {
                    self->OnReceiveCompleted(op, ec, received);
                });
        } catch (const std::exception& e) {
            engine::Log::Error("ReceiveInternal error：{0}", e.what());
            asio::post(engine::SocketService::Io(), [self = shared_from_this(), op] {
                self->OnReceiveCompleted(op, asio::error::operation_aborted, 0);
            });
        }
    }

    void OnReceiveCompleted(const std::shared_ptr<ReceiveOp>& op, const asio::error_code& ec,
                            std::size_t received) {
        std::vector<std::shared_ptr<NetMessage>> messages;
        bool broken = false;
        {
            std::lock_guard lock(m_lock);
            if (!op->subscribed || op != m_saeReceive) {
                return;
            }
            if (ec || received == 0) {
                CloseLocked();
                Raise(NetWorkState::ERROR, ec && ec != asio::error::eof ? ec.value() : 0);
                return;
            }
            try {
                m_msgCodec.AddReceiveBuffer(op->buffer, 0, static_cast<int>(received));
                std::shared_ptr<NetMessage> msg;
                while (m_msgCodec.GetMsg(msg)) {
                    messages.push_back(std::move(msg));
                }
            } catch (const ProtocolError& e) {
                engine::Log::Error("{0}", e.what());
                broken = true;
            }
        }
        // Outside the lock: the main thread holds the router's list lock while its handlers run,
        // and they may send on this connection.
        for (auto& message : messages) {
            m_router->AddMessage(std::move(message));
        }
        std::lock_guard lock(m_lock);
        if (!op->subscribed || op != m_saeReceive) {
            return;
        }
        if (broken) {
            // The stream has no next frame to find.
            CloseLocked();
            Raise(NetWorkState::ERROR, EPROTO);
            return;
        }
        ReceiveInternal();
    }

    mutable std::mutex m_lock;
    MessageCodec m_msgCodec;
    std::shared_ptr<NetWorkStatusChecker> m_netStatusChecker;
    std::shared_ptr<MessageRouter> m_router;
    MulticastCallback NetWorkStateChangedEvent;  // main thread only
    std::shared_ptr<tcp::socket> m_socket;
    std::shared_ptr<ConnectOp> m_socketArgs;
    std::shared_ptr<SendOp> m_saeSend;
    std::shared_ptr<NetPacket> m_currSendingPacket;
    int m_sending = 0;
    std::atomic<int> m_contected{0};
    std::shared_ptr<ReceiveOp> m_saeReceive;
    std::vector<IPEndPoint> m_listRemoteEndPoint;
    int m_currRemoteEndPointIndex = -1;
    int m_maxReconnCnt = TCPConnection::DefaultReconnectBudget;
    int m_curReconnIndex = 0;
    std::uint32_t m_timeHandle = 0;
    int Id;

    std::thread::id m_mainThread;
    std::shared_ptr<DispatcherLink> m_dispatcher;  // posts without owning the dispatcher
    std::vector<StateEvent> m_mainThreadEvents;
    std::function<void(int)> m_chunkObserver;
};

TCPConnection::TCPConnection(std::shared_ptr<MessageRouter> router,
                             std::shared_ptr<NetWorkStatusChecker> checker,
                             NetWorkStateChanged netChange, int connectedId)
    : m_impl(std::make_shared<Impl>(std::move(router), checker, connectedId)) {
    add_NetWorkStateChangedEvent(std::move(netChange));
    if (checker) {
        std::weak_ptr<Impl> impl = m_impl;
        checker->AddSilenceReconenct([impl] {
            if (auto self = impl.lock()) {
                self->TryReconnect();
            }
        });
    }
}

TCPConnection::~TCPConnection() {
    m_impl->Shutdown();
}

int TCPConnection::Id() const {
    return m_impl->Id;
}

bool TCPConnection::Connected() const {
    return m_impl->m_contected.load(std::memory_order_acquire) == 1;
}

void TCPConnection::Connect(const std::string& host, int port) {
    m_impl->Connect(host, port);
}

void TCPConnection::Connect(const std::vector<Host>& hosts) {
    m_impl->Connect(hosts);
}

void TCPConnection::Connect(const std::vector<IPEndPoint>& listRemoteEndPoint) {
    m_impl->Connect(listRemoteEndPoint);
}

void TCPConnection::TryReconnect() {
    m_impl->TryReconnect();
}

bool TCPConnection::Send(const NetMessage& msg) {
    return m_impl->Send(msg);
}

void TCPConnection::Close() {
    m_impl->Close();
}

void TCPConnection::Dispose() {
    m_impl->Dispose();
}

void TCPConnection::add_NetWorkStateChangedEvent(NetWorkStateChanged handler) {
    if (handler) {
        m_impl->NetWorkStateChangedEvent =
            m_impl->NetWorkStateChangedEvent.Combine(std::move(handler));
    }
}

void TCPConnection::remove_NetWorkStateChangedEvent(const NetWorkStateChanged& handler) {
    m_impl->NetWorkStateChangedEvent = m_impl->NetWorkStateChangedEvent.Remove(handler);
}

std::shared_ptr<IPEndPoint> TCPConnection::ChooseEndPoint(const std::vector<IPEndPoint>& resolved) {
    for (const IPEndPoint& endPoint : resolved) {
        if (!endPoint.ipv6) {
            return std::make_shared<IPEndPoint>(endPoint);
        }
    }
    if (resolved.empty()) {
        return nullptr;
    }
    return std::make_shared<IPEndPoint>(resolved.front());
}

std::shared_ptr<IPEndPoint> TCPConnection::GetHostEndPoint(const std::string& host, int port) {
    asio::error_code notLiteral;
    const asio::ip::address literal = asio::ip::make_address(host, notLiteral);
    if (!notLiteral) {
        return std::make_shared<IPEndPoint>(IPEndPoint{literal.to_string(), port, literal.is_v6()});
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &list);
    if (rc == EAI_NONAME
#ifdef EAI_NODATA
        || rc == EAI_NODATA
#endif
    ) {
        return nullptr;
    }
    if (rc != 0) {
        throw engine::Error(std::string(gai_strerror(rc)) + ": " + host);
    }
    std::vector<IPEndPoint> resolved;
    for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        if (entry->ai_family == AF_INET) {
            const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
            inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
            resolved.push_back(IPEndPoint{text, port, false});
        } else if (entry->ai_family == AF_INET6) {
            const auto* address = reinterpret_cast<const sockaddr_in6*>(entry->ai_addr);
            inet_ntop(AF_INET6, &address->sin6_addr, text, sizeof text);
            resolved.push_back(IPEndPoint{text, port, true});
        }
    }
    freeaddrinfo(list);
    return ChooseEndPoint(resolved);
}

int TCPConnection::MaxReconnCnt() const {
    std::lock_guard lock(m_impl->m_lock);
    return m_impl->m_maxReconnCnt;
}

int TCPConnection::CurReconnIndex() const {
    std::lock_guard lock(m_impl->m_lock);
    return m_impl->m_curReconnIndex;
}

std::vector<IPEndPoint> TCPConnection::RemoteEndPoints() const {
    std::lock_guard lock(m_impl->m_lock);
    return m_impl->m_listRemoteEndPoint;
}

void TCPConnection::SetChunkObserver(std::function<void(int)> observer) {
    std::lock_guard lock(m_impl->m_lock);
    m_impl->m_chunkObserver = std::move(observer);
}

}  // namespace XNet
