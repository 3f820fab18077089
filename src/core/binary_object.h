#pragma once
// The binary object form that KilnSetting::SetObject stores, as Base64 text (RFC 4648, standard
// alphabet, "=" padding), under a stored-preferences key.
//
// Layout: the four bytes 'K' 'B' 'O' 0x01 (format 1), then exactly one value. A value is a tag
// byte and its payload; numbers are little-endian:
//   0x00 null         no payload
//   0x01 boolean      one byte, 0 or 1
//   0x02 integer      8 bytes, two's complement
//   0x03 number       8 bytes, IEEE 754 binary64
//   0x04 text         uint32 byte count, then the bytes (UTF-8)
//   0x05 list         uint32 element count, then the elements (values)
//   0x06 map          uint32 entry count, then per entry the key (uint32 byte count and bytes,
//                     no tag) and the value
// Nothing may follow the value. Nesting is limited to MAX_DEPTH lists and maps.
//
// BinaryObjectFormat<T> maps a C++ type to values: bool, integers, floating-point numbers,
// std::string, std::optional<U> (null when empty), std::vector<U> (list) and
// std::map<std::string, U> (map) are built in; a record type specialises it with Write and Read.
// Reading text that is not in this form, or a value of another shape than T, raises
// engine::FormatError.

#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/errors.h"

class BinaryObject {
public:
    static constexpr std::size_t MAX_DEPTH = 64;

    enum class Tag : std::uint8_t { Null, Boolean, Integer, Number, Text, List, Map };

    static std::string ToBase64(const std::vector<std::uint8_t>& bytes);
    // FormatError for text that is not padded standard Base64.
    static std::vector<std::uint8_t> FromBase64(std::string_view text);
};

class BinaryObjectWriter {
public:
    BinaryObjectWriter();

    void WriteNull();
    void WriteBoolean(bool value);
    void WriteInteger(std::int64_t value);
    void WriteNumber(double value);
    void WriteText(std::string_view value);
    // The next `count` values are the elements.
    void BeginList(std::size_t count);
    // Then `count` times: WriteKey and one value.
    void BeginMap(std::size_t count);
    void WriteKey(std::string_view key);

    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }

private:
    void Put(BinaryObject::Tag tag);
    void PutCount(std::size_t count);
    void PutRaw(std::uint64_t bits, int size);

    std::vector<std::uint8_t> m_bytes;
};

class BinaryObjectReader {
public:
    // Checks the format mark; FormatError when it is missing.
    explicit BinaryObjectReader(std::vector<std::uint8_t> bytes);

    // The tag of the next value, without consuming it.
    BinaryObject::Tag Peek() const;
    void ReadNull();
    bool ReadBoolean();
    std::int64_t ReadInteger();
    // Numbers, and integers widened.
    double ReadNumber();
    std::string ReadText();
    // The element count; the elements follow.
    std::size_t ReadList();
    // The entry count; each entry is ReadKey and one value.
    std::size_t ReadMap();
    std::string ReadKey();
    // FormatError when bytes follow the value.
    void End() const;

    // List and map nesting: readers of nested values call Enter before and Leave after.
    void Enter();
    void Leave() { --m_depth; }

private:
    void Expect(BinaryObject::Tag tag);
    std::uint64_t TakeRaw(int size);
    std::size_t TakeCount();

    std::vector<std::uint8_t> m_bytes;
    std::size_t m_position = 0;
    std::size_t m_depth = 0;
};

template <class T, class = void>
struct BinaryObjectFormat;

template <>
struct BinaryObjectFormat<bool> {
    static void Write(BinaryObjectWriter& out, bool value) { out.WriteBoolean(value); }
    static bool Read(BinaryObjectReader& in) { return in.ReadBoolean(); }
};

template <std::integral T>
requires(!std::same_as<T, bool>) struct BinaryObjectFormat<T> {
    static void Write(BinaryObjectWriter& out, T value) {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
            if (value > static_cast<T>(std::numeric_limits<std::int64_t>::max())) {
                throw engine::ArgumentError("integer too large for a stored object");
            }
        }
        out.WriteInteger(static_cast<std::int64_t>(value));
    }
    static T Read(BinaryObjectReader& in) {
        const std::int64_t value = in.ReadInteger();
        if (!std::in_range<T>(value)) {
            throw engine::FormatError("stored integer out of range");
        }
        return static_cast<T>(value);
    }
};

template <std::floating_point T>
struct BinaryObjectFormat<T> {
    static void Write(BinaryObjectWriter& out, T value) {
        out.WriteNumber(static_cast<double>(value));
    }
    static T Read(BinaryObjectReader& in) { return static_cast<T>(in.ReadNumber()); }
};

template <>
struct BinaryObjectFormat<std::string> {
    static void Write(BinaryObjectWriter& out, const std::string& value) { out.WriteText(value); }
    static std::string Read(BinaryObjectReader& in) { return in.ReadText(); }
};

template <class U>
struct BinaryObjectFormat<std::optional<U>> {
    static void Write(BinaryObjectWriter& out, const std::optional<U>& value) {
        if (value) {
            BinaryObjectFormat<U>::Write(out, *value);
        } else {
            out.WriteNull();
        }
    }
    static std::optional<U> Read(BinaryObjectReader& in) {
        if (in.Peek() == BinaryObject::Tag::Null) {
            in.ReadNull();
            return std::nullopt;
        }
        return BinaryObjectFormat<U>::Read(in);
    }
};

template <class U>
struct BinaryObjectFormat<std::vector<U>> {
    static void Write(BinaryObjectWriter& out, const std::vector<U>& value) {
        out.BeginList(value.size());
        for (const U& element : value) {
            BinaryObjectFormat<U>::Write(out, element);
        }
    }
    static std::vector<U> Read(BinaryObjectReader& in) {
        const std::size_t count = in.ReadList();
        in.Enter();
        std::vector<U> value;
        for (std::size_t i = 0; i < count; ++i) {
            value.push_back(BinaryObjectFormat<U>::Read(in));
        }
        in.Leave();
        return value;
    }
};

template <class U>
struct BinaryObjectFormat<std::map<std::string, U>> {
    static void Write(BinaryObjectWriter& out, const std::map<std::string, U>& value) {
        out.BeginMap(value.size());
        for (const auto& [key, element] : value) {
            out.WriteKey(key);
            BinaryObjectFormat<U>::Write(out, element);
        }
    }
    static std::map<std::string, U> Read(BinaryObjectReader& in) {
        const std::size_t count = in.ReadMap();
        in.Enter();
        std::map<std::string, U> value;
        for (std::size_t i = 0; i < count; ++i) {
            std::string key = in.ReadKey();
            value.insert_or_assign(std::move(key), BinaryObjectFormat<U>::Read(in));
        }
        in.Leave();
        return value;
    }
};
