#include "net/net_buffer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/errors.h"

namespace {

using XNet::ByteArray;
using XNet::NetBuffer;
using XNet::NetBufferReader;
using XNet::NetBufferWriter;
using Bytes = std::vector<std::uint8_t>;

ByteArray Array(Bytes bytes) {
    return std::make_shared<Bytes>(std::move(bytes));
}

// The valid bytes of a buffer.
Bytes Valid(const NetBuffer& b) {
    return Bytes(b.GetBytes()->begin(), b.GetBytes()->begin() + b.Length());
}

// A buffer of `capacity` holding 0, 1, 2, ... up to `length`.
NetBuffer Counting(int length, int capacity) {
    NetBuffer b(capacity);
    for (int i = 0; i < length; ++i) {
        b.WriteByte(static_cast<std::uint8_t>(i));
    }
    return b;
}

TEST(NetBufferTest, WritersProduceBigEndianBytesAndReturnTheEndIndex) {
    struct Case {
        const char* what;
        std::function<int(NetBuffer&)> write;
        Bytes bytes;
    };
    const std::vector<Case> cases = {
        {"WriteByte", [](NetBuffer& b) { return b.WriteByte(0xAB); }, {0xAB}},
        {"WriteShort(-2)", [](NetBuffer& b) { return b.WriteShort(-2); }, {0xFF, 0xFE}},
        {"WriteUShort", [](NetBuffer& b) { return b.WriteUShort(0x1234); }, {0x12, 0x34}},
        {"WriteInt(1)", [](NetBuffer& b) { return b.WriteInt(1); }, {0, 0, 0, 1}},
        {"WriteInt(-1)", [](NetBuffer& b) { return b.WriteInt(-1); }, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"WriteUInt",
         [](NetBuffer& b) { return b.WriteUInt(0x89ABCDEF); },
         {0x89, 0xAB, 0xCD, 0xEF}},
        {"WriteLong",
         [](NetBuffer& b) {
             b.WriteLong(0x0102030405060708);
             return 8;
         },
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"WriteULong",
         [](NetBuffer& b) {
             b.WriteULong(0xF0E0D0C0B0A09080);
             return 8;
         },
         {0xF0, 0xE0, 0xD0, 0xC0, 0xB0, 0xA0, 0x90, 0x80}},
        {"WriteFloat(1.5)", [](NetBuffer& b) { return b.WriteFloat(1.5f); }, {0x3F, 0xC0, 0, 0}},
        {"WriteDouble(-2)",
         [](NetBuffer& b) { return b.WriteDouble(-2.0); },
         {0xC0, 0, 0, 0, 0, 0, 0, 0}},
        {"WriteUTF8(abc)",
         [](NetBuffer& b) { return b.WriteUTF8("abc"); },
         {0, 0, 0, 3, 0x61, 0x62, 0x63}},
        {"WriteUTF8(é)",
         [](NetBuffer& b) { return b.WriteUTF8("\xC3\xA9"); },
         {0, 0, 0, 2, 0xC3, 0xA9}},
        {"WriteBytes",
         [](NetBuffer& b) {
             return b.WriteBytes(Array({9, 8, 7, 6}), 1, 2);
         },
         {8, 7}},
    };
    for (const Case& c : cases) {
        NetBuffer b(8);
        EXPECT_EQ(c.write(b), static_cast<int>(c.bytes.size())) << c.what;
        EXPECT_EQ(Valid(b), c.bytes) << c.what;
        EXPECT_EQ(b.Length(), static_cast<int>(c.bytes.size())) << c.what;
    }
}

TEST(NetBufferTest, ReadersInvertTheWritersAndAdvanceThePosition) {
    NetBuffer b(64);
    b.WriteByte(200);
    b.WriteShort(-12345);
    b.WriteUShort(54321);
    b.WriteInt(std::numeric_limits<std::int32_t>::min());
    b.WriteUInt(4000000000u);
    b.WriteLong(-1234567890123456789);
    b.WriteULong(std::numeric_limits<std::uint64_t>::max());
    b.WriteFloat(-0.25f);
    b.WriteDouble(3.141592653589793);
    b.WriteUTF8("héllo");

    EXPECT_EQ(b.ReadByte(), 200);
    EXPECT_EQ(b.ReadShort(), -12345);
    EXPECT_EQ(b.ReadUShort(), 54321);
    EXPECT_EQ(b.ReadInt(), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(b.ReadUInt(), 4000000000u);
    EXPECT_EQ(b.ReadLong(), -1234567890123456789);
    EXPECT_EQ(b.ReadULong(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(b.ReadFloat(), -0.25f);
    EXPECT_EQ(b.ReadDouble(), 3.141592653589793);
    EXPECT_EQ(b.ReadUTF(), "héllo");
    EXPECT_EQ(b.Position(), b.Length());
    EXPECT_EQ(b.BytesAvailable(), 0);
}

TEST(NetBufferTest, SingleByteReaders) {
    struct Case {
        std::uint8_t byte;
        int int8;
        bool boolean;
    };
    for (const Case& c : {Case{0xFF, -1, false}, Case{0x80, -128, false}, Case{0x7F, 127, false},
                          Case{0x01, 1, true}, Case{0x02, 2, false}, Case{0x00, 0, false}}) {
        NetBufferReader b(Array({c.byte, c.byte, c.byte}));
        EXPECT_EQ(b.ReadInt8(), c.int8) << int{c.byte};
        EXPECT_EQ(b.ReadBool(), c.boolean) << int{c.byte};
        EXPECT_EQ(b.ReadUint8(), c.byte);
    }
}

TEST(NetBufferTest, ReadUTFLeavesThePositionAfterTheText) {
    NetBufferReader b(Array({0, 0, 0, 3, 0x61, 0x62, 0x63}));
    EXPECT_EQ(b.ReadUTF(), "abc");
    EXPECT_EQ(b.Position(), 7);
}

TEST(NetBufferTest, WriteAtAnIndexOverwritesAndKeepsTheLength) {
    NetBuffer b = Counting(10, 16);
    EXPECT_EQ(b.WriteInt(7, 0), 4);
    EXPECT_EQ(b.Length(), 10);
    EXPECT_EQ(Valid(b), (Bytes{0, 0, 0, 7, 4, 5, 6, 7, 8, 9}));
    // Reaching beyond the length extends it.
    EXPECT_EQ(b.WriteInt(-1, 8), 12);
    EXPECT_EQ(b.Length(), 12);
    // WriteUTF8 at an index: the count there and the bytes right after it.
    EXPECT_EQ(b.WriteUTF8("z", 2), 7);
    EXPECT_EQ(Valid(b), (Bytes{0, 0, 0, 0, 0, 1, 'z', 7, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(NetBufferTest, WritesThatDoNotFitFailAndChangeNothing) {
    struct Case {
        const char* what;
        std::function<void(NetBuffer&)> write;
    };
    const std::vector<Case> cases = {
        {"append int", [](NetBuffer& b) { b.WriteInt(1); }},
        {"append long", [](NetBuffer& b) { b.WriteLong(1); }},
        {"int at 5", [](NetBuffer& b) { b.WriteInt(1, 5); }},
        {"utf8 whose count fits", [](NetBuffer& b) { b.WriteUTF8("x"); }},
        {"bytes",
         [](NetBuffer& b) {
             b.WriteBytes(Array({1, 2, 3}));
         }},
        {"AddLength", [](NetBuffer& b) { b.AddLength(3); }},
    };
    for (const Case& c : cases) {
        NetBuffer b = Counting(6, 8);
        const Bytes before(b.GetBytes()->begin(), b.GetBytes()->end());
        try {
            c.write(b);
            ADD_FAILURE() << c.what << " did not fail";
        } catch (const engine::Error& e) {
            EXPECT_STREQ(e.what(), "NetBuffer out of capacity.") << c.what;
        }
        EXPECT_EQ(b.Length(), 6) << c.what;
        EXPECT_EQ(Bytes(b.GetBytes()->begin(), b.GetBytes()->end()), before) << c.what;
    }
}

TEST(NetBufferTest, AddBytes) {
    NetBuffer full = Counting(6, 8);
    try {
        full.AddBytes(Array({1, 2, 3, 4}));
        ADD_FAILURE() << "AddBytes did not fail";
    } catch (const engine::Error& e) {
        EXPECT_STREQ(e.what(), "NetBuffer(6+4) Out of Capacity(8).");
    }
    EXPECT_EQ(full.Length(), 6);

    NetBuffer b(16);
    EXPECT_EQ(b.AddBytes(Array({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), 4), 6);
    EXPECT_EQ(Valid(b), (Bytes{4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(b.AddBytes(Array({1, 2, 3}), 1, 1), 7);
    EXPECT_EQ(b.GetBytes()->at(6), 2);

    NetBuffer other = Counting(3, 8);
    EXPECT_EQ(b.AddBuffer(other), 10);
    EXPECT_EQ(b.GetBytes()->at(9), 2);
    // An empty source adds nothing (not its whole storage).
    EXPECT_EQ(b.AddBuffer(NetBuffer(4)), 10);
}

TEST(NetBufferTest, Arrangement) {
    NetBuffer b = Counting(10, 10);
    b.SetPosition(3);
    b.Arrangement();
    EXPECT_EQ(b.Position(), 0);
    EXPECT_EQ(b.Length(), 7);
    EXPECT_EQ(Valid(b), (Bytes{3, 4, 5, 6, 7, 8, 9}));

    struct Case {
        int pos;
        int length;
    };
    for (const Case& c : {Case{20, 0}, Case{10, 0}, Case{0, 10}, Case{-5, 10}, Case{4, 6}}) {
        NetBuffer d = Counting(10, 10);
        d.SetPosition(2);
        d.Arrangement(c.pos);
        EXPECT_EQ(d.Length(), c.length) << c.pos;
        EXPECT_EQ(d.Position(), 0) << c.pos;
    }
}

TEST(NetBufferTest, AdjustCapacity) {
    NetBuffer shrink = Counting(10, 10);
    shrink.SetPosition(6);
    shrink.AdjustCapacity(4);
    EXPECT_EQ(shrink.Capacity(), 4);
    EXPECT_EQ(shrink.Length(), 4);
    EXPECT_EQ(shrink.Position(), 4);
    EXPECT_EQ(Valid(shrink), (Bytes{0, 1, 2, 3}));

    NetBuffer grow = Counting(3, 4);
    const ByteArray old = grow.GetBytes();
    grow.SetPosition(2);
    grow.AdjustCapacity(32);
    EXPECT_NE(grow.GetBytes(), old);
    EXPECT_EQ(grow.Capacity(), 32);
    EXPECT_EQ(grow.Length(), 3);
    EXPECT_EQ(grow.Position(), 2);
    EXPECT_EQ(grow.GetBytes()->size(), 32u);
}

TEST(NetBufferTest, ViewsAndAttach) {
    const ByteArray five = Array({1, 2, 3, 4, 5});
    NetBufferReader reader(five);
    EXPECT_EQ(reader.Length(), 5);
    EXPECT_EQ(reader.Position(), 0);
    EXPECT_EQ(reader.GetBytes(), five);  // adopted, not copied
    NetBufferWriter writer(five);
    EXPECT_EQ(writer.Length(), 0);
    EXPECT_EQ(writer.Capacity(), 5);
    EXPECT_EQ(NetBufferReader().Capacity(), 0);
    EXPECT_EQ(NetBufferReader::DEFAULT.Capacity(), 0);
    EXPECT_EQ(NetBufferWriter::DEFAULT.Capacity(), 0);

    NetBuffer b(2);
    try {
        b.Attach(nullptr, 0);
        ADD_FAILURE() << "Attach(null) did not fail";
    } catch (const engine::Error& e) {
        EXPECT_STREQ(e.what(), "NetBuffer Attach A Null Buffer!");
    }
    b.SetPosition(1);
    b.Attach(five, 9);
    EXPECT_EQ(b.Length(), 5);
    EXPECT_EQ(b.Capacity(), 5);
    EXPECT_EQ(b.Position(), 0);
    b.Attach(five, 2);
    EXPECT_EQ(b.Length(), 2);
}

TEST(NetBufferTest, AddLengthSkipAndPosition) {
    NetBuffer b = Counting(10, 12);
    b.AddLength(3, 0);
    EXPECT_EQ(b.Length(), 3);
    b.AddLength(2);
    EXPECT_EQ(b.Length(), 5);
    b.AddLength(2, 9);
    EXPECT_EQ(b.Length(), 11);
    EXPECT_EQ(b.Skip(4), 4);
    EXPECT_EQ(b.Skip(-10), -6);  // unchecked
    b.SetPosition(100);
    EXPECT_EQ(b.BytesAvailable(), -89);
    b.SetPositionToLength();
    EXPECT_EQ(b.Position(), 11);
    b.Clear();
    EXPECT_EQ(b.Length(), 0);
    EXPECT_EQ(b.Capacity(), 12);
}

TEST(NetBufferTest, SkipRefusesAPositionBeyondTheIntRange) {
    constexpr int max = std::numeric_limits<int>::max();
    constexpr int min = std::numeric_limits<int>::min();
    struct Case {
        int start;
        int count;
    };
    for (const Case& c : {Case{1, max}, Case{max, 1}, Case{-1, min}, Case{min, -1}}) {
        NetBuffer b(4);
        b.SetPosition(c.start);
        EXPECT_THROW(b.Skip(c.count), std::out_of_range) << c.start << " + " << c.count;
        EXPECT_EQ(b.Position(), c.start) << "the position stays";
    }
    NetBuffer b(4);
    b.SetPosition(max - 1);
    EXPECT_EQ(b.Skip(1), max);
    EXPECT_EQ(b.Skip(min), -1);
}

TEST(NetBufferTest, ReadsCheckTheStorageNotTheLength) {
    NetBuffer b(6);
    b.WriteShort(0x0102);
    // Beyond the length but inside the storage: the zeroed bytes.
    EXPECT_EQ(b.ReadInt(), 0x01020000);
    EXPECT_THROW(b.ReadInt(), std::out_of_range);
    EXPECT_EQ(b.Position(), 4);
    b.SetPosition(-1);
    EXPECT_THROW(b.ReadByte(), std::out_of_range);
    EXPECT_THROW(NetBuffer().ReadByte(), std::out_of_range);
    // A text count larger than the storage fails before anything is allocated.
    NetBufferReader huge(Array({0x7F, 0xFF, 0xFF, 0xFF}));
    EXPECT_THROW(huge.ReadUTF(), std::out_of_range);
}

TEST(NetBufferTest, BadArgumentsRaiseRangeErrorsAndChangeNothing) {
    NetBuffer b = Counting(4, 8);
    EXPECT_THROW(b.WriteBytes(Array({1, 2}), 1, 2), std::out_of_range);
    EXPECT_THROW(b.WriteBytes(Array({1, 2}), 0, -1), std::out_of_range);
    EXPECT_THROW(b.WriteInt(1, -2), std::out_of_range);
    EXPECT_THROW(b.AddLength(-3), std::out_of_range);
    EXPECT_THROW(b.AddBytes(Array({1, 2}), 3), std::out_of_range);
    EXPECT_THROW(b.ReadBytes(Array({0}), 0, 2), std::out_of_range);
    EXPECT_THROW(b.Attach(Array({1}), -1), std::out_of_range);
    EXPECT_THROW(NetBuffer(-1), std::out_of_range);
    EXPECT_EQ(b.Length(), 4);
    EXPECT_EQ(b.Position(), 0);
}

TEST(NetBufferTest, ReadBytes) {
    NetBufferReader b(Array({1, 2, 3, 4, 5}));
    const ByteArray dst = Array({0, 0, 0, 0});
    b.ReadBytes(dst, 1, 2);
    EXPECT_EQ(*dst, (Bytes{0, 1, 2, 0}));
    EXPECT_EQ(*b.ReadBytes(3), (Bytes{3, 4, 5}));
    EXPECT_EQ(b.ReadBytes(0)->size(), 0u);
}

TEST(NetBufferTest, StaticHelpers) {
    const ByteArray dt = Array({1, 2, 3});
    EXPECT_EQ(NetBuffer::ReverseOrder(dt), dt);
    if constexpr (std::endian::native == std::endian::little) {
        EXPECT_EQ(*dt, (Bytes{3, 2, 1}));
    }
    EXPECT_EQ(NetBuffer::ReverseOrder(nullptr), nullptr);
    EXPECT_EQ(NetBuffer::GetUTF8Length("abc"), 3);
    EXPECT_EQ(NetBuffer::GetUTF8Length("\xE4\xB8\xAD"), 3);
    EXPECT_EQ(NetBuffer::GetUTF8Length(""), 0);
}

}  // namespace
