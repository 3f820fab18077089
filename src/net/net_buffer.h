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

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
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

    // Readers: at the position, which they advance.
    std::uint8_t ReadByte();
    std::uint8_t ReadUint8();
    std::int8_t ReadInt8();
    bool ReadBool();  // true only for a byte equal to 1
    std::int16_t ReadShort();
    std::uint16_t ReadUShort();
    std::int32_t ReadInt();
    std::uint32_t ReadUInt();
    std::int64_t ReadLong();
    std::uint64_t ReadULong();
    float ReadFloat();
    double ReadDouble();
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
    // The index of the next `count` bytes to read, advancing the position past them.
    int TakeRead(int count);
    template <std::size_t N>
    std::array<std::uint8_t, N>& ReadScratch(std::array<std::uint8_t, N>& scratch);
    template <class T>
    int WriteBigEndian(T value, int writePos);

    int m_pos = 0;
    int m_len = 0;
    int m_capacity = 0;
    ByteArray m_buff;
    std::array<std::uint8_t, 2> m_16b{};
    std::array<std::uint8_t, 4> m_32b{};
    std::array<std::uint8_t, 8> m_64b{};
};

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
