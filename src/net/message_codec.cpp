#include "net/message_codec.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "engine/errors.h"
#include "net/net_define.h"

namespace XNet {

MessageCodec::MessageCodec()
    : m_bufferReceive(NewByteArray(NetDefine::ReceiveBufferMinSize)),
      m_bufferSend(NewByteArray(0)) {}

std::shared_ptr<NetPacket> MessageCodec::AddSendBuffer(const NetMessage& msg) {
    if (msg.head.msgLength < 0) {
        throw engine::ArgumentError("msgLength must not be negative; call SetMsgLength");
    }
    m_bufferSend.Attach(NewByteArray(static_cast<int>(msg.Length())), 0);
    msg.Encode(m_bufferSend);
    return std::make_shared<NetPacket>(m_bufferSend.GetBytes());
}

void MessageCodec::CheckFrameLength() const {
    if (m_bufferReceive.BytesAvailable() < 4) {
        return;
    }
    const std::uint8_t* bytes = m_bufferReceive.GetBytes()->data() + m_bufferReceive.Position();
    const std::int32_t msgLength = static_cast<std::int32_t>(
        (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
        (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]});
    const int maxFrameSize = NetDefine::MaxFrameSize;
    if (msgLength < 15 || static_cast<std::int64_t>(msgLength) + 4 > maxFrameSize) {
        throw BadFrameLength(msgLength, maxFrameSize);
    }
}

void MessageCodec::AddReceiveBuffer(const ByteArray& data, int srcOffset, int count) {
    // Frames cut since the last compaction (GetMsg was not called until it returned false).
    m_bufferReceive.Arrangement();
    const std::int64_t needed = static_cast<std::int64_t>(m_bufferReceive.Length()) + count;
    if (m_bufferReceive.Capacity() < needed) {
        // Never grow for a frame that cannot be accepted, also when GetMsg was not called.
        CheckFrameLength();
        if (needed > INT_MAX) {
            throw ProtocolError("received bytes exceed the largest possible accumulator");
        }
        m_bufferReceive.AdjustCapacity(
            static_cast<int>(std::min<std::int64_t>(2 * needed, INT_MAX)));
    }
    m_bufferReceive.WriteBytes(data, srcOffset, count);
}

bool MessageCodec::GetMsg(std::shared_ptr<NetMessage>& msg) {
    msg = std::make_shared<NetMessage>();
    CheckFrameLength();
    const int frameStart = m_bufferReceive.Position();
    if (!msg->Decode(m_bufferReceive)) {
        // The rest of this receive moves to the front once, to wait for more bytes.
        m_bufferReceive.Arrangement(frameStart);
        return false;
    }
    if (m_bufferReceive.BytesAvailable() == 0) {
        m_bufferReceive.Clear();
    }
    return true;
}

void MessageCodec::Reset() {
    m_bufferReceive.Clear();
    m_bufferSend.Clear();
}

}  // namespace XNet
