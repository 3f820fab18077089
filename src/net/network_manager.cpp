#include "net/network_manager.h"

#include <atomic>
#include <utility>

#include "content/env.h"
#include "engine/log.h"

namespace XNet {

namespace {

// The values of a map, so that callbacks may change the map meanwhile.
template <class M>
auto Values(const M& map) {
    std::vector<typename M::mapped_type> values;
    values.reserve(map.size());
    for (const auto& [key, value] : map) {
        values.push_back(value);
    }
    return values;
}

}  // namespace

bool NetworkManager::CheckCreate(int connectId) {
    const auto found = m_dicSocket.find(connectId);
    if (found == m_dicSocket.end()) {
        return true;
    }
    if (!found->second->Connected()) {
        DeleteConnection(connectId);
    }
    engine::Log::Error("tcpsocket is create type:" + std::to_string(connectId));
    return false;
}

void NetworkManager::Register(int connectId, const std::shared_ptr<TCPConnection>& connection) {
    m_dicSocket[connectId] = connection;
}

void NetworkManager::CreateTcpSocket(const std::vector<Host>& hosts, NetWorkStateChanged netChange,
                                     int connectId) {
    if (!CheckCreate(connectId)) {
        return;
    }
    auto connection = std::make_shared<TCPConnection>(
        GetRouter(connectId), GetNetWorkStatusChecker(connectId), std::move(netChange), connectId);
    connection->Connect(hosts);
    Register(connectId, connection);
}

void NetworkManager::CreateTcpSocket(const std::string& host, int port,
                                     NetWorkStateChanged netChange, int connectId) {
    if (!CheckCreate(connectId)) {
        return;
    }
    auto connection = std::make_shared<TCPConnection>(
        GetRouter(connectId), GetNetWorkStatusChecker(connectId), std::move(netChange), connectId);
    connection->Connect(host, port);
    Register(connectId, connection);
}

void NetworkManager::TryNextSocket(int connectId) {
    const auto found = m_dicSocket.find(connectId);
    if (found == m_dicSocket.end()) {
        engine::Log::Error("cant find socket connectId:{0}", connectId);
        return;
    }
    std::shared_ptr<IConnection> connection = found->second;
    GetRouter(connectId)->ResetListener();
    connection->TryReconnect();
}

bool NetworkManager::IsConnected(int connectId) const {
    const auto found = m_dicSocket.find(connectId);
    return found != m_dicSocket.end() && found->second->Connected();
}

std::shared_ptr<IConnection> NetworkManager::GetConnection(int connectId) const {
    const auto found = m_dicSocket.find(connectId);
    return found != m_dicSocket.end() ? found->second : nullptr;
}

void NetworkManager::StopChecker(NetWorkStatusChecker& checker) {
    checker.Dispose();
}

void NetworkManager::DeleteConnection(int connectId) {
    if (auto found = m_dicSocket.find(connectId); found != m_dicSocket.end()) {
        std::shared_ptr<IConnection> connection = std::move(found->second);
        m_dicSocket.erase(found);
        connection->Dispose();
    }
    if (auto found = m_dicNetCheker.find(connectId); found != m_dicNetCheker.end()) {
        std::shared_ptr<NetWorkStatusChecker> checker = std::move(found->second);
        m_dicNetCheker.erase(found);
        StopChecker(*checker);
    }
}

void NetworkManager::AddMessageCallBack(std::uint32_t cmdId, NetworkMessageHandle handle,
                                        int connectId, float timeout, NetworkErrorHandle onErr) {
    if (!handle) {
        engine::Log::Error(
            "cmdid:0x{0:x} connectedId:{1} AddMessageCallBack :NetworkMessageHandle is null", cmdId,
            connectId);
        return;
    }
    GetRouter(connectId)->AddMessageCallBack(cmdId, std::move(handle), timeout, std::move(onErr));
}

void NetworkManager::RemoveMessageCallBack(std::uint32_t cmdId, const NetworkMessageHandle& handle,
                                           int connectId, const NetworkErrorHandle& onErr) {
    if (!handle) {
        engine::Log::Error(
            "cmdid:0x{0:x} connectedId:{1} RemoveMessageCallBack :NetworkMessageHandle is null",
            cmdId, connectId);
        return;
    }
    GetRouter(connectId)->RemoveMessageCallback(cmdId, handle, onErr);
}

void NetworkManager::AddHeartHandle(Callback<> SendHeart, int connectId) {
    std::shared_ptr<NetWorkStatusChecker> checker = GetNetWorkStatusChecker(connectId);
    m_dicHeartHandle[connectId] = SendHeart;
    checker->AddSendHeartAction(std::move(SendHeart));
    checker->StartCheck();
}

void NetworkManager::HandleHeart(int connectId) {
    GetNetWorkStatusChecker(connectId)->OnReceiveHeartProto();
}

void NetworkManager::RemoveHeartHandle(int connectId) {
    const auto found = m_dicHeartHandle.find(connectId);
    if (found == m_dicHeartHandle.end()) {
        return;
    }
    std::shared_ptr<NetWorkStatusChecker> checker = GetNetWorkStatusChecker(connectId);
    checker->RemoveSendHeartAction(found->second);
    checker->StopCheck();
}

std::shared_ptr<NetWorkStatusChecker> NetworkManager::GetNetWorkStatusChecker(int connectId) {
    auto& checker = m_dicNetCheker[connectId];
    if (!checker) {
        checker = std::make_shared<NetWorkStatusChecker>(connectId, std::make_shared<Configs>());
    }
    return checker;
}

std::shared_ptr<MessageRouter> NetworkManager::GetRouter(int connectId) {
    auto& router = m_dicRouter[connectId];
    if (!router) {
        router = std::make_shared<MessageRouter>();
        router->id(connectId);
    }
    return router;
}

void NetworkManager::UpdataStatusCheckerConfigs(int connectId, std::shared_ptr<Configs> configs) {
    GetNetWorkStatusChecker(connectId)->Init(std::move(configs));
}

std::uint64_t NetworkManager::SendMessage(int msgid, const ByteArray& body, int connectId,
                                          const NetworkMessageHandle* onRsp, float timeout,
                                          NetworkErrorHandle onErr) {
    const auto found = m_dicSocket.find(connectId);
    if (found == m_dicSocket.end()) {
        engine::Log::Error("cannot find socket {0}", connectId);
        return seq;
    }
    std::shared_ptr<IConnection> connection = found->second;
    ++seq;
    NetMessage message;
    message.head.msgid = static_cast<std::uint16_t>(msgid);
    message.head.type = static_cast<std::uint8_t>(MessageType::MSG_REQUEST);
    message.head.seq = seq;
    message.head.version = Env::ServerCode;  // from the version service's answer
    message.content = body;
    message.SetMsgLength();
    std::shared_ptr<MessageRouter> router = GetRouter(connectId);
    if (onRsp == nullptr) {
        router->CheckListener(static_cast<std::uint32_t>(msgid));
    } else {
        router->AddRspListener(message, *onRsp, timeout, std::move(onErr));
    }
    connection->Send(message);
    return seq;
}

std::uint64_t NetworkManager::Send(int msgid, const ByteArray& body, int connectId) {
    return SendMessage(msgid, body, connectId, nullptr, 0, nullptr);
}

std::uint64_t NetworkManager::Send(int msgid, const ByteArray& body, NetworkMessageHandle onRsp,
                                   int connectId, float timeout, NetworkErrorHandle onErr) {
    return SendMessage(msgid, body, connectId, &onRsp, timeout, std::move(onErr));
}

std::uint64_t NetworkManager::Send(int cmdId, int connectId) {
    return Send(cmdId, NewByteArray(0), connectId);
}

void NetworkManager::Update(float dt) {
    for (const auto& router : Values(m_dicRouter)) {
        router->Route();
    }
    for (const auto& checker : Values(m_dicNetCheker)) {
        checker->Update(dt);
    }
}

void NetworkManager::Reset() {
    for (const auto& connection : Values(m_dicSocket)) {
        connection->Dispose();
    }
    for (const auto& router : Values(m_dicRouter)) {
        router->Reset();
    }
    for (const auto& checker : Values(m_dicNetCheker)) {
        StopChecker(*checker);
    }
    m_dicHeartHandle.clear();
    m_dicNetCheker.clear();
    m_dicSocket.clear();
}

}  // namespace XNet
