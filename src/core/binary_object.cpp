#include "core/binary_object.h"

#include <bit>
#include <cstring>

namespace {

constexpr std::uint8_t MARK[4] = {'K', 'B', 'O', 0x01};
constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Sextet(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

}  // namespace

std::string BinaryObject::ToBase64(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) |
                                    (left > 1 ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                                    (left > 2 ? std::uint32_t{bytes[i + 2]} : 0);
        text += ALPHABET[(group >> 18) & 63];
        text += ALPHABET[(group >> 12) & 63];
        text += left > 1 ? ALPHABET[(group >> 6) & 63] : '=';
        text += left > 2 ? ALPHABET[group & 63] : '=';
    }
    return text;
}

std::vector<std::uint8_t> BinaryObject::FromBase64(std::string_view text) {
    if (text.size() % 4 != 0) {
        throw engine::FormatError("stored object is not Base64 text");
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        const int padding = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
        std::uint32_t group = 0;
        for (int k = 0; k < 4; ++k) {
            const int value = k >= 4 - padding ? 0 : Sextet(text[i + k]);
            if (value < 0) {
                throw engine::FormatError("stored object is not Base64 text");
            }
            group = (group << 6) | static_cast<std::uint32_t>(value);
        }
        bytes.push_back(static_cast<std::uint8_t>(group >> 16));
        if (padding < 2) {
            bytes.push_back(static_cast<std::uint8_t>(group >> 8));
        }
        if (padding < 1) {
            bytes.push_back(static_cast<std::uint8_t>(group));
        }
    }
    return bytes;
}

BinaryObjectWriter::BinaryObjectWriter() : m_bytes(std::begin(MARK), std::end(MARK)) {}

void BinaryObjectWriter::Put(BinaryObject::Tag tag) {
    m_bytes.push_back(static_cast<std::uint8_t>(tag));
}

void BinaryObjectWriter::PutRaw(std::uint64_t bits, int size) {
    for (int i = 0; i < size; ++i) {
        m_bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
}

void BinaryObjectWriter::PutCount(std::size_t count) {
    if (count > std::numeric_limits<std::uint32_t>::max()) {
        throw engine::ArgumentError("too many elements for a stored object");
    }
    PutRaw(count, 4);
}

void BinaryObjectWriter::WriteNull() {
    Put(BinaryObject::Tag::Null);
}

void BinaryObjectWriter::WriteBoolean(bool value) {
    Put(BinaryObject::Tag::Boolean);
    m_bytes.push_back(value ? 1 : 0);
}

void BinaryObjectWriter::WriteInteger(std::int64_t value) {
    Put(BinaryObject::Tag::Integer);
    PutRaw(static_cast<std::uint64_t>(value), 8);
}

void BinaryObjectWriter::WriteNumber(double value) {
    Put(BinaryObject::Tag::Number);
    PutRaw(std::bit_cast<std::uint64_t>(value), 8);
}

void BinaryObjectWriter::WriteText(std::string_view value) {
    Put(BinaryObject::Tag::Text);
    WriteKey(value);
}

void BinaryObjectWriter::BeginList(std::size_t count) {
    Put(BinaryObject::Tag::List);
    PutCount(count);
}

void BinaryObjectWriter::BeginMap(std::size_t count) {
    Put(BinaryObject::Tag::Map);
    PutCount(count);
}

void BinaryObjectWriter::WriteKey(std::string_view key) {
    PutCount(key.size());
    m_bytes.insert(m_bytes.end(), key.begin(), key.end());
}

BinaryObjectReader::BinaryObjectReader(std::vector<std::uint8_t> bytes)
    : m_bytes(std::move(bytes)) {
    if (m_bytes.size() < sizeof(MARK) || std::memcmp(m_bytes.data(), MARK, sizeof(MARK)) != 0) {
        throw engine::FormatError("stored object has no object format mark");
    }
    m_position = sizeof(MARK);
}

BinaryObject::Tag BinaryObjectReader::Peek() const {
    if (m_position >= m_bytes.size()) {
        throw engine::FormatError("stored object ends early");
    }
    const std::uint8_t tag = m_bytes[m_position];
    if (tag > static_cast<std::uint8_t>(BinaryObject::Tag::Map)) {
        throw engine::FormatError("stored object has an unknown value tag");
    }
    return static_cast<BinaryObject::Tag>(tag);
}

void BinaryObjectReader::Expect(BinaryObject::Tag tag) {
    if (Peek() != tag) {
        throw engine::FormatError("stored object has a value of another type");
    }
    ++m_position;
}

std::uint64_t BinaryObjectReader::TakeRaw(int size) {
    if (m_bytes.size() - m_position < static_cast<std::size_t>(size)) {
        throw engine::FormatError("stored object ends early");
    }
    std::uint64_t bits = 0;
    for (int i = 0; i < size; ++i) {
        bits |= std::uint64_t{m_bytes[m_position + static_cast<std::size_t>(i)]} << (8 * i);
    }
    m_position += static_cast<std::size_t>(size);
    return bits;
}

std::size_t BinaryObjectReader::TakeCount() {
    const auto count = static_cast<std::size_t>(TakeRaw(4));
    // Every element takes at least one byte: a larger count cannot be real.
    if (count > m_bytes.size() - m_position) {
        throw engine::FormatError("stored object ends early");
    }
    return count;
}

void BinaryObjectReader::ReadNull() {
    Expect(BinaryObject::Tag::Null);
}

bool BinaryObjectReader::ReadBoolean() {
    Expect(BinaryObject::Tag::Boolean);
    const std::uint64_t value = TakeRaw(1);
    if (value > 1) {
        throw engine::FormatError("stored object has a bad boolean");
    }
    return value == 1;
}

std::int64_t BinaryObjectReader::ReadInteger() {
    Expect(BinaryObject::Tag::Integer);
    return static_cast<std::int64_t>(TakeRaw(8));
}

double BinaryObjectReader::ReadNumber() {
    if (Peek() == BinaryObject::Tag::Integer) {
        return static_cast<double>(ReadInteger());
    }
    Expect(BinaryObject::Tag::Number);
    return std::bit_cast<double>(TakeRaw(8));
}

std::string BinaryObjectReader::ReadText() {
    Expect(BinaryObject::Tag::Text);
    return ReadKey();
}

std::size_t BinaryObjectReader::ReadList() {
    Expect(BinaryObject::Tag::List);
    return TakeCount();
}

std::size_t BinaryObjectReader::ReadMap() {
    Expect(BinaryObject::Tag::Map);
    return TakeCount();
}

std::string BinaryObjectReader::ReadKey() {
    const std::size_t size = TakeCount();
    std::string text(reinterpret_cast<const char*>(m_bytes.data() + m_position), size);
    m_position += size;
    return text;
}

void BinaryObjectReader::End() const {
    if (m_position != m_bytes.size()) {
        throw engine::FormatError("stored object has bytes after its value");
    }
}

void BinaryObjectReader::Enter() {
    if (++m_depth > BinaryObject::MAX_DEPTH) {
        throw engine::FormatError("stored object is nested too deeply");
    }
}
