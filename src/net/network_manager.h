#pragma once
// NetworkManager: the scripts' entry to the game-server connections. Per connection id (chosen
// by the scripts) it keeps one connection, one router, one health checker and one heartbeat
// sender; it creates and deletes connections, registers message handlers, builds request frames
// with the process-wide sequence number and, once per frame (Update), routes received messages
// and advances the checkers.
//
// Main thread only: nothing here is locked.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/callback.h"
#include "core/single_class.h"
#include "net/i_connection.h"
#include "net/message_router.h"
#include "net/net_buffer.h"
#include "net/net_work_status_checker.h"
#include "net/tcp_connection.h"

namespace XNet {

// Kept for the scripts; it holds nothing and does nothing.
class NetHeartHandle {
public:
    explicit NetHeartHandle(std::uint32_t /*sendId*/) {}
    void HandleReciveHeart(const engine::Value& /*msg*/) {}

    std::uint32_t m_sendCmdId = 0;
    std::uint32_t m_reciveCmdId = 0;
    int m_socketId = 0;
};

class NetworkManager : public SingleClass<NetworkManager> {
public:
    using NetworkMessageHandle = XNet::NetworkMessageHandle;
    using Configs = NetWorkStatusChecker::NetWorkStatusCheckerConfigs;

    void CreateTcpSocket(const std::vector<Host>& hosts, NetWorkStateChanged netChange,
                         int connectId);
    void CreateTcpSocket(const std::string& host, int port, NetWorkStateChanged netChange,
                         int connectId);
    void TryNextSocket(int connectId);
    bool IsConnected(int connectId) const;
    std::shared_ptr<IConnection> GetConnection(int connectId) const;
    void DeleteConnection(int connectId);

    void AddMessageCallBack(std::uint32_t cmdId, NetworkMessageHandle handle, int connectId,
                            float timeout = 30, NetworkErrorHandle onErr = nullptr);
    void RemoveMessageCallBack(std::uint32_t cmdId, const NetworkMessageHandle& handle,
                               int connectId, const NetworkErrorHandle& onErr = nullptr);

    void AddHeartHandle(Callback<> SendHeart, int connectId);
    void HandleHeart(int connectId);
    void RemoveHeartHandle(int connectId);

    std::shared_ptr<NetWorkStatusChecker> GetNetWorkStatusChecker(int connectId);
    void UpdataStatusCheckerConfigs(int connectId, std::shared_ptr<Configs> configs);

    // Each returns the request's sequence number, or the current one unchanged when no
    // connection is registered under `connectId`.
    std::uint64_t Send(int msgid, const ByteArray& body, int connectId);
    std::uint64_t Send(int msgid, const ByteArray& body, NetworkMessageHandle onRsp, int connectId,
                       float timeout = 30, NetworkErrorHandle onErr = nullptr);
    std::uint64_t Send(int cmdId, int connectId);

    // Once per frame with the unscaled frame time.
    void Update(float dt);
    // At restart: connections disposed, routers reset, checkers stopped; seq is kept.
    void Reset();

    std::uint64_t seq = 1;

    // For tests and the script face.
    std::shared_ptr<MessageRouter> GetRouter(int connectId);

private:
    friend class SingleClass<NetworkManager>;
    NetworkManager() = default;

    // True when the id is free to be created (after deleting a connection that is down).
    bool CheckCreate(int connectId);
    void Register(int connectId, const std::shared_ptr<TCPConnection>& connection);
    std::uint64_t SendMessage(int msgid, const ByteArray& body, int connectId,
                              const NetworkMessageHandle* onRsp, float timeout,
                              NetworkErrorHandle onErr);
    static void StopChecker(NetWorkStatusChecker& checker);

    std::map<int, Callback<>> m_dicHeartHandle;
    std::map<int, std::shared_ptr<NetWorkStatusChecker>> m_dicNetCheker;
    std::map<int, std::shared_ptr<MessageRouter>> m_dicRouter;
    std::map<int, std::shared_ptr<IConnection>> m_dicSocket;
};

}  // namespace XNet
