// JSON text to Lua values (see codec.h for the mapping), through RapidJSON's SAX reader: each
// value is pushed on the Lua stack and stored into the table under it.

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "script/lua/modules/rapidjson/codec.h"

namespace lua::rapidjson_module {
namespace {

constexpr unsigned ParseFlags =
    rapidjson::kParseValidateEncodingFlag | rapidjson::kParseFullPrecisionFlag;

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
    bool Int(int value) { return Integer(value); }
    bool Uint(unsigned value) { return Integer(value); }
    bool Int64(std::int64_t value) { return Integer(value); }
    bool Uint64(std::uint64_t value) {
        if (value > static_cast<std::uint64_t>(std::numeric_limits<lua_Integer>::max())) {
            return Double(static_cast<double>(value));
        }
        return Integer(static_cast<lua_Integer>(value));
    }
    bool Double(double value) {
        lua_pushnumber(L, value);
        return Add();
    }
    bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }  // not asked for
    bool String(const char* text, rapidjson::SizeType length, bool) {
        lua_pushlstring(L, text, length);
        return Add();
    }

    bool StartObject() { return Open(false, ObjectMetaUpvalue); }
    bool Key(const char* text, rapidjson::SizeType length, bool) {
        lua_pushlstring(L, text, length);
        return true;
    }
    bool EndObject(rapidjson::SizeType) { return Close(); }
    bool StartArray() { return Open(true, ArrayMetaUpvalue); }
    bool EndArray(rapidjson::SizeType) { return Close(); }

    // Why the handler stopped the reader, if it did.
    const char* Problem() const { return m_problem; }

private:
    struct Level {
        bool array;
        lua_Integer count;
    };

    template <class T>
    bool Integer(T value) {
        lua_pushinteger(L, static_cast<lua_Integer>(value));
        return Add();
    }

    bool Open(bool array, int metaUpvalue) {
        // The table and, inside an object, its key.
        if (m_levels.size() >= MaxDepth || !lua_checkstack(L, 3)) {
            m_problem = "nesting too deep";
            return false;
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

    lua_State* L;
    std::vector<Level> m_levels;
    const char* m_problem = nullptr;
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
    rapidjson::StringStream stream(text);
    const rapidjson::ParseResult result = reader.Parse<ParseFlags>(stream, handler);
    std::size_t offset = 0;
    if (!result) {
        offset = result.Offset();
        std::string problem;
        if (handler.Problem() != nullptr) {
            problem = handler.Problem();
            offset -= 1;  // the reader has taken the bracket the handler refused
        } else if (result.Code() == rapidjson::kParseErrorStringEscapeInvalid &&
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
