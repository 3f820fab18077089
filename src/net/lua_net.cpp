#include "net/lua_net.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "lua/class.h"
#include "net/message_codec.h"
#include "net/message_router.h"
#include "net/net_buffer.h"
#include "net/net_define.h"
#include "net/net_message.h"
#include "net/net_work_status_checker.h"
#include "net/network_manager.h"
#include "net/tcp_connection.h"

// Byte arrays are Lua strings: an array given by a script is a new array holding the string's
// bytes, an array handed to a script is copied into a string (nil for none).
template <>
struct lua::Stack<XNet::ByteArray> {
    static int Push(lua_State* L, const XNet::ByteArray& array) {
        if (!array) {
            lua_pushnil(L);
        } else {
            lua_pushlstring(L, reinterpret_cast<const char*>(array->data()), array->size());
        }
        return 1;
    }
    static XNet::ByteArray Get(lua_State* L, int index) {
        if (lua_isnoneornil(L, index)) {
            return nullptr;
        }
        return XNet::NewByteArray(Stack<std::string_view>::Get(L, index));
    }
    static bool Is(lua_State* L, int index) {
        return lua_type(L, index) == LUA_TSTRING || lua_isnoneornil(L, index);
    }
    static std::string Name() { return "string?"; }
};

namespace {

using namespace XNet;

using Pos = std::optional<int>;

int At(const Pos& writePos) {
    return writePos.value_or(-1);
}

// The members of NetBuffer; the two views have them through their base.
template <class T>
void ExportBufferMembers(lua::Class<T>& cls) {
    cls.Property("Capacity", [](const T& b) { return b.Capacity(); })
        .Property(
            "Position", [](const T& b) { return b.Position(); },
            [](T& b, int value) { b.SetPosition(value); })
        .Property("Length", [](const T& b) { return b.Length(); })
        .Property("BytesAvailable", [](const T& b) { return b.BytesAvailable(); })
        .Method("Attach", [](T& b, ByteArray buff, int len) { b.Attach(std::move(buff), len); })
        .Method("Clear", [](T& b) { b.Clear(); })
        .Method("AdjustCapacity", [](T& b, int capacity) { b.AdjustCapacity(capacity); })
        .Method("GetBytes", [](const T& b) { return b.GetBytes(); })
        .Method("SetPositionToLength", [](T& b) { b.SetPositionToLength(); })
        .Method("Arrangement", [](T& b, Pos pos) { b.Arrangement(pos.value_or(-1)); })
        .Method(
            "AddBytes",
            [](T& b, const ByteArray& src, std::optional<int> srcOffset, std::optional<int> count) {
                return b.AddBytes(src, srcOffset.value_or(0), count.value_or(0));
            })
        .Method("AddBuffer", [](T& b, const NetBuffer& src) { return b.AddBuffer(src); })
        .Method("AddLength", [](T& b, int len, Pos pos) { b.AddLength(len, At(pos)); })
        .Method("Skip", [](T& b, int count) { return b.Skip(count); })
        .StaticFunction("ReverseOrder", [](ByteArray dt) { return NetBuffer::ReverseOrder(dt); })
        .StaticFunction("GetUTF8Length",
                        [](std::string_view value) { return NetBuffer::GetUTF8Length(value); })
        .Method("WriteByte",
                [](T& b, std::uint8_t value, Pos pos) { return b.WriteByte(value, At(pos)); })
        .Method("WriteShort",
                [](T& b, std::int16_t value, Pos pos) { return b.WriteShort(value, At(pos)); })
        .Method("WriteUShort",
                [](T& b, std::uint16_t value, Pos pos) { return b.WriteUShort(value, At(pos)); })
        .Method("WriteInt",
                [](T& b, std::int32_t value, Pos pos) { return b.WriteInt(value, At(pos)); })
        .Method("WriteUInt",
                [](T& b, std::uint32_t value, Pos pos) { return b.WriteUInt(value, At(pos)); })
        .Method("WriteLong", [](T& b, std::int64_t l, Pos pos) { b.WriteLong(l, At(pos)); })
        .Method("WriteULong", [](T& b, std::uint64_t l, Pos pos) { b.WriteULong(l, At(pos)); })
        .Method("WriteFloat",
                [](T& b, float value, Pos pos) { return b.WriteFloat(value, At(pos)); })
        .Method("WriteDouble",
                [](T& b, double value, Pos pos) { return b.WriteDouble(value, At(pos)); })
        .Method("WriteBytes", [](T& b, const ByteArray& value) { return b.WriteBytes(value); })
        .Method("WriteBytes", [](T& b, const ByteArray& src, int srcOffset, int count,
                                 Pos pos) { return b.WriteBytes(src, srcOffset, count, At(pos)); })
        .Method("WriteUTF8",
                [](T& b, std::string_view value, Pos pos) { return b.WriteUTF8(value, At(pos)); })
        .Method("ReadByte", [](T& b) { return b.ReadByte(); })
        .Method("ReadUint8", [](T& b) { return b.ReadUint8(); })
        .Method("ReadInt8", [](T& b) { return b.ReadInt8(); })
        .Method("ReadBool", [](T& b) { return b.ReadBool(); })
        .Method("ReadShort", [](T& b) { return b.ReadShort(); })
        .Method("ReadUShort", [](T& b) { return b.ReadUShort(); })
        .Method("ReadInt", [](T& b) { return b.ReadInt(); })
        .Method("ReadUInt", [](T& b) { return b.ReadUInt(); })
        .Method("ReadLong", [](T& b) { return b.ReadLong(); })
        .Method("ReadULong", [](T& b) { return b.ReadULong(); })
        .Method("ReadFloat", [](T& b) { return b.ReadFloat(); })
        .Method("ReadDouble", [](T& b) { return b.ReadDouble(); })
        .Method("ReadBytes", [](T& b, int count) { return b.ReadBytes(count); })
        // A Lua string cannot be filled in place: the filled array comes back as the result.
        .Method("ReadBytes",
                [](T& b, const ByteArray& dst, int dstOffset, int count) {
                    b.ReadBytes(dst, dstOffset, count);
                    return dst;
                })
        .Method("ReadUTF", [](T& b) { return b.ReadUTF(); });
}

void ExportBuffers(lua_State* L) {
    lua::Class<NetBuffer> buffer(L, "XNet.NetBuffer");
    buffer.Constructor<int>().Constructor([](std::optional<ByteArray> buff) {
        return std::make_shared<NetBuffer>(buff.value_or(nullptr));
    });
    ExportBufferMembers(buffer);

    lua::Class<NetBufferReader> reader(L, "XNet.NetBufferReader");
    reader.Base<NetBuffer>()
        .Constructor([](std::optional<ByteArray> buff) {
            return std::make_shared<NetBufferReader>(buff.value_or(nullptr));
        })
        .StaticProperty("DEFAULT", [] { return &NetBufferReader::DEFAULT; });

    lua::Class<NetBufferWriter> writer(L, "XNet.NetBufferWriter");
    writer.Base<NetBuffer>()
        .Constructor([](std::optional<ByteArray> buff) {
            return std::make_shared<NetBufferWriter>(buff.value_or(nullptr));
        })
        .StaticProperty("DEFAULT", [] { return &NetBufferWriter::DEFAULT; });
}

void ExportFrames(lua_State* L) {
    lua::Class<ClientHead>(L, "XNet.ClientHead")
        .Constructor<>()
        .Constant("HeadLength", ClientHead::HeadLength)
        .Field("msgLength", &ClientHead::msgLength)
        .Field("type", &ClientHead::type)
        .Field("seq", &ClientHead::seq)
        .Field("msgid", &ClientHead::msgid)
        .Field("version", &ClientHead::version)
        .Method("Encode", [](const ClientHead& h, NetBuffer& buffer) { h.Encode(buffer); })
        .Method("Decode", [](ClientHead& h, NetBuffer& buffer) { return h.Decode(buffer); });

    lua::Class<NetMessage>(L, "XNet.NetMessage")
        .Constructor<>()
        // The header is the message's own: changes through it change the message.
        .Property(
            "head",
            [](const std::shared_ptr<NetMessage>& m) {
                return std::shared_ptr<ClientHead>(m, &m->head);
            },
            [](NetMessage& m, const ClientHead& head) { m.head = head; })
        .Field("content", &NetMessage::content)
        .StaticProperty("DefaultWriter", [] { return &NetMessage::DefaultWriter; })
        .StaticProperty("DefaultReader", [] { return &NetMessage::DefaultReader; })
        .Property("Length", [](const NetMessage& m) { return m.Length(); })
        .Property("ContentLength", [](const NetMessage& m) { return m.ContentLength(); })
        .Method("SetMsgLength", [](NetMessage& m) { m.SetMsgLength(); })
        .Method(
            "Encode",
            [](const NetMessage& m, NetBuffer& buffer) -> NetBuffer& { return m.Encode(buffer); })
        // Encode(out tempBuffer): the frame length, then the shared array.
        .Method("Encode",
                [](const NetMessage& m) {
                    ByteArray tempBuffer;
                    const int length = m.Encode(tempBuffer);
                    return std::tuple(length, tempBuffer);
                })
        .Method("Decode", [](NetMessage& m, NetBuffer& buffer) { return m.Decode(buffer); })
        .Method("Decode",
                [](NetMessage& m, ByteArray buffer, int size) { return m.Decode(buffer, size); });

    lua::Class<NetPacket>(L, "XNet.NetPacket")
        .Constructor([](ByteArray bytes) { return std::make_shared<NetPacket>(std::move(bytes)); })
        .Field("SentSize", &NetPacket::SentSize)
        .Field("Bytes", &NetPacket::Bytes)
        .Property("IsSent", [](const NetPacket& p) { return p.IsSent(); });

    lua::Class<MessageCodec>(L, "XNet.MessageCodec")
        .Constructor<>()
        .Field("id", &MessageCodec::id)
        .Method("AddSendBuffer",
                [](MessageCodec& c, const NetMessage& msg) { return c.AddSendBuffer(msg); })
        .Method("AddReceiveBuffer", [](MessageCodec& c, const ByteArray& data, int srcOffset,
                                       int count) { c.AddReceiveBuffer(data, srcOffset, count); })
        // GetMsg(out msg): whether a message was cut, then the message.
        .Method("GetMsg",
                [](MessageCodec& c) {
                    std::shared_ptr<NetMessage> msg;
                    const bool ok = c.GetMsg(msg);
                    return std::tuple(ok, msg);
                })
        .Method("Reset", [](MessageCodec& c) { c.Reset(); });

    lua::Class<NetDefine>(L, "XNet.NetDefine")
        .StaticProperty(
            "ReceiveBufferMinSize", [] { return NetDefine::ReceiveBufferMinSize.load(); },
            [](int value) { NetDefine::ReceiveBufferMinSize = value; })
        .StaticProperty(
            "SocketBufferSize", [] { return NetDefine::SocketBufferSize.load(); },
            [](int value) { NetDefine::SocketBufferSize = value; })
        .StaticProperty(
            "PacketBufferSize", [] { return NetDefine::PacketBufferSize.load(); },
            [](int value) { NetDefine::PacketBufferSize = value; })
        .StaticProperty(
            "MaxFrameSize", [] { return NetDefine::MaxFrameSize.load(); },
            [](int value) { NetDefine::MaxFrameSize = value; })
        .StaticProperty(
            "MaxSendQueueBytes", [] { return NetDefine::MaxSendQueueBytes.load(); },
            [](int value) { NetDefine::MaxSendQueueBytes = value; });
}

void ExportRouting(lua_State* L) {
    lua::Class<UnroutedMessage>(L, "XNet.UnroutedMessage")
        .Constructor<>()
        .Field("cmdId", &UnroutedMessage::cmdId)
        .Field("message", &UnroutedMessage::message);

    lua::Class<MessageRouter>(L, "XNet.MessageRouter")
        .Constructor<>()
        .Property(
            "id", [](const MessageRouter& r) { return r.id(); },
            [](MessageRouter& r, int value) { r.id(value); })
        .Method("AddMessageCallBack",
                [](MessageRouter& r, std::uint32_t cmdId, NetworkMessageHandle handle,
                   std::optional<float> timeout, NetworkErrorHandle onErr) {
                    r.AddMessageCallBack(cmdId, std::move(handle), timeout.value_or(30),
                                         std::move(onErr));
                })
        .Method(
            "RemoveMessageCallback",
            [](MessageRouter& r, std::uint32_t cmdId, const NetworkMessageHandle& handle,
               const NetworkErrorHandle& onErr) { r.RemoveMessageCallback(cmdId, handle, onErr); })
        .Method("CheckListener",
                [](MessageRouter& r, std::uint32_t cmdId) { r.CheckListener(cmdId); })
        .Method("AddRspListener",
                [](MessageRouter& r, const NetMessage& send, NetworkMessageHandle handle,
                   std::optional<float> timeout, NetworkErrorHandle onErr) {
                    r.AddRspListener(send, std::move(handle), timeout.value_or(30),
                                     std::move(onErr));
                })
        .Method("AddPacket",
                [](MessageRouter& r, std::shared_ptr<NetPacket> packet) {
                    r.AddPacket(std::move(packet));
                })
        .Method("GetPacket", [](MessageRouter& r) { return r.GetPacket(); })
        .Method("AddMessage",
                [](MessageRouter& r, std::shared_ptr<NetMessage> message) {
                    r.AddMessage(std::move(message));
                })
        .Method("Route", [](MessageRouter& r) { r.Route(); })
        .Method("Reset", [](MessageRouter& r) { r.Reset(); })
        .Method("ResetListener", [](MessageRouter& r) { r.ResetListener(); });
}

// A table of XNet.Host, or of XNet.IPEndPoint (the endpoint overload).
void ConnectList(TCPConnection& c, const std::vector<engine::Value>& list) {
    if (!list.empty() && list.front().AsObject<IPEndPoint>()) {
        std::vector<IPEndPoint> endPoints;
        for (const engine::Value& value : list) {
            auto endPoint = value.AsObject<IPEndPoint>();
            if (!endPoint) {
                throw engine::ArgumentError(
                    "listRemoteEndPoint holds a value that is no IPEndPoint");
            }
            endPoints.push_back(*endPoint);
        }
        c.Connect(endPoints);
        return;
    }
    std::vector<Host> hosts;
    for (const engine::Value& value : list) {
        auto host = value.AsObject<Host>();
        if (!host) {
            throw engine::ArgumentError("hosts holds a value that is no XNet.Host");
        }
        hosts.push_back(*host);
    }
    c.Connect(hosts);
}

void ExportConnection(lua_State* L) {
    lua::Class<Host>(L, "XNet.Host")
        .Constructor<>()
        .Constructor([](std::string address, int port) {
            return std::make_shared<Host>(Host{std::move(address), port});
        })
        .Field("address", &Host::address)
        .Field("port", &Host::port);

    lua::Class<IPEndPoint>(L, "XNet.IPEndPoint")
        .Constructor([](std::string address, int port) {
            auto endPoint = TCPConnection::GetHostEndPoint(address, port);
            if (!endPoint || endPoint->address != address) {
                throw engine::ArgumentError("An invalid IP address was specified: " + address);
            }
            return endPoint;
        })
        .Field("address", &IPEndPoint::address)
        .Field("port", &IPEndPoint::port)
        .Method("ToString", [](const IPEndPoint& e) { return e.ToString(); });

    lua::Class<TCPConnection>(L, "XNet.TCPConnection")
        .Constructor([](std::shared_ptr<MessageRouter> router,
                        std::shared_ptr<NetWorkStatusChecker> checker,
                        NetWorkStateChanged netChange, int connectedId) {
            return std::make_shared<TCPConnection>(std::move(router), std::move(checker),
                                                   std::move(netChange), connectedId);
        })
        .StaticField("IOS_IPv6_First", &TCPConnection::IOS_IPv6_First)
        .StaticProperty(
            "CONNECTTIMEOUT", [] { return TCPConnection::CONNECTTIMEOUT.load(); },
            [](float value) { TCPConnection::CONNECTTIMEOUT = value; })
        .StaticFunction("GetHostEndPoint",
                        [](const std::string& host, int port) {
                            return TCPConnection::GetHostEndPoint(host, port);
                        })
        .Property("Id", [](const TCPConnection& c) { return c.Id(); })
        .Property("Connected", [](const TCPConnection& c) { return c.Connected(); })
        .Method("Connect",
                [](TCPConnection& c, const std::string& host, int port) { c.Connect(host, port); })
        .Method("Connect", &ConnectList)
        .Method("TryReconnect", [](TCPConnection& c) { c.TryReconnect(); })
        .Method("Send", [](TCPConnection& c, const NetMessage& msg) { return c.Send(msg); })
        .Method("Close", [](TCPConnection& c) { c.Close(); })
        .Method("Dispose", [](TCPConnection& c) { c.Dispose(); })
        .Method("add_NetWorkStateChangedEvent",
                [](TCPConnection& c, NetWorkStateChanged handler) {
                    c.add_NetWorkStateChangedEvent(std::move(handler));
                })
        .Method("remove_NetWorkStateChangedEvent",
                [](TCPConnection& c, const NetWorkStateChanged& handler) {
                    c.remove_NetWorkStateChangedEvent(handler);
                });
}

void ExportChecker(lua_State* L) {
    using Checker = NetWorkStatusChecker;
    using Configs = Checker::NetWorkStatusCheckerConfigs;
    using WorkTime = Checker::NetworkWorkTime;

    lua::Class<Checker> checker(L, "XNet.NetWorkStatusChecker");
    checker
        .Constructor([](int socketID, std::shared_ptr<Configs> configs) {
            return std::make_shared<Checker>(socketID, std::move(configs));
        })
        .Enum("CheckStatus", {{"Start", 0}, {"Pause", 1}, {"Stop", 2}})
        .Method("Init",
                [](Checker& c, std::shared_ptr<Configs> configs) { c.Init(std::move(configs)); })
        .StaticProperty("NotReachable", &Checker::NotReachable)
        .StaticProperty("CarrierDataNet", &Checker::CarrierDataNet)
        .StaticProperty("WifiNet", &Checker::WifiNet)
        .Method("GetCurrentNetLag", &Checker::GetCurrentNetLag)
        .Method("Update", [](Checker& c, float dt) { c.Update(dt); })
        .Method("Update", [](Checker&, const engine::Value&, const engine::Value&) {})
        .Method("UpdateChecker", &Checker::UpdateChecker)
        .Method("OnConnectSuccess", &Checker::OnConnectSuccess)
        .Method("OnReconnectResult", &Checker::OnReconnectResult)
        .Method("AddSendHeartAction",
                [](Checker& c, Callback<> action) { c.AddSendHeartAction(std::move(action)); })
        .Method("RemoveSendHeartAction",
                [](Checker& c, const Callback<>& action) { c.RemoveSendHeartAction(action); })
        .Method("OnReceiveHeartProto", [](Checker& c) { c.OnReceiveHeartProto(); })
        .Method("OnReceiveHeartProto",
                [](Checker& c, float delay) { c.OnReceiveHeartProto(delay); })
        .Method("OnSocketClose", &Checker::OnSocketClose)
        .Method("AddSilenceReconenct",
                [](Checker& c, Callback<> action) { c.AddSilenceReconenct(std::move(action)); })
        .Method("StartCheck", &Checker::StartCheck)
        .Method("StopCheck", &Checker::StopCheck)
        .Method("StopHeartBeat", &Checker::StopHeartBeat)
        .Method("Dispose", &Checker::Dispose);

    lua::Class<Configs>(L, "XNet.NetWorkStatusChecker.NetWorkStatusCheckerConfigs")
        .Constructor<>()
        .Field("m_heartBeatInterval", &Configs::m_heartBeatInterval)
        .Field("m_heartBeatMissThreshold", &Configs::m_heartBeatMissThreshold)
        .Field("m_intervalTime", &Configs::m_intervalTime)
        .Field("m_reconnectInvervalMin", &Configs::m_reconnectInvervalMin)
        .Field("m_reconnectIntervalMax", &Configs::m_reconnectIntervalMax)
        .Field("m_reconnectIntervalAddPerTime", &Configs::m_reconnectIntervalAddPerTime)
        .Field("m_silenceReconnectTime", &Configs::m_silenceReconnectTime)
        .Field("m_networkUnusableThreshold", &Configs::m_networkUnusableThreshold)
        .Field("m_networkUnstableThreshold", &Configs::m_networkUnstableThreshold)
        .Field("m_networkBackToNormalThreshold", &Configs::m_networkBackToNormalThreshold);

    lua::Class<WorkTime>(L, "XNet.NetWorkStatusChecker.NetworkWorkTime")
        .Constructor<>()
        .Field("m_connectedTime", &WorkTime::m_connectedTime)
        .Field("m_disConnectedTime", &WorkTime::m_disConnectedTime)
        .Method("GetWorkedTime", &WorkTime::GetWorkedTime);
}

void ExportRegistry(lua_State* L) {
    using Configs = NetworkManager::Configs;

    lua::Class<NetHeartHandle>(L, "XNet.NetHeartHandle")
        .Constructor<std::uint32_t>()
        .Field("m_sendCmdId", &NetHeartHandle::m_sendCmdId)
        .Field("m_reciveCmdId", &NetHeartHandle::m_reciveCmdId)
        .Field("m_socketId", &NetHeartHandle::m_socketId)
        .Method("HandleReciveHeart", &NetHeartHandle::HandleReciveHeart);

    lua::Class<NetworkManager>(L, "XNet.NetworkManager")
        .StaticProperty("Instance", [] { return NetworkManager::Instance(); })
        .Field("seq", &NetworkManager::seq)
        .Method("CreateTcpSocket",
                [](NetworkManager& m, const std::vector<Host>& hosts, NetWorkStateChanged netChange,
                   int connectId) { m.CreateTcpSocket(hosts, std::move(netChange), connectId); })
        .Method(
            "CreateTcpSocket",
            [](NetworkManager& m, const std::string& host, int port, NetWorkStateChanged netChange,
               int connectId) { m.CreateTcpSocket(host, port, std::move(netChange), connectId); })
        .Method("TryNextSocket", &NetworkManager::TryNextSocket)
        .Method("IsConnected", &NetworkManager::IsConnected)
        .Method("GetConnection",
                [](const NetworkManager& m, int connectId) {
                    return std::dynamic_pointer_cast<TCPConnection>(m.GetConnection(connectId));
                })
        .Method("DeleteConnection", &NetworkManager::DeleteConnection)
        .Method("AddMessageCallBack",
                [](NetworkManager& m, std::uint32_t cmdId, NetworkMessageHandle handle,
                   int connectId, std::optional<float> timeout, NetworkErrorHandle onErr) {
                    m.AddMessageCallBack(cmdId, std::move(handle), connectId, timeout.value_or(30),
                                         std::move(onErr));
                })
        .Method("RemoveMessageCallBack",
                [](NetworkManager& m, std::uint32_t cmdId, const NetworkMessageHandle& handle,
                   int connectId, const NetworkErrorHandle& onErr) {
                    m.RemoveMessageCallBack(cmdId, handle, connectId, onErr);
                })
        .Method("AddHeartHandle",
                [](NetworkManager& m, Callback<> sendHeart, int connectId) {
                    m.AddHeartHandle(std::move(sendHeart), connectId);
                })
        .Method("HandleHeart", &NetworkManager::HandleHeart)
        .Method("RemoveHeartHandle", &NetworkManager::RemoveHeartHandle)
        .Method("GetNetWorkStatusChecker", &NetworkManager::GetNetWorkStatusChecker)
        .Method("UpdataStatusCheckerConfigs",
                [](NetworkManager& m, int connectId, std::shared_ptr<Configs> configs) {
                    m.UpdataStatusCheckerConfigs(connectId, std::move(configs));
                })
        .Method("Send", [](NetworkManager& m, int cmdId,
                           int connectId) { return m.Send(cmdId, connectId); })
        .Method("Send", [](NetworkManager& m, int msgid, const ByteArray& body,
                           int connectId) { return m.Send(msgid, body, connectId); })
        .Method("Send",
                [](NetworkManager& m, int msgid, const ByteArray& body, NetworkMessageHandle onRsp,
                   int connectId, std::optional<float> timeout, NetworkErrorHandle onErr) {
                    return m.Send(msgid, body, std::move(onRsp), connectId, timeout.value_or(30),
                                  std::move(onErr));
                })
        .Method("Update", &NetworkManager::Update)
        .Method("Reset", &NetworkManager::Reset);
}

}  // namespace

void ExportNet(lua_State* L) {
    ExportBuffers(L);
    ExportFrames(L);
    ExportRouting(L);
    ExportConnection(L);
    ExportChecker(L);
    ExportRegistry(L);
}
