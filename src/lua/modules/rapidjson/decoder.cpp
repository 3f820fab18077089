// JSON text to Lua values (see codec.h for the mapping), through RapidJSON's SAX reader: each
// value is pushed on the Lua stack and stored into the table under it.

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

#include "lua/modules/rapidjson/codec.h"

namespace lua::rapidjson_module {
namespace {

// Numbers come as their text and are converted here: RapidJSON 1.1's own conversion turns a zero
// with a large exponent ("0e40") into a garbage power of two; from_chars rounds correctly.
constexpr unsigned ParseFlags =
    rapidjson::kParseValidateEncodingFlag | rapidjson::kParseNumbersAsStringsFlag;

// For a number that from_chars finds out of range: whether it is too big rather than too small.
// The reader has checked its syntax: -?digits(.digits)?([eE][+-]?digits)?
bool TooBig(std::string_view number) {
    std::size_t i = number.front() == '-' ? 1 : 0;
    long long integerDigits = 0;
    long long digits = 0;
    long long firstSignificant = -1;  // index among all the digits
    bool fraction = false;
    for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
        if (number[i] == '.') {
            fraction = true;
            continue;
        }
        if (firstSignificant < 0 && number[i] != '0') {
            firstSignificant = digits;
        }
        ++digits;
        integerDigits += fraction ? 0 : 1;
    }
    long long exponent = 0;
    if (i < number.size()) {
        ++i;
        const bool negative = number[i] == '-';
        if (number[i] == '-' || number[i] == '+') {
            ++i;
        }
        for (; i < number.size() && exponent < 100000000; ++i) {
            exponent = exponent * 10 + (number[i] - '0');
        }
        exponent = negative ? -exponent : exponent;
    }
    // The decimal exponent of the first significant digit decides.
    return firstSignificant >= 0 && integerDigits - 1 - firstSignificant + exponent > 0;
}

// RapidJSON 1.1 checks that a high surrogate escape is followed by a low one but lets a lone
// low one (\udc00 to \udfff) through, encoded as the invalid UTF-8 ED B0..BF xx. Validated
// input cannot hold those bytes otherwise, so finding them means such an escape.
constexpr const char* LoneSurrogate = "lone surrogate escape in the string that ends";

bool HasSurrogate(const char* text, std::size_t length) {
    const char* end = text + length;
    for (const char* p = text; (p = static_cast<const char*>(std::memchr(p, '\xED', end - p)));
         ++p) {
        if (p + 1 < end && static_cast<unsigned char>(p[1]) >= 0xA0) {
            return true;
        }
    }
    return false;
}

class Handler {
public:
    explicit Handler(lua_State* L) : L(L) {}

    bool Null() {
        lua_pushcfunction(L, &rapidjson_module::Null);
        return Add();
    }
    bool Bool(bool value) {
        lua_pushboolean(L, value);
        return Add();
    }
    // Integers that fit in 64 bits become Lua integers, all other numbers floats.
    bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
        const char* end = text + length;
        if (std::none_of(text, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; })) {
            lua_Integer integer = 0;
            if (std::from_chars(text, end, integer).ec == std::errc()) {
                lua_pushinteger(L, integer);
                return Add();
            }
        }
        double value = 0;
        const std::from_chars_result result = std::from_chars(text, end, value);
        if (result.ec == std::errc::result_out_of_range) {
            if (TooBig({text, length})) {
                return Stop("Number too big to be stored in double", 0);
            }
            value = text[0] == '-' ? -0.0 : 0.0;
        } else if (result.ec != std::errc() || result.ptr != end) {
            return Stop("Invalid number", 0);
        }
        lua_pushnumber(L, value);
        return Add();
    }
    // With numbers as text the reader calls none of these; they complete its handler concept.
    bool Int(int) { return false; }
    bool Uint(unsigned) { return false; }
    bool Int64(std::int64_t) { return false; }
    bool Uint64(std::uint64_t) { return false; }
    bool Double(double) { return false; }

    bool String(const char* text, rapidjson::SizeType length, bool) {
        if (HasSurrogate(text, length)) {
            return Stop(LoneSurrogate, 0);
        }
        lua_pushlstring(L, text, length);
        return Add();
    }
    bool StartObject() { return Open(false, ObjectMetaUpvalue); }
    bool Key(const char* text, rapidjson::SizeType length, bool) {
        if (HasSurrogate(text, length)) {
            return Stop(LoneSurrogate, 0);
        }
        lua_pushlstring(L, text, length);
        return true;
    }
    bool EndObject(rapidjson::SizeType) { return Close(); }
    bool StartArray() { return Open(true, ArrayMetaUpvalue); }
    bool EndArray(rapidjson::SizeType) { return Close(); }

    // Why the handler stopped the reader, if it did, and how far before the reader's error
    // offset the problem is.
    const char* Problem() const { return m_problem; }
    std::size_t ProblemBack() const { return m_problemBack; }

private:
    struct Level {
        bool array;
        lua_Integer count;
    };

    bool Open(bool array, int metaUpvalue) {
        // The table and, inside an object, its key.
        if (m_levels.size() >= MaxDepth || !lua_checkstack(L, 3)) {
            return Stop("nesting too deep", 1);  // the reader has taken the bracket
        }
        lua_newtable(L);
        lua_pushvalue(L, lua_upvalueindex(metaUpvalue));
        lua_setmetatable(L, -2);
        m_levels.push_back({array, 0});
        return true;
    }

    bool Close() {
        m_levels.pop_back();
        return Add();
    }

    // Stores the value on top into the table being read (a value outside any table is the
    // result and stays).
    bool Add() {
        if (m_levels.empty()) {
            return true;
        }
        Level& level = m_levels.back();
        if (level.array) {
            lua_rawseti(L, -2, ++level.count);
        } else {
            lua_rawset(L, -3);
        }
        return true;
    }

    bool Stop(const char* problem, std::size_t back) {
        m_problem = problem;
        m_problemBack = back;
        return false;
    }

    lua_State* L;
    std::vector<Level> m_levels;
    const char* m_problem = nullptr;
    std::size_t m_problemBack = 0;
};

std::string Position(const char* text, std::size_t offset) {
    const char* end = text + offset;
    const auto line = std::count(text, end, '\n') + 1;
    const char* lineStart = text;
    for (const char* p = end; p != text; --p) {
        if (p[-1] == '\n') {
            lineStart = p;
            break;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(end - lineStart + 1) +
           " (offset " + std::to_string(offset) + ")";
}

}  // namespace

bool Decode(lua_State* L, const char* text, std::size_t size, std::string& error) {
    const int top = lua_gettop(L);
    Handler handler(L);
    rapidjson::Reader reader;
    // Bounded: RapidJSON reads a whole UTF-8 sequence before judging it, so a truncated one at
    // the end would take it past the terminating NUL of a plain string stream.
    rapidjson::MemoryStream stream(text, size);
    const rapidjson::ParseResult result = reader.Parse<ParseFlags>(stream, handler);
    std::size_t offset = 0;
    if (!result) {
        offset = result.Offset();
        std::string problem;
        if (handler.Problem() != nullptr) {
            problem = handler.Problem();
            offset -= handler.ProblemBack();
        } else if (result.Code() == rapidjson::kParseErrorStringEscapeInvalid && offset < size &&
                   static_cast<unsigned char>(text[offset]) < 0x20) {
            problem = "Unescaped control character in string";  // not an escape at all
        } else {
            problem = rapidjson::GetParseError_En(result.Code());
        }
        if (!problem.empty() && problem.back() == '.') {
            problem.pop_back();
        }
        error = problem;
    } else if (stream.Tell() != size) {
        // The reader stops at a NUL byte as at the end of the text.
        offset = stream.Tell();
        error = "unexpected NUL byte";
    } else {
        return true;
    }
    error += " at " + Position(text, offset);
    lua_settop(L, top);
    return false;
}

}  // namespace lua::rapidjson_module
