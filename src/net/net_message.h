#pragma once
// The frame of the game-server protocol: a 19-byte big-endian header, then the body.
//
//   offset 0  int32   msgLength  bytes after this field = 15 + body length
//          4  uint8   type       MessageType
//          5  uint32  version    the sender's server code
//          9  uint64  seq        sequence number
//         17  uint16  msgid      command id
//         19  body               msgLength - 15 opaque bytes
//
// ClientHead is the header, NetMessage a header with its body, NetPacket one encoded outgoing
// frame with its send progress.

#include <cstdint>
#include <mutex>
#include <string>

#include "engine/errors.h"
#include "net/net_buffer.h"

namespace XNet {

enum class MessageType : std::uint8_t {
    MSG_REQUEST = 0,
    MSG_NOTIFY = 1,
    MSG_RESPONSE = 2,
    MSG_PUSH = 3,
};

// A received header that cannot describe an acceptable frame: the connection cannot find the
// next frame in its stream any more.
class ProtocolError : public engine::FormatError {
public:
    using engine::FormatError::FormatError;
};

// The error for a header announcing `msgLength` when frames of at most `maxFrameSize` bytes are
// accepted.
ProtocolError BadFrameLength(std::int64_t msgLength, std::int64_t maxFrameSize);

class ClientHead {
public:
    static constexpr int HeadLength = 19;

    // Declaration order; the wire order is msgLength, type, version, seq, msgid.
    std::int32_t msgLength = 0;
    std::uint8_t type = 0;
    std::uint64_t seq = 0;
    std::uint16_t msgid = 0;
    std::uint32_t version = 0;

    // Appends the 19 header bytes.
    void Encode(NetBuffer& buffer) const;
    // False, reading nothing, when fewer than 19 bytes are available.
    bool Decode(NetBuffer& buffer);
};

class NetMessage {
public:
    ClientHead head;
    ByteArray content;  // the body; null counts as empty

    // Shared by all messages for the array-based Encode and Decode, each under its own lock.
    static NetBuffer DefaultWriter;
    static NetBuffer DefaultReader;

    std::uint32_t Length() const { return static_cast<std::uint32_t>(head.msgLength) + 4; }
    int ContentLength() const { return head.msgLength - 15; }
    // msgLength = body length + 15; encoding trusts msgLength.
    void SetMsgLength();

    // Appends the header and msgLength - 15 bytes of the body; returns `buffer`.
    NetBuffer& Encode(NetBuffer& buffer) const;
    // Header, then body: false when either is not complete yet (the header bytes stay
    // consumed). A header with msgLength below 15 raises ProtocolError.
    bool Decode(NetBuffer& buffer);
    // Encodes into DefaultWriter and hands out its storage (shared: valid until the next such
    // call); returns the frame length.
    int Encode(ByteArray& tempBuffer) const;
    // Decodes from `buffer` with `size` valid bytes, through DefaultReader.
    bool Decode(ByteArray buffer, int size);

private:
    static std::mutex s_writerLock;
    static std::mutex s_readerLock;
};

class NetPacket {
public:
    // A null array raises ArgumentError.
    explicit NetPacket(ByteArray bytes);

    bool IsSent() const { return SentSize == static_cast<int>(Bytes->size()); }

    int SentSize = 0;  // bytes already handed to the socket
    ByteArray Bytes;   // the whole frame
};

}  // namespace XNet
