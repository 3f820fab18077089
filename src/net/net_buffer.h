#pragma once
// NetBuffer: a byte array with a length and a read position, with readers and writers for the
// value types of the game-server protocol, all big-endian on every host. It never grows on its
// own: every write checks the storage size and fails when it does not fit; only AdjustCapacity
// replaces the storage. NetBufferReader and NetBufferWriter are views that differ only in their
// constructors.
//
// Storage arrays are shared by reference (ByteArray): a constructor or Attach adopts the array
// given, GetBytes hands out the storage itself. An array's size never changes once made.
//
// Reads check only the storage bounds, never the length: a read beyond the storage raises
// std::out_of_range, a read beyond the length but inside the storage returns whatever lies there.
// Callers check BytesAvailable first. A buffer is not locked: one thread at a time.

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace XNet {

using ByteArray = std::shared_ptr<std::vector<std::uint8_t>>;

// A new zeroed array of `size` bytes; a negative size raises std::out_of_range.
ByteArray NewByteArray(int size);
// A new array holding a copy of `bytes`.
ByteArray NewByteArray(std::string_view bytes);

class NetBuffer {
public:
    // New zeroed storage of `capacity` bytes.
    explicit NetBuffer(int capacity);
    // Adopts `buff` (capacity = its size, 0 without one); position and length 0.
    explicit NetBuffer(ByteArray buff = nullptr);

    NetBuffer(const NetBuffer&) = delete;
    NetBuffer& operator=(const NetBuffer&) = delete;
    NetBuffer(NetBuffer&&) = default;
    NetBuffer& operator=(NetBuffer&&) = default;

    int Capacity() const { return m_capacity; }
    int Position() const { return m_pos; }
    void SetPosition(int value) { m_pos = value; }  // unchecked
    int Length() const { return m_len; }
    int BytesAvailable() const { return m_len - m_pos; }

    // Adopts `buff`; position 0, length = min(len, its size). Null raises ArgumentError.
    void Attach(ByteArray buff, int len);
    void Clear();
    // New zeroed storage of `newCapacity` bytes holding the valid bytes (cut to the new size).
    void AdjustCapacity(int newCapacity);
    // The storage itself (its size is the capacity, not the length).
    const ByteArray& GetBytes() const { return m_buff; }
    void SetPositionToLength() { m_pos = m_len; }
    // Moves the bytes from `pos` (the position when -1; clamped into [0, length]) to the front.
    void Arrangement(int pos = -1);
    // Appends `count` bytes of `src` from `srcOffset` (all the rest when count < 1); returns the
    // new length.
    int AddBytes(const ByteArray& src, int srcOffset = 0, int count = 0);
    // Appends the first src.Length bytes of src's storage; returns the new length.
    int AddBuffer(const NetBuffer& src);
    // Declares `len` bytes as written at `writePos` (the end when -1) without copying; at 0 the
    // length becomes exactly `len`.
    void AddLength(int len, int writePos = -1);
    // Moves the position by `count` (unchecked against the length); returns the new position.
    // A position beyond the int range raises std::out_of_range and leaves it as it was.
    int Skip(int count);

    // Reverses `dt` in place on a little-endian host; returns it.
    static ByteArray ReverseOrder(ByteArray dt);
    static int GetUTF8Length(std::string_view value);

    // Writers: `writePos` -1 appends at the length, anything else is an index into the storage.
    // Each returns the index just after the last byte written.
    int WriteByte(std::uint8_t value, int writePos = -1);
    int WriteShort(std::int16_t value, int writePos = -1);
    int WriteUShort(std::uint16_t value, int writePos = -1);
    int WriteInt(std::int32_t value, int writePos = -1);
    int WriteUInt(std::uint32_t value, int writePos = -1);
    void WriteLong(std::int64_t l, int writePos = -1);
    void WriteULong(std::uint64_t l, int writePos = -1);
    int WriteFloat(float value, int writePos = -1);
    int WriteDouble(double value, int writePos = -1);
    int WriteBytes(const ByteArray& src, int srcOffset, int count, int writePos = -1);
    int WriteBytes(const ByteArray& value, int writePos = -1);
    // A 32-bit byte count, then the UTF-8 bytes (a std::string already holds UTF-8).
    int WriteUTF8(std::string_view value, int writePos = -1);

    // Readers: at the position, which they advance. The fixed-size ones are defined below, so
    // that decoding a frame header inlines them.
    std::uint8_t ReadByte();
    std::uint8_t ReadUint8() { return ReadByte(); }
    std::int8_t ReadInt8() { return static_cast<std::int8_t>(ReadByte()); }
    bool ReadBool() { return ReadByte() == 1; }  // true only for a byte equal to 1
    std::int16_t ReadShort() { return ReadBigEndian<std::int16_t>(); }
    std::uint16_t ReadUShort() { return ReadBigEndian<std::uint16_t>(); }
    std::int32_t ReadInt() { return ReadBigEndian<std::int32_t>(); }
    std::uint32_t ReadUInt() { return ReadBigEndian<std::uint32_t>(); }
    std::int64_t ReadLong() { return ReadBigEndian<std::int64_t>(); }
    std::uint64_t ReadULong() { return ReadBigEndian<std::uint64_t>(); }
    float ReadFloat() { return ReadBigEndian<float>(); }
    double ReadDouble() { return ReadBigEndian<double>(); }
    void ReadBytes(const ByteArray& dst, int dstOffset, int count);
    ByteArray ReadBytes(int count);
    std::string ReadUTF();

protected:
    // The capacity rule shared by the writers and AddLength: the index where a write of
    // `writeLen` bytes at `writePos` starts, with the length updated; raises "NetBuffer out of
    // capacity." when it does not fit.
    int UpdateLenAndGetWritePos(int writePos, int writeLen);

private:
    bool Fits(int writePos, int writeLen) const;
    [[noreturn]] static void ReadOutOfBounds();
    // The index of the next `count` bytes to read, advancing the position past them.
    int TakeRead(int count);
    // The bits of a value of `Size` bytes as an unsigned integer, and their order reversed.
    template <std::size_t Size>
    using Bits = std::conditional_t<Size == 2, std::uint16_t,
                                    std::conditional_t<Size == 4, std::uint32_t, std::uint64_t>>;
    template <class U>
    static U ByteSwap(U bits);
    // Multi-byte values are loaded and turned around in a register: no scratch memory.
    template <class T>
    T ReadBigEndian();
    template <class T>
    int WriteBigEndian(T value, int writePos);

    int m_pos = 0;
    int m_len = 0;
    int m_capacity = 0;
    ByteArray m_buff;
};

inline int NetBuffer::TakeRead(int count) {
    if (m_pos < 0 || static_cast<std::int64_t>(m_pos) + count > m_capacity) {
        ReadOutOfBounds();
    }
    const int start = m_pos;
    m_pos += count;
    return start;
}

inline std::uint8_t NetBuffer::ReadByte() {
    const int start = TakeRead(1);
    return (*m_buff)[static_cast<std::size_t>(start)];
}

template <class U>
U NetBuffer::ByteSwap(U bits) {
    if constexpr (sizeof(U) == 2) {
        return __builtin_bswap16(bits);
    } else if constexpr (sizeof(U) == 4) {
        return __builtin_bswap32(bits);
    } else {
        return __builtin_bswap64(bits);
    }
}

template <class T>
T NetBuffer::ReadBigEndian() {
    Bits<sizeof(T)> bits;
    std::memcpy(&bits, m_buff->data() + TakeRead(static_cast<int>(sizeof(T))), sizeof(T));
    if constexpr (std::endian::native == std::endian::little) {
        bits = ByteSwap(bits);
    }
    return std::bit_cast<T>(bits);
}

class NetBufferReader : public NetBuffer {
public:
    // Over the whole of `buff`: its every byte is ready to read.
    explicit NetBufferReader(ByteArray buff = nullptr);

    static NetBufferReader DEFAULT;
};

class NetBufferWriter : public NetBuffer {
public:
    // Empty, with `buff` as its storage.
    explicit NetBufferWriter(ByteArray buff = nullptr);

    static NetBufferWriter DEFAULT;
};

}  // namespace XNet
