/*
 * Tests the framing of network messages: encoding into packets, and cutting messages back out of a
 * byte stream that arrives in pieces of varying size. Message and Frame build the input, and
 * Receive plays the socket by adding bytes and then calling GetMsg until it returns false. A frame
 * is a 4-byte big-endian msgLength, then type, version, seq and msgid, then the body. msgLength
 * leaves out its own 4 bytes, so it is 15 plus the body size and the whole frame is 19 plus the
 * body size. Incomplete input means waiting for more, while an impossible length is a
 * ProtocolError that lasts until Reset.
 */
#include "net/message_codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "net/net_define.h"
#include "net/net_message.h"

namespace {

using namespace XNet;
using Bytes = std::vector<std::uint8_t>;

ByteArray Array(Bytes bytes) {
    return std::make_shared<Bytes>(std::move(bytes));
}

// Builds a message that is ready to encode. SetMsgLength comes last because the length depends on
// the content; a test that wants a wrong length overwrites msgLength afterwards.
NetMessage Message(std::uint16_t msgid, std::uint64_t seq, std::uint32_t version, Bytes body) {
    NetMessage m;
    m.head.msgid = msgid;
    m.head.seq = seq;
    m.head.version = version;
    m.head.type = static_cast<std::uint8_t>(MessageType::MSG_RESPONSE);
    m.content = Array(std::move(body));
    m.SetMsgLength();
    return m;
}

// Returns a copy of the packet's bytes, so the result outlives both the packet and the local
// codec.
Bytes Frame(const NetMessage& m) {
    MessageCodec codec;
    return *codec.AddSendBuffer(m)->Bytes;
}

// Every message the codec yields after receiving `stream` in reads of the given sizes (the last
// size repeats).
std::vector<std::shared_ptr<NetMessage>> Receive(MessageCodec& codec, const Bytes& stream,
                                                 const std::vector<int>& reads) {
    std::vector<std::shared_ptr<NetMessage>> got;
    const ByteArray data = Array(stream);
    int offset = 0;
    // reads must not be empty and its last size must be positive, or the loop would index past the
    // end or never advance.
    for (std::size_t i = 0; offset < static_cast<int>(stream.size()); ++i) {
        // The last read is cut to the bytes that remain: a 41-byte stream in reads of 19 gives 19,
        // 19 and 3.
        const int size = std::min(reads[std::min(i, reads.size() - 1)],
                                  static_cast<int>(stream.size()) - offset);
        codec.AddReceiveBuffer(data, offset, size);
        offset += size;
        std::shared_ptr<NetMessage> msg;
        // One read can complete several frames, so the codec is drained before the next bytes are
        // added.
        while (codec.GetMsg(msg)) {
            got.push_back(msg);
        }
    }
    return got;
}

class MessageCodecTest : public ::testing::Test {
protected:
    // These settings are static and some tests change them, so the defaults are put back for the
    // tests that follow.
    void TearDown() override {
        NetDefine::ReceiveBufferMinSize = 1024;
        NetDefine::MaxFrameSize = 16 * 1024 * 1024;
    }
};

TEST_F(MessageCodecTest, EncodesTheHeaderInWireOrder) {
    const NetMessage m = Message(0x1234, 2, 7, {1, 2});
    // The 15 header bytes after the length field plus a 2-byte body make 17; the length field
    // itself brings the frame to 21.
    EXPECT_EQ(m.head.msgLength, 17);
    EXPECT_EQ(m.Length(), 21u);
    EXPECT_EQ(m.ContentLength(), 2);
    EXPECT_EQ(Frame(m),
              (Bytes{0, 0, 0, 0x11, 2, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 2, 0x12, 0x34, 1, 2}));

    const NetMessage empty = Message(1, 3, 0, {});
    EXPECT_EQ(empty.head.msgLength, 15);
    EXPECT_EQ(Frame(empty).size(), 19u);
}

TEST_F(MessageCodecTest, PacketIsOverAnArrayOfExactlyTheFrame) {
    MessageCodec codec;
    const auto packet = codec.AddSendBuffer(Message(0x1234, 2, 7, {1, 2}));
    EXPECT_EQ(packet->Bytes->size(), 21u);
    EXPECT_EQ(packet->SentSize, 0);
    // 20 of 21 bytes is the closest case that still counts as unsent.
    for (int sent : {0, 1, 20}) {
        packet->SentSize = sent;
        EXPECT_FALSE(packet->IsSent()) << sent;
    }
    packet->SentSize = 21;
    EXPECT_TRUE(packet->IsSent());
    EXPECT_THROW(NetPacket(nullptr), engine::ArgumentError);
}

// The packet array is sized from msgLength, not from the content, so a caller that skips
// SetMsgLength or changes the body later gets an exception. Which one depends on the step that
// fails.
TEST_F(MessageCodecTest, EncodingTrustsMsgLength) {
    MessageCodec codec;
    NetMessage unset;  // msgLength 0: the header does not fit a 4-byte array
    unset.content = Array({1});
    EXPECT_THROW(codec.AddSendBuffer(unset), engine::InvalidOperationError);
    NetMessage longer = Message(1, 1, 1, {1, 2});
    // 20 announces a body of 5 bytes where the content has 2.
    longer.head.msgLength = 20;  // more body than there is
    EXPECT_THROW(codec.AddSendBuffer(longer), std::out_of_range);
    NetMessage negative = Message(1, 1, 1, {});
    // Adding the 4 bytes of the length field to -8 still leaves a negative array size.
    negative.head.msgLength = -8;
    EXPECT_THROW(codec.AddSendBuffer(negative), engine::ArgumentError);
}

TEST_F(MessageCodecTest, HeaderAndBodyMustBeComplete) {
    const Bytes frame = Frame(Message(9, 5, 1, {}));
    MessageCodec codec;
    std::shared_ptr<NetMessage> msg;
    // 18 bytes are one short of a full header. GetMsg must leave them in the accumulator, so that
    // the last byte completes the frame.
    codec.AddReceiveBuffer(Array(frame), 0, 18);
    EXPECT_FALSE(codec.GetMsg(msg));
    EXPECT_EQ(codec.ReceiveBuffer().Length(), 18);
    codec.AddReceiveBuffer(Array(frame), 18, 1);
    ASSERT_TRUE(codec.GetMsg(msg));
    EXPECT_EQ(msg->head.msgid, 9);
    EXPECT_EQ(msg->head.seq, 5u);
    EXPECT_EQ(msg->content->size(), 0u);
    EXPECT_EQ(codec.ReceiveBuffer().Length(), 0);
    EXPECT_FALSE(codec.GetMsg(msg));
    EXPECT_NE(msg, nullptr);  // always a new message
}

TEST_F(MessageCodecTest, FrameSplitAtEveryByteBoundary) {
    const NetMessage sent = Message(0xBEEF, 0x0102030405060708, 0xA0B0C0D0, {9, 8, 7, 6, 5});
    const Bytes frame = Frame(sent);
    // The frame is 24 bytes, so the cuts run from 1 to 23 and fall inside every header field as
    // well as the body. The multi-byte values have distinct bytes, so a wrong byte order would
    // show.
    for (std::size_t cut = 1; cut < frame.size(); ++cut) {
        MessageCodec codec;
        std::shared_ptr<NetMessage> msg;
        codec.AddReceiveBuffer(Array(frame), 0, static_cast<int>(cut));
        EXPECT_FALSE(codec.GetMsg(msg)) << cut;
        codec.AddReceiveBuffer(Array(frame), static_cast<int>(cut),
                               static_cast<int>(frame.size() - cut));
        ASSERT_TRUE(codec.GetMsg(msg)) << cut;
        EXPECT_EQ(msg->head.msgLength, sent.head.msgLength);
        EXPECT_EQ(msg->head.type, 2);
        EXPECT_EQ(msg->head.version, 0xA0B0C0D0u);
        EXPECT_EQ(msg->head.seq, 0x0102030405060708u);
        EXPECT_EQ(msg->head.msgid, 0xBEEF);
        EXPECT_EQ(*msg->content, (Bytes{9, 8, 7, 6, 5}));
        EXPECT_FALSE(codec.GetMsg(msg)) << cut;
    }
    // One byte per read.
    MessageCodec codec;
    EXPECT_EQ(Receive(codec, frame, {1}).size(), 1u);
}

TEST_F(MessageCodecTest, SeveralFramesInOneRead) {
    Bytes stream = Frame(Message(1, 10, 0, {0xAA}));
    const Bytes second = Frame(Message(2, 11, 0, {0xBB, 0xCC}));
    stream.insert(stream.end(), second.begin(), second.end());

    MessageCodec codec;
    const auto both = Receive(codec, stream, {static_cast<int>(stream.size())});
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0]->head.seq, 10u);
    EXPECT_EQ(both[1]->head.seq, 11u);
    EXPECT_EQ(*both[1]->content, (Bytes{0xBB, 0xCC}));
    EXPECT_EQ(codec.ReceiveBuffer().Length(), 0);

    // A frame and a half: the half waits at the front of the accumulator.
    MessageCodec half;
    // The first frame is 20 bytes and the second 21, so this read ends 11 bytes into the second
    // header and leaves 10 bytes for the next read.
    const int firstAndHalf = 20 + 11;
    const auto one =
        Receive(half, Bytes(stream.begin(), stream.begin() + firstAndHalf), {firstAndHalf});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(half.ReceiveBuffer().Length(), 11);
    // The byte at index 3 is the low byte of the length field, and finding 17 there shows that the
    // remainder was moved to the front.
    EXPECT_EQ(half.ReceiveBuffer().GetBytes()->at(3), 17);  // the second frame's msgLength
    std::shared_ptr<NetMessage> msg;
    half.AddReceiveBuffer(Array(stream), firstAndHalf,
                          static_cast<int>(stream.size()) - firstAndHalf);
    ASSERT_TRUE(half.GetMsg(msg));
    EXPECT_EQ(msg->head.seq, 11u);
}

TEST_F(MessageCodecTest, BytesArrivingBeforeTheLastGetMsgKeepTheFramesInOrder) {
    // Three 500-byte frames; the second read comes while the second frame is still uncut.
    Bytes stream;
    for (std::uint64_t seq = 1; seq <= 3; ++seq) {
        // 481 body bytes plus the 19 of the header give 500. Filling each body with its seq
        // exposes bytes taken from a neighbouring frame.
        const Bytes f = Frame(Message(4, seq, 0, Bytes(481, static_cast<std::uint8_t>(seq))));
        stream.insert(stream.end(), f.begin(), f.end());
    }
    const ByteArray data = Array(stream);
    MessageCodec codec;
    std::shared_ptr<NetMessage> msg;
    // This read holds exactly two frames, of which one is cut before more bytes arrive.
    codec.AddReceiveBuffer(data, 0, 1000);
    ASSERT_TRUE(codec.GetMsg(msg));
    EXPECT_EQ(msg->head.seq, 1u);
    codec.AddReceiveBuffer(data, 1000, 500);
    // The cut frame made room: 1000 bytes held fit the 1024 of the accumulator.
    EXPECT_EQ(codec.ReceiveBuffer().Capacity(), 1024);
    for (std::uint64_t seq = 2; seq <= 3; ++seq) {
        ASSERT_TRUE(codec.GetMsg(msg));
        EXPECT_EQ(msg->head.seq, seq);
        EXPECT_EQ(*msg->content, Bytes(481, static_cast<std::uint8_t>(seq)));
    }
    EXPECT_FALSE(codec.GetMsg(msg));
    EXPECT_EQ(codec.ReceiveBuffer().Length(), 0);
}

TEST_F(MessageCodecTest, StreamsOfManyFramesInAnyReadSize) {
    Bytes stream;
    for (int i = 0; i < 50; ++i) {
        // The body sizes run from 0 for the first message to below 300, so frame ends fall at
        // irregular places in the reads.
        const Bytes f = Frame(Message(static_cast<std::uint16_t>(i), static_cast<std::uint64_t>(i),
                                      0, Bytes(static_cast<std::size_t>(i * 37 % 300), 0x5A)));
        stream.insert(stream.end(), f.begin(), f.end());
    }
    for (const std::vector<int>& reads :
         std::vector<std::vector<int>>{{1}, {7}, {19}, {8192}, {3, 1000, 2, 5000}}) {
        MessageCodec codec;
        const auto got = Receive(codec, stream, reads);
        ASSERT_EQ(got.size(), 50u) << reads[0];
        for (int i = 0; i < 50; ++i) {
            EXPECT_EQ(got[static_cast<std::size_t>(i)]->head.seq, static_cast<std::uint64_t>(i));
            EXPECT_EQ(got[static_cast<std::size_t>(i)]->content->size(),
                      static_cast<std::size_t>(i * 37 % 300));
        }
    }
}

TEST_F(MessageCodecTest, AccumulatorGrowsToTwiceWhatItNeeds) {
    MessageCodec codec;
    EXPECT_EQ(codec.ReceiveBuffer().Capacity(), 1024);
    // The first 1000 bytes of one large frame, then 100 more.
    const Bytes frame = Frame(Message(1, 1, 0, Bytes(3000, 1)));
    std::shared_ptr<NetMessage> msg;
    codec.AddReceiveBuffer(Array(frame), 0, 1000);
    EXPECT_FALSE(codec.GetMsg(msg));
    EXPECT_EQ(codec.ReceiveBuffer().Capacity(), 1024);
    codec.AddReceiveBuffer(Array(frame), 1000, 100);
    // 1000 bytes held plus 100 new ones need 1100, and the new capacity is twice that.
    EXPECT_EQ(codec.ReceiveBuffer().Capacity(), 2200);
    EXPECT_EQ(codec.ReceiveBuffer().Length(), 1100);
    EXPECT_FALSE(codec.GetMsg(msg));
    // It never shrinks, also not on Reset.
    codec.AddReceiveBuffer(Array(frame), 1100, static_cast<int>(frame.size()) - 1100);
    EXPECT_TRUE(codec.GetMsg(msg));
    codec.Reset();
    EXPECT_EQ(codec.ReceiveBuffer().Length(), 0);
    // The whole frame is 3019 bytes, 3000 of body and 19 of header, and twice that is 6038.
    EXPECT_EQ(codec.ReceiveBuffer().Capacity(), 6038);

    // The minimum is read when a codec is constructed, so the new value shows in a fresh one.
    NetDefine::ReceiveBufferMinSize = 64;
    EXPECT_EQ(MessageCodec().ReceiveBuffer().Capacity(), 64);
}

TEST_F(MessageCodecTest, BadLengthFieldIsAProtocolErrorUntilReset) {
    struct Case {
        Bytes lengthField;
        int maxFrameSize;
        bool accepted;
    };
    // The length field must be at least 15, and the field plus its own 4 bytes must not exceed
    // maxFrameSize. With a limit of 104, a field of 100 gives exactly 104 and passes, while 101
    // gives 105 and fails.
    const std::vector<Case> cases = {
        {{0, 0, 0, 14}, 16 << 20, false},             // a negative body length
        {{0, 0, 0, 0}, 16 << 20, false},              //
        {{0xFF, 0xFF, 0xFF, 0xFF}, 16 << 20, false},  // -1
        {{0x80, 0, 0, 0}, 16 << 20, false},           // INT_MIN
        {{0x7F, 0xFF, 0xFF, 0xFF}, 16 << 20, false},  // 2 GiB
        {{0x01, 0, 0, 0}, 16 << 20, false},           // 16 MiB + 4 bytes: one beyond the limit
        {{0x00, 0xFF, 0xFF, 0xFC}, 16 << 20, true},   // exactly 16 MiB
        {{0, 0, 0, 15}, 16 << 20, true},
        {{0, 0, 0, 100}, 104, true},
        {{0, 0, 0, 101}, 104, false},  // the limit is settable
    };
    for (const Case& c : cases) {
        NetDefine::MaxFrameSize = c.maxFrameSize;
        MessageCodec codec;
        std::shared_ptr<NetMessage> msg;
        Bytes header = c.lengthField;
        // The zero padding completes a 19-byte header, though the verdict must already come after
        // the first 4 bytes.
        header.resize(19, 0);
        // Three bytes of the length field are not yet a length.
        codec.AddReceiveBuffer(Array(header), 0, 3);
        EXPECT_FALSE(codec.GetMsg(msg));
        codec.AddReceiveBuffer(Array(header), 3, 1);
        if (c.accepted) {
            // Accepted means just that the length is plausible: the rest of the frame has not
            // arrived, so there is no message yet.
            EXPECT_NO_THROW(codec.GetMsg(msg)) << int{c.lengthField[0]};
            continue;
        }
        EXPECT_THROW(codec.GetMsg(msg), ProtocolError) << int{c.lengthField[3]};
        // These 15 bytes still fit and are stored, which is why the length below is 19, but the
        // error persists.
        codec.AddReceiveBuffer(Array(header), 4, 15);
        EXPECT_THROW(codec.GetMsg(msg), ProtocolError);
        // More bytes for a broken stream do not grow the accumulator.
        EXPECT_THROW(codec.AddReceiveBuffer(Array(Bytes(2000, 0)), 0, 2000), ProtocolError);
        EXPECT_EQ(codec.ReceiveBuffer().Capacity(), 1024);
        EXPECT_EQ(codec.ReceiveBuffer().Length(), 19);
        codec.Reset();
        // After Reset the same codec reads a new stream from its first byte, with nothing left of
        // the bad header.
        codec.AddReceiveBuffer(Array(Frame(Message(1, 1, 1, {}))), 0, 19);
        EXPECT_TRUE(codec.GetMsg(msg));
    }
}

TEST_F(MessageCodecTest, MessageDecodeFromABuffer) {
    const Bytes frame = Frame(Message(0x1234, 2, 7, {1, 2}));
    NetMessage m;
    NetBufferReader whole(Array(frame));
    ASSERT_TRUE(m.Decode(whole));
    EXPECT_EQ(*m.content, (Bytes{1, 2}));
    EXPECT_EQ(whole.BytesAvailable(), 0);

    // The body is not complete: false, the header stays consumed.
    NetBufferReader cut(Array(Bytes(frame.begin(), frame.end() - 1)));
    EXPECT_FALSE(NetMessage().Decode(cut));
    EXPECT_EQ(cut.Position(), 19);
    // With 18 bytes nothing is consumed, unlike the missing body above.
    NetBufferReader shortHeader(Array(Bytes(frame.begin(), frame.begin() + 18)));
    EXPECT_FALSE(NetMessage().Decode(shortHeader));
    EXPECT_EQ(shortHeader.Position(), 0);

    Bytes bad = frame;
    // The length becomes 3, less than the 15 header bytes that must follow it.
    bad[3] = 3;
    NetBufferReader broken(Array(bad));
    EXPECT_THROW(NetMessage().Decode(broken), ProtocolError);
}

TEST_F(MessageCodecTest, SharedArrayEncodeAndDecode) {
    const NetMessage m = Message(0x1234, 2, 7, {1, 2});
    ByteArray temp;
    EXPECT_EQ(m.Encode(temp), 21);
    // The pointers are equal, so temp is the shared writer's own array and not a copy. It is
    // larger than the frame, and the returned 21 tells how much of it is valid.
    EXPECT_EQ(temp, NetMessage::DefaultWriter.GetBytes());
    EXPECT_EQ(temp->size(), 4096u);
    EXPECT_EQ(Bytes(temp->begin(), temp->begin() + 21), Frame(m));

    NetMessage back;
    EXPECT_TRUE(back.Decode(temp, 21));
    EXPECT_EQ(back.head.seq, 2u);
    EXPECT_EQ(*back.content, (Bytes{1, 2}));
    // The second argument limits what may be read: the array holds the 21st byte, yet a size of 20
    // makes the frame incomplete.
    EXPECT_FALSE(NetMessage().Decode(temp, 20));

    // A frame above the 4096 bytes of the shared writer.
    const NetMessage big = Message(1, 1, 1, Bytes(4096 - 18, 0));
    try {
        big.Encode(temp);
        ADD_FAILURE() << "a 4097-byte frame was encoded";
    } catch (const engine::Error& e) {
        EXPECT_STREQ(e.what(), "NetBuffer out of capacity.");
    }
    // One body byte less fills the array exactly, and the shared writer still works after the
    // failed attempt.
    EXPECT_EQ(Message(1, 1, 1, Bytes(4096 - 19, 0)).Encode(temp), 4096);
}

}  // namespace
