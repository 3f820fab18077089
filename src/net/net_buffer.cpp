/*
 * Reads and writes big-endian values in a shared byte array, tracking a read position and a length
 * separately. Writers get their start index from UpdateLenAndGetWritePos, which checks the
 * capacity and updates the length before a byte is stored. Readers get theirs from TakeRead, which
 * checks the capacity and advances the position. Attach, Arrangement and AdjustCapacity change
 * which bytes the two indexes refer to, so an index kept from before such a call may no longer
 * fit.
 */
#include "net/net_buffer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <string>

#include "engine/errors.h"

namespace XNet {

namespace {

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

[[noreturn]] void OutOfBounds() {
    throw std::out_of_range("Index was outside the bounds of the array.");
}

[[noreturn]] void Negative(const char* what) {
    throw std::out_of_range(std::string(what) + " must not be negative.");
}

// Checks that [offset, offset + count) lies inside `array` (a null array holds nothing).
void CheckRange(const ByteArray& array, int offset, int count) {
    // Signs are tested first, because the casts below would turn a negative number into a huge
    // one.
    if (offset < 0) {
        Negative("offset");
    }
    if (count < 0) {
        Negative("count");
    }
    const std::size_t size = array ? array->size() : 0;
    // Added as std::size_t, so two large ints cannot overflow. An empty range at the very end is
    // accepted: offset 8 with count 0 in an array of 8.
    if (static_cast<std::size_t>(offset) + static_cast<std::size_t>(count) > size) {
        OutOfBounds();
    }
}

}  // namespace

ByteArray NewByteArray(int size) {
    if (size < 0) {
        Negative("size");
    }
    return std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(size));
}

ByteArray NewByteArray(std::string_view bytes) {
    return std::make_shared<std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
}

NetBuffer::NetBuffer(int capacity) : m_capacity(capacity), m_buff(NewByteArray(capacity)) {}

// The size is read before `buff` is moved away only because m_capacity is declared before m_buff;
// members are initialized in declaration order, so keep that order in the class.
NetBuffer::NetBuffer(ByteArray buff)
    : m_capacity(buff ? static_cast<int>(buff->size()) : 0), m_buff(std::move(buff)) {}

void NetBuffer::Attach(ByteArray buff, int len) {
    if (!buff) {
        throw engine::ArgumentError("NetBuffer Attach A Null Buffer!");
    }
    if (len < 0) {
        Negative("len");
    }
    // Read before the move below leaves `buff` null.
    m_capacity = static_cast<int>(buff->size());
    m_buff = std::move(buff);
    m_pos = 0;
    m_len = std::min(len, m_capacity);
}

void NetBuffer::Clear() {
    // Only the indexes are reset; the old bytes stay in the storage until overwritten.
    m_pos = 0;
    m_len = 0;
}

void NetBuffer::AdjustCapacity(int newCapacity) {
    // Allocated first, so a negative size throws before the buffer changes. Other holders of the
    // old array keep it, and no longer share bytes with this buffer.
    ByteArray storage = NewByteArray(newCapacity);
    const int kept = std::min(m_len, newCapacity);
    if (kept > 0) {
        std::memcpy(storage->data(), m_buff->data(), static_cast<std::size_t>(kept));
    }
    m_buff = std::move(storage);
    m_capacity = newCapacity;
    // Shrinking to 6 with length 10 and position 8 leaves both at 6. When the length still fits,
    // the position is not touched.
    if (newCapacity < m_len) {
        m_len = newCapacity;
        if (m_pos > newCapacity) {
            m_pos = newCapacity;
        }
    }
}

void NetBuffer::Arrangement(int pos) {
    // With length 10 and position 4, bytes 4 to 9 move to 0 to 5, and the length becomes 6. A
    // start equal to the length moves nothing and empties the buffer.
    const int start = std::clamp(pos == -1 ? m_pos : pos, 0, m_len);
    if (start > 0 && start < m_len) {
        // The two ranges may overlap, which memmove allows and memcpy does not.
        std::memmove(m_buff->data(), m_buff->data() + start,
                     static_cast<std::size_t>(m_len - start));
    }
    m_pos = 0;
    m_len -= start;
}

int NetBuffer::AddBytes(const ByteArray& src, int srcOffset, int count) {
    if (!src) {
        throw engine::ArgumentError("Value cannot be null. (Parameter 'src')");
    }
    if (count < 1) {
        // An array of 10 with offset 4 gives 6. An offset past the end gives a negative count,
        // which CheckRange rejects.
        count = static_cast<int>(src->size()) - srcOffset;
    }
    CheckRange(src, srcOffset, count);
    // Summed in 64 bits so that a large count cannot wrap around and pass.
    if (static_cast<std::int64_t>(m_len) + count > m_capacity) {
        throw engine::InvalidOperationError("NetBuffer(" + std::to_string(m_len) + "+" +
                                            std::to_string(count) + ") Out of Capacity(" +
                                            std::to_string(m_capacity) + ").");
    }
    if (count > 0) {
        std::memcpy(m_buff->data() + m_len, src->data() + srcOffset,
                    static_cast<std::size_t>(count));
    }
    m_len += count;
    return m_len;
}

int NetBuffer::AddBuffer(const NetBuffer& src) {
    // An empty source appends nothing (a count of 0 would mean "all of the storage").
    if (src.m_len <= 0) {
        return m_len;
    }
    // Starts at index 0, not at the position of `src`, so bytes already read from it are appended
    // too.
    return AddBytes(src.m_buff, 0, src.m_len);
}

void NetBuffer::AddLength(int len, int writePos) {
    // Called for its checks as well as the update. It can only raise the length, hence the
    // assignment below: AddLength(6, 0) on a length of 10 would otherwise leave 10.
    UpdateLenAndGetWritePos(writePos, len);
    if (writePos == 0) {
        m_len = len;
    }
}

int NetBuffer::Skip(int count) {
    int pos = 0;
    // The sum goes to a local, so m_pos is unchanged on overflow. A negative result is accepted
    // here and refused by TakeRead at the next read.
    if (__builtin_add_overflow(m_pos, count, &pos)) {
        throw std::out_of_range("NetBuffer position " + std::to_string(m_pos) + " moved by " +
                                std::to_string(count) + " leaves the int range.");
    }
    m_pos = pos;
    return m_pos;
}

ByteArray NetBuffer::ReverseOrder(ByteArray dt) {
    if (kLittleEndian && dt && dt->size() >= 2) {
        // Reverses the shared array itself, so every holder of it sees the new order.
        std::reverse(dt->begin(), dt->end());
    }
    return dt;
}

int NetBuffer::GetUTF8Length(std::string_view value) {
    // Counts bytes, not characters: a letter stored as two UTF-8 bytes counts as 2.
    return static_cast<int>(value.size());
}

bool NetBuffer::Fits(int writePos, int writeLen) const {
    // Held in 64 bits so that adding `writeLen` cannot overflow.
    const std::int64_t start = writePos == -1 ? m_len : writePos;
    return start + writeLen <= m_capacity;
}

int NetBuffer::UpdateLenAndGetWritePos(int writePos, int writeLen) {
    if (writeLen < 0) {
        Negative("count");
    }
    if (writePos < -1) {
        OutOfBounds();
    }
    // All checks come before the length changes, so a refused write alters nothing. A buffer built
    // without storage has capacity 0, so writing even one byte stops here, before m_buff is used.
    if (!Fits(writePos, writeLen)) {
        throw engine::InvalidOperationError("NetBuffer out of capacity.");
    }
    if (writePos == -1) {
        const int start = m_len;
        m_len += writeLen;
        return start;
    }
    // Overwriting 4 bytes at 2 in a length of 10 keeps 10, while writing them at 10 in a length of
    // 4 makes it 14; the gap from 4 to 9 keeps whatever the storage held.
    m_len = std::max(m_len, writePos + writeLen);
    return writePos;
}

template <class T>
int NetBuffer::WriteBigEndian(T value, int writePos) {
    // Takes the value as raw bits, so floating-point types can be byte-swapped as integers. 1.0f
    // has the bits 0x3F800000 and is stored as 3F 80 00 00.
    auto bits = std::bit_cast<Bits<sizeof(T)>>(value);
    if constexpr (kLittleEndian) {
        bits = ByteSwap(bits);
    }
    const int start = UpdateLenAndGetWritePos(writePos, static_cast<int>(sizeof(T)));
    std::memcpy(m_buff->data() + start, &bits, sizeof(T));
    return start + static_cast<int>(sizeof(T));
}

int NetBuffer::WriteByte(std::uint8_t value, int writePos) {
    const int start = UpdateLenAndGetWritePos(writePos, 1);
    (*m_buff)[static_cast<std::size_t>(start)] = value;
    return start + 1;
}

int NetBuffer::WriteShort(std::int16_t value, int writePos) {
    // The cast keeps the bit pattern: -2 becomes 0xFFFE and is stored as FF FE.
    return WriteUShort(static_cast<std::uint16_t>(value), writePos);
}

int NetBuffer::WriteUShort(std::uint16_t value, int writePos) {
    const int start = UpdateLenAndGetWritePos(writePos, 2);
    std::uint8_t* out = m_buff->data() + start;
    // Shifts give the same order on any host, so no swap is needed: 0x1234 is stored as 12 34.
    out[0] = static_cast<std::uint8_t>(value >> 8);
    out[1] = static_cast<std::uint8_t>(value);
    return start + 2;
}

int NetBuffer::WriteInt(std::int32_t value, int writePos) {
    return WriteUInt(static_cast<std::uint32_t>(value), writePos);
}

int NetBuffer::WriteUInt(std::uint32_t value, int writePos) {
    const int start = UpdateLenAndGetWritePos(writePos, 4);
    std::uint8_t* out = m_buff->data() + start;
    // Highest byte first: 0x01020304 is stored as 01 02 03 04.
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
    return start + 4;
}

void NetBuffer::WriteLong(std::int64_t l, int writePos) {
    // The end index is not passed on; after an append it equals Length.
    WriteBigEndian(l, writePos);
}

void NetBuffer::WriteULong(std::uint64_t l, int writePos) {
    WriteBigEndian(l, writePos);
}

int NetBuffer::WriteFloat(float value, int writePos) {
    return WriteBigEndian(value, writePos);
}

int NetBuffer::WriteDouble(double value, int writePos) {
    return WriteBigEndian(value, writePos);
}

int NetBuffer::WriteBytes(const ByteArray& src, int srcOffset, int count, int writePos) {
    // A null source is allowed for an empty write (a message without a body).
    if (!src && count != 0) {
        throw engine::ArgumentError("Value cannot be null. (Parameter 'src')");
    }
    // A null source counts as size 0, so its offset must be 0 too. Unlike in AddBytes, a count of
    // 0 means no bytes, not the rest.
    CheckRange(src, srcOffset, count);
    const int start = UpdateLenAndGetWritePos(writePos, count);
    if (count > 0) {
        std::memcpy(m_buff->data() + start, src->data() + srcOffset,
                    static_cast<std::size_t>(count));
    }
    return start + count;
}

int NetBuffer::WriteBytes(const ByteArray& value, int writePos) {
    return WriteBytes(value, 0, value ? static_cast<int>(value->size()) : 0, writePos);
}

int NetBuffer::WriteUTF8(std::string_view value, int writePos) {
    const int n = GetUTF8Length(value);
    // Checked as a whole so that a failed write leaves the buffer unchanged.
    if (writePos < -1) {
        OutOfBounds();
    }
    // Covers the 4-byte count and the text together. Appending "abc" at length 10 needs 7 bytes:
    // the count goes to 10 to 13, the text to 14 to 16, and 17 is returned.
    if (!Fits(writePos, 4 + n)) {
        throw engine::InvalidOperationError("NetBuffer out of capacity.");
    }
    const int start = WriteInt(n, writePos);
    // `start` is the index after the count. For an append the length already stands there, so -1
    // leads to the same place.
    const int bytesAt = UpdateLenAndGetWritePos(writePos == -1 ? -1 : start, n);
    if (n > 0) {
        std::memcpy(m_buff->data() + bytesAt, value.data(), static_cast<std::size_t>(n));
    }
    return bytesAt + n;
}

void NetBuffer::ReadOutOfBounds() {
    // Lets the inline TakeRead in the header reach OutOfBounds, which is local to this source
    // file.
    OutOfBounds();
}

void NetBuffer::ReadBytes(const ByteArray& dst, int dstOffset, int count) {
    if (!dst) {
        throw engine::ArgumentError("Value cannot be null. (Parameter 'dst')");
    }
    // Done before TakeRead, so a bad destination range leaves the position alone. It also refuses
    // a negative count, which TakeRead does not test for.
    CheckRange(dst, dstOffset, count);
    const int start = TakeRead(count);
    if (count > 0) {
        std::memcpy(dst->data() + dstOffset, m_buff->data() + start,
                    static_cast<std::size_t>(count));
    }
}

ByteArray NetBuffer::ReadBytes(int count) {
    // TakeRead would accept a negative count and move the position backwards.
    if (count < 0) {
        Negative("count");
    }
    const int start = TakeRead(count);
    // Without storage only a count of 0 gets this far, and two null pointers make an empty array.
    const auto* from = m_buff ? m_buff->data() + start : nullptr;
    return std::make_shared<std::vector<std::uint8_t>>(from, from + count);
}

std::string NetBuffer::ReadUTF() {
    // The position is already past the 4-byte count when `n` is checked, so it stays there if the
    // count is negative or too large for the storage.
    const int n = ReadInt();
    if (n < 0) {
        Negative("count");
    }
    const int start = TakeRead(n);
    return n == 0 ? std::string()
                  : std::string(reinterpret_cast<const char*>(m_buff->data()) + start,
                                static_cast<std::size_t>(n));
}

NetBufferReader::NetBufferReader(ByteArray buff) : NetBuffer(std::move(buff)) {
    // Marks the whole array as written: for 8 bytes the length becomes 8 with the position at 0.
    // Without this BytesAvailable would be 0.
    AddLength(Capacity(), 0);
}

// The length stays 0, so the first append goes to index 0 over whatever the array holds.
NetBufferWriter::NetBufferWriter(ByteArray buff) : NetBuffer(std::move(buff)) {}

// Both shared instances start without storage, so reading or writing a byte through them throws
// until Attach gives them an array.
NetBufferReader NetBufferReader::DEFAULT;
NetBufferWriter NetBufferWriter::DEFAULT;

}  // namespace XNet
