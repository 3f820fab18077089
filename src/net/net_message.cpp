#include "net/net_message.h"

#include <fmt/format.h>

#include "net/net_define.h"

namespace XNet {

ProtocolError BadFrameLength(std::int64_t msgLength, std::int64_t maxFrameSize) {
    return ProtocolError(
        fmt::format("Bad frame: msgLength {0} outside [15, {1}]", msgLength, maxFrameSize - 4));
}

void ClientHead::Encode(NetBuffer& buffer) const {
    buffer.WriteInt(msgLength);
    buffer.WriteByte(type);
    buffer.WriteUInt(version);
    buffer.WriteULong(seq);
    buffer.WriteUShort(msgid);
}

bool ClientHead::Decode(NetBuffer& buffer) {
    if (buffer.BytesAvailable() < HeadLength) {
        return false;
    }
    msgLength = buffer.ReadInt();
    type = buffer.ReadByte();
    version = buffer.ReadUInt();
    seq = buffer.ReadULong();
    msgid = buffer.ReadUShort();
    return true;
}

NetBuffer NetMessage::DefaultWriter(4096);
NetBuffer NetMessage::DefaultReader(4096);
std::mutex NetMessage::s_writerLock;
std::mutex NetMessage::s_readerLock;

void NetMessage::SetMsgLength() {
    head.msgLength = (content ? static_cast<std::int32_t>(content->size()) : 0) + 15;
}

NetBuffer& NetMessage::Encode(NetBuffer& buffer) const {
    head.Encode(buffer);
    buffer.WriteBytes(content, 0, ContentLength());
    return buffer;
}

bool NetMessage::Decode(NetBuffer& buffer) {
    if (!head.Decode(buffer)) {
        return false;
    }
    // A negative body length cannot be waited for: the stream is broken.
    if (head.msgLength < 15) {
        throw BadFrameLength(head.msgLength, NetDefine::MaxFrameSize);
    }
    const int bodyLength = ContentLength();
    if (buffer.BytesAvailable() < bodyLength) {
        return false;
    }
    content = buffer.ReadBytes(bodyLength);
    return true;
}

int NetMessage::Encode(ByteArray& tempBuffer) const {
    std::lock_guard lock(s_writerLock);
    DefaultWriter.Clear();
    Encode(DefaultWriter);
    tempBuffer = DefaultWriter.GetBytes();
    return DefaultWriter.Length();
}

bool NetMessage::Decode(ByteArray buffer, int size) {
    std::lock_guard lock(s_readerLock);
    DefaultReader.Attach(std::move(buffer), size);
    return Decode(DefaultReader);
}

NetPacket::NetPacket(ByteArray bytes) : Bytes(std::move(bytes)) {
    if (!Bytes) {
        throw engine::ArgumentError("Value cannot be null. (Parameter 'bytes')");
    }
}

}  // namespace XNet
