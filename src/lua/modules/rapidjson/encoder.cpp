// Lua values to JSON text (see codec.h for the mapping).

#include <rapidjson/memorystream.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <type_traits>
#include <vector>

#include "lua/modules/rapidjson/codec.h"

namespace lua::rapidjson_module {
namespace {

using Buffer = rapidjson::StringBuffer;
// Makes the writer's String() and Key() return false on invalid UTF-8, which WriteText passes on.
constexpr unsigned WriteFlags = rapidjson::kWriteValidateEncodingFlag;
using CompactWriter = rapidjson::Writer<Buffer, rapidjson::UTF8<>, rapidjson::UTF8<>,
                                        rapidjson::CrtAllocator, WriteFlags>;
// RapidJSON 1.1's PrettyWriter does not build with write flags, so the encoder checks the
// strings it gets itself.
using PrettyWriter = rapidjson::PrettyWriter<Buffer>;

// Chooses at compile time who validates: the compact writer does it while writing, for any other
// writer WriteText calls IsUtf8 first.
template <class Writer>
constexpr bool ChecksUtf8 = std::is_same_v<Writer, CompactWriter>;

// Validates one sequence at a time. The loop compares positions rather than looking for a NUL, so
// a NUL byte inside the text is an ordinary character. At the end the bounded stream yields NUL,
// so a sequence cut short, such as a lone C3, fails instead of reading on. Empty text is valid.
bool IsUtf8(const char* text, std::size_t length) {
    struct Discard {
        void Put(char) {}
    } discard;
    rapidjson::MemoryStream stream(text, length);
    while (stream.Tell() < length) {
        if (!rapidjson::UTF8<>::Validate(stream, discard)) {
            return false;
        }
    }
    return true;
}

// Writes a string or a key; false when it is not UTF-8.
template <class Writer>
bool WriteText(Writer& writer, const char* text, rapidjson::SizeType length, bool key) {
    if constexpr (!ChecksUtf8<Writer>) {
        if (!IsUtf8(text, length)) {
            return false;
        }
    }
    return key ? writer.Key(text, length) : writer.String(text, length);
}

// What __jsontype says about a table; Unmarked leaves the choice to the table's keys.
enum class Kind { Unmarked, Array, Object };

// Walks a value recursively: Value hands tables to Table, which picks Array or Object, and these
// call Value for each element. Each method that returns normally leaves the Lua stack as it found
// it, except KeyText, which leaves its text on top. A throw skips the pops, so the values pushed
// so far stay on the stack.
template <class Writer>
class Encoder {
public:
    Encoder(lua_State* L, Writer& writer, const EncodeOptions& options)
        : L(L), m_writer(writer), m_options(options) {}

    // Writes the value at the absolute stack index `index`; `depth` counts the enclosing tables.
    void Value(int index, int depth) {
        switch (lua_type(L, index)) {
            case LUA_TNIL:
                m_writer.Null();
                return;
            case LUA_TBOOLEAN:
                m_writer.Bool(lua_toboolean(L, index) != 0);
                return;
            case LUA_TNUMBER:
                Number(index);
                return;
            case LUA_TSTRING: {
                std::size_t length = 0;
                const char* text = lua_tolstring(L, index, &length);
                if (!WriteText(m_writer, text, Size(length), false)) {
                    throw EncodeError("invalid UTF-8 in a string");
                }
                return;
            }
            case LUA_TTABLE:
                Table(index, depth + 1);
                return;
            case LUA_TFUNCTION:
                // rapidjson.null is itself a function, so it has to be told apart before functions
                // are refused.
                if (IsNull(L, index)) {
                    m_writer.Null();
                    return;
                }
                [[fallthrough]];
            default:
                throw EncodeError(std::string("cannot encode a ") + luaL_typename(L, index));
        }
    }

private:
    static rapidjson::SizeType Size(std::size_t length) {
        // SizeType is 32 bits wide by default, and an unchecked cast would wrap: a length of
        // 4294967297 would become 1.
        if (length > std::numeric_limits<rapidjson::SizeType>::max()) {
            throw EncodeError("a string is too long");
        }
        return static_cast<rapidjson::SizeType>(length);
    }

    void Number(int index) {
        // Tests how Lua stores the number, not its value: 1 is written as "1" but 1.0 as "1.0".
        if (lua_isinteger(L, index)) {
            m_writer.Int64(static_cast<std::int64_t>(lua_tointeger(L, index)));
            return;
        }
        const double value = lua_tonumber(L, index);
        // Checked here because the writer reports such values only through its return value, which
        // is not read below.
        if (!std::isfinite(value)) {
            throw EncodeError(std::isnan(value) ? "cannot encode NaN"
                                                : "cannot encode an infinite number");
        }
        m_writer.Double(value);
    }

    void Table(int index, int depth) {
        const void* table = lua_topointer(L, index);
        // The outermost table has depth 1, so 1000 levels pass and the next is refused. A cycle is
        // not looked for earlier: it simply runs into this limit, and the search of m_path then
        // only picks the message. A table used twice side by side is no cycle and is written
        // twice.
        if (depth > MaxDepth) {
            const bool cycle = std::find(m_path.begin(), m_path.end(), table) != m_path.end();
            throw EncodeError(cycle ? "a table contains itself" : "tables nested too deep");
        }
        // A level holds the table, a key, a value and a key's text.
        if (!lua_checkstack(L, 6)) {
            throw EncodeError("tables nested too deep");
        }
        m_path.push_back(table);
        lua_Integer length = 0;
        switch (KindOf(index)) {
            case Kind::Array:
                // The raw length ignores __len. Holes below it are written as null, and keys
                // outside 1..length are left out.
                Array(index, static_cast<lua_Integer>(lua_rawlen(L, index)), depth);
                break;
            case Kind::Object:
                Object(index, depth);
                break;
            case Kind::Unmarked:
                // IsSequence sets `length` even when it returns false. A length of 0 does not
                // prove the table empty, since {a=1} has it too, hence the extra IsEmpty.
                if (IsSequence(index, length)) {
                    Array(index, length, depth);
                } else if (length == 0 && m_options.emptyTableAsArray && IsEmpty(index)) {
                    m_writer.StartArray();
                    m_writer.EndArray();
                } else {
                    Object(index, depth);
                }
                break;
        }
        m_path.pop_back();
    }

    Kind KindOf(int index) {
        // luaL_getmetafield pushes nothing when the field is missing, so this return must not pop.
        if (luaL_getmetafield(L, index, "__jsontype") == LUA_TNIL) {
            return Kind::Unmarked;
        }
        Kind kind = Kind::Unmarked;
        // A __jsontype that is not a string, or is some other text, counts as unmarked.
        if (lua_type(L, -1) == LUA_TSTRING) {
            const char* name = lua_tostring(L, -1);
            if (std::strcmp(name, "array") == 0) {
                kind = Kind::Array;
            } else if (std::strcmp(name, "object") == 0) {
                kind = Kind::Object;
            }
        }
        lua_pop(L, 1);
        return kind;
    }

    // True when the keys are exactly 1..n with n > 0; `length` gets the border #t either way.
    bool IsSequence(int index, lua_Integer& length) {
        // Keys are distinct, so `length` integer keys within 1..length leave no room for a hole.
        // With length 4 and keys 1, 2 and 4 the count is 3, and the table becomes an object.
        length = static_cast<lua_Integer>(lua_rawlen(L, index));
        if (length == 0) {
            return false;
        }
        lua_Integer count = 0;
        lua_pushnil(L);
        while (lua_next(L, index) != 0) {
            lua_pop(L, 1);
            int isInteger = 0;
            const lua_Integer key = lua_tointegerx(L, -1, &isInteger);
            // lua_tointegerx also converts strings, so the type test is what keeps the key "1"
            // from counting as the index 1.
            if (!isInteger || lua_type(L, -1) != LUA_TNUMBER || key < 1 || key > length) {
                lua_pop(L, 1);
                return false;
            }
            ++count;
        }
        return count == length;
    }

    bool IsEmpty(int index) {
        lua_pushnil(L);
        if (lua_next(L, index) == 0) {
            return true;
        }
        // lua_next has replaced the nil with a key and a value; at the end of a table it pushes
        // nothing.
        lua_pop(L, 2);
        return false;
    }

    void Array(int index, lua_Integer length, int depth) {
        m_writer.StartArray();
        for (lua_Integer i = 1; i <= length; ++i) {
            // Raw access, so an __index metamethod cannot supply elements.
            lua_rawgeti(L, index, i);
            try {
                Value(lua_gettop(L), depth);
            } catch (EncodeError& error) {
                // Each level adds its own index while the exception unwinds, and the bare throw
                // passes on the same object, so the path grows from the inside out.
                error.AddIndex(i);
                throw;
            }
            lua_pop(L, 1);
        }
        m_writer.EndArray();
    }

    // Pushes the text of the key at `index`: a string as it is, a number as Lua writes it.
    std::string_view KeyText(int index) {
        const int type = lua_type(L, index);
        if (type != LUA_TSTRING && type != LUA_TNUMBER) {
            throw EncodeError(std::string("cannot encode a key of type ") + lua_typename(L, type));
        }
        // Converting the key itself would also confuse the lua_next loop that still needs it. The
        // returned view points into this copy and is valid only while something in Lua keeps the
        // string alive.
        lua_pushvalue(L, index);  // lua_tolstring turns a number into a string in place
        std::size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        return {text, length};
    }

    void Member(std::string_view key, int valueIndex, int depth) {
        // Outside the try block: a key that is not UTF-8 is never added to the path, so its bytes
        // stay out of the message.
        if (!WriteText(m_writer, key.data(), Size(key.size()), true)) {
            throw EncodeError("invalid UTF-8 in a key");
        }
        try {
            Value(valueIndex, depth);
        } catch (EncodeError& error) {
            error.AddKey(key);
            throw;
        }
    }

    void Object(int index, int depth) {
        if (m_options.sortKeys) {
            SortedObject(index, depth);
            return;
        }
        m_writer.StartObject();
        lua_pushnil(L);
        while (lua_next(L, index) != 0) {
            // The stack holds key, value and, after KeyText, the key's text. Popping two leaves
            // the original key on top, where lua_next expects it.
            const int value = lua_gettop(L);
            const std::string_view key = KeyText(value - 1);
            Member(key, value, depth);
            lua_pop(L, 2);  // the key's text and the value
        }
        m_writer.EndObject();
    }

    // The members go into a scratch table (text, value, text, value, ...) that keeps the key
    // texts alive while they are sorted.
    void SortedObject(int index, int depth) {
        struct Entry {
            std::string_view key;
            lua_Integer slot;
        };
        std::vector<Entry> entries;
        lua_newtable(L);
        const int scratch = lua_gettop(L);
        lua_pushnil(L);
        while (lua_next(L, index) != 0) {
            const std::string_view key = KeyText(lua_gettop(L) - 1);
            // Entries 0, 1 and 2 get the slots 1, 3 and 5, with each value one slot after its
            // text.
            const auto slot = static_cast<lua_Integer>(entries.size()) * 2 + 1;
            entries.push_back({key, slot});
            // lua_rawseti pops what it stores: first the text, then the value. The key stays on
            // top for lua_next.
            lua_rawseti(L, scratch, slot);
            lua_rawseti(L, scratch, slot + 1);
        }
        // Compares bytes, so "B" comes before "a" and "10" before "9". The keys 1 and "1" have
        // equal texts; both are written, in no particular order.
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.key < b.key; });
        m_writer.StartObject();
        for (const Entry& entry : entries) {
            lua_rawgeti(L, scratch, entry.slot + 1);
            Member(entry.key, lua_gettop(L), depth);
            lua_pop(L, 1);
        }
        m_writer.EndObject();
        // Drops the scratch table, and with it what kept the views in `entries` valid; they must
        // not be read after this.
        lua_pop(L, 1);
    }

    lua_State* L;
    // The writer and the options are only referenced and must outlive the encoder.
    Writer& m_writer;
    const EncodeOptions& m_options;
    std::vector<const void*> m_path;  // the tables being written, outermost first
};

template <class Writer>
void Write(lua_State* L, int index, const EncodeOptions& options) {
    Buffer buffer;
    Writer writer(buffer);
    // If this throws, the partial text goes away with the buffer and no result is pushed.
    Encoder<Writer>(L, writer, options).Value(index, 0);
    lua_pushlstring(L, buffer.GetString(), buffer.GetSize());
}

}  // namespace

void EncodeError::AddKey(std::string_view key) {
    Add(std::string(key));
}

void EncodeError::AddIndex(lua_Integer index) {
    Add("[" + std::to_string(index) + "]");
}

// A long path (a deep value, a cycle) keeps its innermost part.
void EncodeError::Add(std::string segment) {
    // Segments are put in front of the path. For element 2 of b inside a, it grows from "[2]" to
    // "b[2]" to "a.b[2]": the dot is left out before an index. The limit is tested before
    // inserting, so the path can pass 100 characters by one segment; the next call then adds "..."
    // and later ones do nothing.
    constexpr std::size_t MaxPath = 100;
    if (m_cut) {
        return;
    }
    if (m_path.size() > MaxPath) {
        m_cut = true;
        segment = "...";
    } else if (!m_path.empty() && m_path.front() != '[') {
        segment += '.';
    }
    m_path.insert(0, segment);
    m_message = m_problem + " at " + m_path;
}

void Encode(lua_State* L, int index, const EncodeOptions& options) {
    // The encoder pushes values while it works, which would make a relative index such as -1 point
    // at something else.
    index = lua_absindex(L, index);
    if (options.pretty) {
        Write<PrettyWriter>(L, index, options);
    } else {
        Write<CompactWriter>(L, index, options);
    }
}

}  // namespace lua::rapidjson_module
