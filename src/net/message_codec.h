#pragma once
// MessageCodec: the per-connection frame buffers. It encodes each outgoing message into a packet
// of exactly the frame's size and cuts whole messages out of the received byte stream.
//
// Frames are cut in place: the accumulator's position marks the first frame not yet cut, and the
// bytes left over are moved to the front once per receive (when GetMsg finds no whole frame, or
// at the next AddReceiveBuffer), not once per message.
//
// The receive side (AddReceiveBuffer, GetMsg) is used by one thread at a time, the connection's
// receive completion; AddSendBuffer runs on the sending thread and shares nothing with it.
//
// A received header announcing msgLength below 15 or a frame above NetDefine::MaxFrameSize is a
// protocol error: GetMsg raises ProtocolError as soon as the length field is in, and keeps
// raising it until Reset (the connection closes with its error state); AddReceiveBuffer raises
// it too instead of growing the accumulator for such a frame.

#include <memory>

#include "net/net_buffer.h"
#include "net/net_message.h"

namespace XNet {

class MessageCodec {
public:
    MessageCodec();

    int id = 0;  // the owning connection's id

    // A new packet over a new array of msg.Length bytes holding the encoded frame. A negative
    // msgLength raises ArgumentError.
    std::shared_ptr<NetPacket> AddSendBuffer(const NetMessage& msg);
    // Appends `count` bytes of `data` from `srcOffset`, enlarging the accumulator to twice the
    // needed size when they do not fit.
    void AddReceiveBuffer(const ByteArray& data, int srcOffset, int count);
    // Cuts the first whole message from the accumulator into `msg` (always a new message,
    // meaningful only when the result is true).
    bool GetMsg(std::shared_ptr<NetMessage>& msg);
    // Empties both buffers; their storage is kept.
    void Reset();

    // The accumulator, for tests and diagnostics: its bytes from the position on are not cut yet.
    const NetBuffer& ReceiveBuffer() const { return m_bufferReceive; }

private:
    // Raises ProtocolError when the held bytes start with an unacceptable length field.
    void CheckFrameLength() const;

    NetBufferWriter m_bufferReceive;
    NetBufferWriter m_bufferSend;
};

}  // namespace XNet
