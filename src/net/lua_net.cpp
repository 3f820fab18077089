#include "net/lua_net.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "net/message_codec.h"
#include "net/message_router.h"
#include "net/net_buffer.h"
#include "net/net_define.h"
#include "net/net_message.h"
#include "script/lua/class.h"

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
            [](int value) { NetDefine::MaxFrameSize = value; });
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

}  // namespace

void ExportNet(lua_State* L) {
    ExportBuffers(L);
    ExportFrames(L);
    ExportRouting(L);
}
