/*
 * Converts between Lua tables and protobuf wire bytes, driven at run time by message descriptors.
 * On encoding, the fields of a type are walked in schema order, read from the table and appended
 * to a string. On decoding, a cursor moves over the bytes and each tag's field is stored in the
 * table, with defaults filled in once a message ends. Both directions recurse per nested message
 * and share the Lua stack, so tables are addressed by absolute index and helpers must leave the
 * stack balanced. Bad input of either kind raises a Lua error.
 */
#include "lua/modules/pb/codec.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace lua::pb {

namespace {

using FD = gpb::FieldDescriptor;

// Deeper nesting is refused, on the way in and out: it bounds the C stack and catches tables
// that contain themselves.
constexpr int kMaxDepth = 100;
// This is 536870911, the largest field number protobuf allows. Decoded numbers are checked against
// it while still 64 bits wide, so the later cast to int loses nothing.
constexpr uint64_t kMaxFieldNumber = (1u << 29) - 1;

// The low three bits of every tag. Values 6 and 7 have no meaning on the wire, and the decoder
// refuses them.
enum WireType {
    kVarint = 0,
    kFixed64 = 1,
    kLength = 2,
    kStartGroup = 3,
    kEndGroup = 4,
    kFixed32 = 5
};

// The default covers all integer kinds without a fixed width, plus bool and enum. The result
// serves both to write tags and to check the tags that arrive.
int WireTypeOf(FD::Type type) {
    switch (type) {
        case FD::TYPE_DOUBLE:
        case FD::TYPE_FIXED64:
        case FD::TYPE_SFIXED64:
            return kFixed64;
        case FD::TYPE_FLOAT:
        case FD::TYPE_FIXED32:
        case FD::TYPE_SFIXED32:
            return kFixed32;
        case FD::TYPE_STRING:
        case FD::TYPE_BYTES:
        case FD::TYPE_MESSAGE:
            return kLength;
        case FD::TYPE_GROUP:
            return kStartGroup;
        default:
            return kVarint;
    }
}

// Only numeric, bool and enum fields can share one length-delimited run. Strings and messages
// already use the length wire type themselves, so a run of them could not be told from a single
// element.
bool Packable(FD::Type type) {
    const int wire = WireTypeOf(type);
    return wire == kVarint || wire == kFixed32 || wire == kFixed64;
}

// The descriptor's name has no leading dot, which is why the error formats write '.%s'.
const std::string& FullName(const FD* field) {
    return field->containing_type()->full_name();
}

void PushName(lua_State* L, const FD* field) {
    lua_pushlstring(L, field->name().data(), field->name().size());
}

// Outside Number mode, only 0 to 4294967295 stays a plain integer. Every negative value becomes
// text, even a small one: -1 gives "#-1" in String mode and "#-0x1" in hex.
void PushInt64(lua_State* L, const Options& options, int64_t value) {
    if (options.int64 == Options::Int64::Number ||
        (value >= 0 && value <= std::numeric_limits<uint32_t>::max())) {
        lua_pushinteger(L, value);
        return;
    }
    // The longest text, "#-9223372036854775808", takes 21 characters and the terminator, so 32
    // bytes are enough.
    char text[32];
    if (options.int64 == Options::Int64::String) {
        std::snprintf(text, sizeof text, "#%" PRId64, value);
    } else {
        // Negating in unsigned arithmetic also works for the smallest value, whose magnitude 2^63
        // does not fit int64_t. That value prints as "#-0x8000000000000000".
        const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : value;
        std::snprintf(text, sizeof text, "#%s0x%" PRIx64, value < 0 ? "-" : "", magnitude);
    }
    lua_pushstring(L, text);
}

// Values of 2^63 and above come out as negative integers in Number mode: the same 64 bits,
// as Lua's own unsigned operations (math.ult, %u formats) read them.
void PushUInt64(lua_State* L, const Options& options, uint64_t value) {
    if (options.int64 == Options::Int64::Number || value <= std::numeric_limits<uint32_t>::max()) {
        lua_pushinteger(L, static_cast<lua_Integer>(value));
        return;
    }
    char text[32];
    std::snprintf(text, sizeof text,
                  options.int64 == Options::Int64::String ? "#%" PRIu64 : "#0x%" PRIx64, value);
    lua_pushstring(L, text);
}

// Pushes the value's name, or the plain number when enumAsValue is set or the enum has no such
// number. A number unknown to this schema therefore still reaches Lua instead of being lost.
void PushEnum(lua_State* L, const Options& options, const gpb::EnumDescriptor* type,
              int32_t number) {
    const gpb::EnumValueDescriptor* value =
        options.enumAsValue ? nullptr : type->FindValueByNumber(number);
    if (value) {
        lua_pushlstring(L, value->name().data(), value->name().size());
    } else {
        lua_pushinteger(L, number);
    }
}

// "#123", "#-123", "#0x7b", "#-0x7B" (after the '#'): a 64-bit integer as its two's
// complement bits.
bool ParseHashInteger(const char* s, size_t len, uint64_t& out) {
    // The output is written only on success, so a caller's variable keeps its value when the text
    // is refused.
    const char* end = s + len;
    const bool negative = s < end && *s == '-';
    s += negative;
    unsigned base = 10;
    // More than two characters must remain, so that at least one digit follows the prefix. A bare
    // "0x" stays in base 10 and fails at the 'x'.
    if (end - s > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s += 2;
    }
    // Nothing is left after the optional sign, so "#" and "#-" are refused rather than read as
    // zero.
    if (s == end) {
        return false;
    }
    uint64_t value = 0;
    for (; s < end; ++s) {
        unsigned digit;
        if (*s >= '0' && *s <= '9') {
            digit = *s - '0';
        } else if (base == 16 && *s >= 'a' && *s <= 'f') {
            digit = *s - 'a' + 10;
        } else if (base == 16 && *s >= 'A' && *s <= 'F') {
            digit = *s - 'A' + 10;
        } else {
            return false;
        }
        // Tests for overflow before multiplying. In base 10 with value 1844674407370955161, digit
        // 5 passes and gives 2^64-1, while digit 6 lowers the limit to 1844674407370955160 and is
        // refused.
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / base) {
            return false;
        }
        value = value * base + digit;
    }
    // A negative number may have a magnitude of up to 2^63, the lowest int64_t. Positive texts may
    // use the whole unsigned range up to 2^64-1.
    if (negative && value > (uint64_t{1} << 63)) {
        return false;
    }
    out = negative ? 0 - value : value;
    return true;
}

// Writes seven bits per byte, lowest first, with the top bit set on every byte but the last. For
// example 300 becomes AC 02, and zero still takes one byte.
void PutVarint(std::string& out, uint64_t value) {
    while (value >= 0x80) {
        // The cast keeps just the low eight bits: seven of payload and the continuation bit.
        out.push_back(static_cast<char>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

// Shifting bytes out lowest first gives the little-endian order of the wire on any host. With 4
// bytes, the upper half of the value is ignored.
void PutFixed(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>(value >> (8 * i)));
    }
}

// The number sits above the three wire type bits, so field 1 with a length-delimited value gives 1
// << 3 | 2, the byte 0A.
void PutTag(std::string& out, int number, int wire) {
    PutVarint(out, (static_cast<uint64_t>(number) << 3) | wire);
}

// A scalar's wire bits (varint value or fixed-width bits) after its field's wire type.
void PutScalar(std::string& out, const FD* field, uint64_t bits) {
    switch (WireTypeOf(field->type())) {
        case kFixed32:
            PutFixed(out, bits, 4);
            break;
        case kFixed64:
            PutFixed(out, bits, 8);
            break;
        default:
            PutVarint(out, bits);
    }
}

// The length goes before the payload and is itself of variable size, so callers build the payload
// in a string of its own first.
void PutLength(std::string& out, int number, const std::string& payload) {
    PutTag(out, number, kLength);
    PutVarint(out, payload.size());
    out += payload;
}

// Appends to a string passed down through the calls, so nested messages can go either into a
// temporary payload or straight into the parent's output. Message and Value call each other for
// nesting, and Repeated and Map feed their elements to Value or Scalar.
class Encoder {
public:
    explicit Encoder(const Context& ctx) : m_ctx(ctx), L(ctx.L) {}

    // The index must be absolute, because values are pushed while the table is being read. Table
    // keys that match no field of the type are ignored.
    void Message(const gpb::Descriptor* type, int index, std::string& out, int depth) {
        if (depth > kMaxDepth) {
            luaL_error(
                L,
                "pb.encode: messages nested deeper than %d levels (a table that contains itself?)",
                kMaxDepth);
        }
        // The field value of each outer level stays on the Lua stack while an inner message is
        // encoded, so every level asks for its own room.
        luaL_checkstack(L, 4, "pb.encode");
        for (const FD* field : m_ctx.schema.Fields(type)) {
            PushName(L, field);
            // A raw read skips metatables, so defaults that the decoder supplies through __index
            // count as absent and are not written out. A false value is not nil and goes on to be
            // encoded.
            if (lua_rawget(L, index) == LUA_TNIL) {
                lua_pop(L, 1);
                continue;
            }
            const int value = lua_gettop(L);
            // Map fields are also reported as repeated by the descriptor, so this test has to come
            // first.
            if (field->is_map()) {
                Map(field, value, out, depth);
            } else if (field->is_repeated()) {
                Repeated(field, value, out, depth);
            } else {
                // Without presence, a reader cannot tell zero from absent, so zero values are left
                // out unless encodeDefaults asks for them. Fields with presence are written
                // whenever the table holds them.
                const bool implicit = !field->has_presence() && !m_ctx.options.encodeDefaults;
                Value(field, value, out, implicit, depth);
            }
            lua_pop(L, 1);
        }
    }

private:
    [[noreturn]] void Fail(const FD* field, const char* expected, int index) {
        luaL_error(L, "pb.encode: field '%s' of '.%s': %s expected, got %s", field->name().c_str(),
                   FullName(field).c_str(), expected, luaL_typename(L, index));
        // luaL_error never returns but is declared to return int. This tells the compiler so, and
        // lets callers end a branch with Fail without a return value.
        __builtin_unreachable();
    }

    [[noreturn]] void OutOfRange(const FD* field) {
        luaL_error(L, "pb.encode: field '%s' of '.%s': integer out of range for %s",
                   field->name().c_str(), FullName(field).c_str(), field->type_name());
        __builtin_unreachable();
    }

    // Integers, floats with an integral value, numeric texts and "#" texts, as 64 bits.
    uint64_t Integer(const FD* field, int index) {
        switch (lua_type(L, index)) {
            case LUA_TNUMBER: {
                int exact = 0;
                // The flag is set for integers and for floats with an integral value that fits, so
                // 3.0 gives 3 while 3.5 falls through to the checks below.
                const lua_Integer value = lua_tointegerx(L, index, &exact);
                if (exact) {
                    return static_cast<uint64_t>(value);
                }
                const lua_Number n = lua_tonumber(L, index);
                // Floats from 2^63 up to but not including 2^64 do not fit lua_Integer but are
                // valid unsigned values. The upper bound also keeps infinity out of the cast, and
                // NaN fails the comparisons.
                if (n == std::floor(n) && n >= 0x1p63 && n < 0x1p64) {
                    return static_cast<uint64_t>(n);
                }
                Fail(field, "integer", index);
            }
            case LUA_TSTRING: {
                size_t len = 0;
                const char* s = lua_tolstring(L, index, &len);
                uint64_t bits = 0;
                if (len > 0 && s[0] == '#') {
                    if (ParseHashInteger(s + 1, len - 1, bits)) {
                        return bits;
                    }
                } else if (lua_stringtonumber(L, s) == len + 1) {
                    // lua_stringtonumber returns the converted size with the terminator, so len +
                    // 1 means that the whole string was a number. It pushed that number on top,
                    // and the nested call then takes the number branch, so this recurses only
                    // once.
                    bits = Integer(field, lua_gettop(L));
                    lua_pop(L, 1);
                    return bits;
                }
                Fail(field, "integer", index);
            }
            default:
                Fail(field, "integer", index);
        }
    }

    // 32-bit fields take -2^31 .. 2^32-1, kept as their low 32 bits.
    uint32_t Integer32(const FD* field, int index) {
        // Read as signed, so that negatives can be told from large values. Both -1 and 4294967295
        // pass and yield the same bits, 0xFFFFFFFF, while 4294967296 is refused.
        const auto value = static_cast<int64_t>(Integer(field, index));
        if (value < std::numeric_limits<int32_t>::min() ||
            value > std::numeric_limits<uint32_t>::max()) {
            OutOfRange(field);
        }
        return static_cast<uint32_t>(value);
    }

    // Takes numbers and strings that Lua reads as a number from end to end. Texts starting with
    // '#' are accepted for integer fields but not here.
    double Number(const FD* field, int index) {
        if (lua_type(L, index) == LUA_TNUMBER) {
            return lua_tonumber(L, index);
        }
        if (lua_type(L, index) == LUA_TSTRING) {
            size_t len = 0;
            const char* s = lua_tolstring(L, index, &len);
            if (lua_stringtonumber(L, s) == len + 1) {
                const double n = lua_tonumber(L, -1);
                lua_pop(L, 1);
                return n;
            }
        }
        Fail(field, "number", index);
    }

    int32_t Enum(const FD* field, int index) {
        // A string is looked up as a value name, so "1" is not taken as the number 1. The type is
        // tested with lua_type because lua_isstring would also accept numbers.
        if (lua_type(L, index) == LUA_TSTRING) {
            const char* name = lua_tostring(L, index);
            const gpb::EnumValueDescriptor* value = field->enum_type()->FindValueByName(name);
            if (!value) {
                luaL_error(L, "pb.encode: field '%s' of '.%s': no value '%s' in enum '.%s'",
                           field->name().c_str(), FullName(field).c_str(), name,
                           field->enum_type()->full_name().c_str());
            }
            return value->number();
        }
        if (lua_type(L, index) != LUA_TNUMBER) {
            Fail(field, "enum name or number", index);
        }
        // A number need not belong to the enum, so unknown values survive a decode and encode. The
        // range here is strictly signed 32 bits, unlike Integer32, which also takes the upper
        // unsigned half.
        const auto value = static_cast<int64_t>(Integer(field, index));
        if (value < std::numeric_limits<int32_t>::min() ||
            value > std::numeric_limits<int32_t>::max()) {
            OutOfRange(field);
        }
        return static_cast<int32_t>(value);
    }

    // The wire bits of a numeric, boolean or enum value.
    uint64_t Scalar(const FD* field, int index) {
        switch (field->type()) {
            case FD::TYPE_INT32:
                // Sign-extended to 64 bits, as the wire format requires for int32. So -1 becomes a
                // varint of ten bytes, which readers of int64 also understand.
                return static_cast<uint64_t>(
                    static_cast<int64_t>(static_cast<int32_t>(Integer32(field, index))));
            case FD::TYPE_SINT32: {
                const uint32_t v = Integer32(field, index);
                // ZigZag keeps small negatives short by putting the sign in the lowest bit: 0, -1,
                // 1, -2 become 0, 1, 2, 3. For -1, 0xFFFFFFFE is XORed with an all-ones mask,
                // which leaves 1.
                return (v << 1) ^ (0 - (v >> 31));
            }
            case FD::TYPE_UINT32:
            case FD::TYPE_FIXED32:
            case FD::TYPE_SFIXED32:
                // Plain zero extension will do: the fixed kinds write just the low four bytes, and
                // uint32 has no sign to carry.
                return Integer32(field, index);
            case FD::TYPE_SINT64: {
                const uint64_t v = Integer(field, index);
                // The same ZigZag step at 64 bits, with the mask made from bit 63.
                return (v << 1) ^ (0 - (v >> 63));
            }
            case FD::TYPE_BOOL:
                if (!lua_isboolean(L, index)) {
                    Fail(field, "boolean", index);
                }
                return lua_toboolean(L, index) ? 1 : 0;
            case FD::TYPE_ENUM:
                // Negative enum numbers are sign-extended like int32, so they also take ten bytes.
                return static_cast<uint64_t>(static_cast<int64_t>(Enum(field, index)));
            case FD::TYPE_FLOAT: {
                const double n = Number(field, index);
                // Converting a double beyond the range of float is undefined in C++, so such
                // values are turned into infinity explicitly. NaN fails both comparisons and goes
                // through the ordinary cast.
                constexpr double kMax = std::numeric_limits<float>::max();
                const float f = n > kMax    ? std::numeric_limits<float>::infinity()
                                : n < -kMax ? -std::numeric_limits<float>::infinity()
                                            : static_cast<float>(n);
                uint32_t bits;
                std::memcpy(&bits, &f, sizeof bits);
                return bits;
            }
            case FD::TYPE_DOUBLE: {
                const double n = Number(field, index);
                uint64_t bits;
                std::memcpy(&bits, &n, sizeof bits);
                return bits;
            }
            default:  // the other 64-bit integers
                return Integer(field, index);
        }
    }

    // One value with its tag; `implicit` leaves out zero values (fields without presence).
    void Value(const FD* field, int index, std::string& out, bool implicit, int depth) {
        switch (field->type()) {
            case FD::TYPE_MESSAGE: {
                if (!lua_istable(L, index)) {
                    Fail(field, "table", index);
                }
                // The nested message is encoded apart so that its size is known before it is
                // written. An empty table still produces a tag and a zero length, which keeps the
                // field present for the reader.
                std::string payload;
                Message(field->message_type(), index, payload, depth + 1);
                PutLength(out, field->number(), payload);
                return;
            }
            case FD::TYPE_GROUP:
                if (!lua_istable(L, index)) {
                    Fail(field, "table", index);
                }
                // A group is closed by its end tag instead of announced by a length, so its fields
                // can go directly into the parent's output.
                PutTag(out, field->number(), kStartGroup);
                Message(field->message_type(), index, out, depth + 1);
                PutTag(out, field->number(), kEndGroup);
                return;
            case FD::TYPE_STRING:
            case FD::TYPE_BYTES: {
                if (lua_type(L, index) != LUA_TSTRING && lua_type(L, index) != LUA_TNUMBER) {
                    Fail(field, "string", index);
                }
                size_t len = 0;
                // A number is turned into text in its stack slot, so 5 is encoded as "5". The slot
                // holds a copy, so the user's table keeps the number.
                const char* s = lua_tolstring(L, index, &len);
                if (implicit && len == 0) {
                    return;
                }
                PutTag(out, field->number(), kLength);
                PutVarint(out, len);
                out.append(s, len);
                return;
            }
            default: {
                const uint64_t bits = Scalar(field, index);
                // Compares wire bits, not numeric values: false, enum value 0 and 0.0 are dropped,
                // but -0.0 has its sign bit set and is still written.
                if (implicit && bits == 0) {
                    return;
                }
                PutTag(out, field->number(), WireTypeOf(field->type()));
                PutScalar(out, field, bits);
            }
        }
    }

    void Repeated(const FD* field, int index, std::string& out, int depth) {
        if (!lua_istable(L, index)) {
            Fail(field, "table", index);
        }
        // A raw length, without any __len metamethod. If a hole lies inside the counted range, the
        // nil found there fails the element's type check.
        const lua_Unsigned count = lua_rawlen(L, index);
        if (field->is_packed()) {
            // An empty list writes nothing at all, not even a tag with length zero.
            if (count == 0) {
                return;
            }
            // Packed elements share one tag and carry none of their own. Field 4 holding 1 and 300
            // gives 22 03 01 AC 02: tag, length 3, then the two varints.
            std::string payload;
            for (lua_Unsigned i = 1; i <= count; ++i) {
                lua_rawgeti(L, index, static_cast<lua_Integer>(i));
                PutScalar(payload, field, Scalar(field, lua_gettop(L)));
                lua_pop(L, 1);
            }
            PutLength(out, field->number(), payload);
            return;
        }
        for (lua_Unsigned i = 1; i <= count; ++i) {
            lua_rawgeti(L, index, static_cast<lua_Integer>(i));
            // Zeros are written even for fields without presence, since dropping an element would
            // shift the ones after it.
            Value(field, lua_gettop(L), out, false, depth);
            lua_pop(L, 1);
        }
    }

    void Map(const FD* field, int index, std::string& out, int depth) {
        if (!lua_istable(L, index)) {
            Fail(field, "table", index);
        }
        // On the wire a map is a repeated message whose field 1 is the key and field 2 the value,
        // so each table pair becomes one small message.
        const FD* key = field->message_type()->map_key();
        const FD* value = field->message_type()->map_value();
        if (!key || !value) {
            luaL_error(L, "pb.encode: malformed map entry type '.%s'",
                       field->message_type()->full_name().c_str());
        }
        // Entries go out sorted by key, so that equal maps encode to equal bytes.
        struct Entry {
            uint64_t number = 0;  // integer and bool keys, as bits that sort like the values
            std::string text;     // string keys
            std::string bytes;
        };
        const bool textKey = key->cpp_type() == FD::CPPTYPE_STRING;
        const bool signedKey =
            key->cpp_type() == FD::CPPTYPE_INT32 || key->cpp_type() == FD::CPPTYPE_INT64;
        std::vector<Entry> entries;
        lua_pushnil(L);
        while (lua_next(L, index)) {
            // The reference lasts until the next emplace_back. A map nested in the value collects
            // its entries in a vector of its own, so it cannot move this one.
            Entry& entry = entries.emplace_back();
            lua_pushvalue(L, -2);  // converting a key in place would confuse lua_next
            const int k = lua_gettop(L);
            // This must run before the sort key is taken: it checks the key's type and range, and
            // turns a numeric key of a string map into text in the copied slot. Key and value are
            // both written even when zero.
            Value(key, k, entry.bytes, false, depth + 1);
            if (textKey) {
                size_t len = 0;
                const char* s = lua_tolstring(L, k, &len);
                entry.text.assign(s, len);
            } else {
                entry.number = KeyBits(key, k);
                if (signedKey) {
                    // Flipping the sign bit makes unsigned comparison follow signed order: -1
                    // becomes 0x7FFFFFFFFFFFFFFF, just below 0, which becomes 0x8000000000000000.
                    entry.number ^= uint64_t{1} << 63;
                }
            }
            // Drops the key copy, so the value is on top for the next call. Popping the value
            // afterwards leaves the original key there, as lua_next needs.
            lua_pop(L, 1);
            Value(value, lua_gettop(L), entry.bytes, false, depth + 1);
            lua_pop(L, 1);
        }
        // One comparison serves both kinds of map: text keys all have number 0 and are ordered by
        // text, while integer keys differ in number and have empty texts.
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            return a.number != b.number ? a.number < b.number : a.text < b.text;
        });
        for (const Entry& entry : entries) {
            PutLength(out, field->number(), entry.bytes);
        }
    }

    // A converted integer or bool key as a 64-bit value (sign-extended for signed kinds).
    uint64_t KeyBits(const FD* key, int index) {
        // Called after Value has accepted the same key, so the conversions here repeat ones that
        // already succeeded. The default covers both 64-bit kinds.
        switch (key->cpp_type()) {
            case FD::CPPTYPE_BOOL:
                return lua_toboolean(L, index) ? 1 : 0;
            case FD::CPPTYPE_INT32:
                return static_cast<uint64_t>(
                    static_cast<int64_t>(static_cast<int32_t>(Integer32(key, index))));
            case FD::CPPTYPE_UINT32:
                return Integer32(key, index);
            default:
                return Integer(key, index);
        }
    }

    // Held by reference, so the context has to outlive the encoder. Encode meets this by using a
    // temporary within one statement.
    const Context& m_ctx;
    lua_State* L;
};

// The unread bytes, from p up to but not including end. Readers take it by reference and advance
// p, and a nested message gets a narrower span so that it cannot read into its parent's data.
struct Span {
    const unsigned char* p;
    const unsigned char* end;
};

// Reads tags from a Span and stores values in Lua tables. Message dispatches to Field or Skip,
// which must consume exactly one value, because the next tag is read from wherever they leave the
// cursor.
class Decoder {
public:
    Decoder(const Context& ctx, const char* base)
        : m_ctx(ctx), L(ctx.L), m_base(reinterpret_cast<const unsigned char*>(base)) {}

    // Decodes into the table at `index` until the span ends or, for a group, its end tag.
    void Message(const gpb::Descriptor* type, int index, Span& s, int depth, int group) {
        if (depth > kMaxDepth) {
            Fail(s, "messages nested too deeply");
        }
        luaL_checkstack(L, 8, "pb.decode");
        while (s.p < s.end) {
            const uint64_t tag = Varint(s);
            const uint64_t number = tag >> 3;
            const int wire = static_cast<int>(tag & 7);
            // Done on the 64-bit number before it is narrowed to int, so an oversized number
            // cannot wrap round to a valid field.
            if (number == 0 || number > kMaxFieldNumber) {
                Fail(s, "invalid field number");
            }
            if (wire == kEndGroup) {
                // Outside a group the parameter is 0, which no checked number equals, so a stray
                // end tag is an error there as well.
                if (static_cast<uint64_t>(group) != number) {
                    Fail(s, "unexpected end-group tag");
                }
                // Defaults go in after the fields, so only those still missing are filled.
                ApplyDefaults(type, index);
                return;
            }
            const FD* field = type->FindFieldByNumber(static_cast<int>(number));
            if (field) {
                Field(field, wire, index, s, depth);
            } else {
                // Fields unknown to the schema are passed over and not kept, so encoding the table
                // again does not bring them back.
                Skip(s, wire, number, depth);
            }
        }
        if (group) {
            Fail(s, "unterminated group");
        }
        ApplyDefaults(type, index);
    }

private:
    [[noreturn]] void Fail(const Span& s, const char* what) {
        // Every span points into the same input buffer, so the offset counts from the start of the
        // whole input even inside nested messages.
        luaL_error(L, "pb.decode: %s at offset %d", what, static_cast<int>(s.p - m_base));
        __builtin_unreachable();
    }

    uint64_t Varint(Span& s) {
        uint64_t value = 0;
        // Shifts run from 0 to 63, which allows ten bytes. At shift 63 just the lowest bit of the
        // tenth byte fits and the others fall away. AC 02 gives 44 + (2 << 7) = 300.
        for (int shift = 0; shift < 64; shift += 7) {
            if (s.p >= s.end) {
                Fail(s, "truncated varint");
            }
            const unsigned byte = *s.p++;
            value |= static_cast<uint64_t>(byte & 0x7f) << shift;
            if (!(byte & 0x80)) {
                return value;
            }
        }
        Fail(s, "varint longer than 10 bytes");
    }

    uint64_t Fixed(Span& s, int bytes) {
        // Compares against the bytes remaining instead of advancing the pointer first, so no
        // pointer past the buffer is ever formed.
        if (s.end - s.p < bytes) {
            Fail(s, "truncated fixed-width value");
        }
        uint64_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            value |= static_cast<uint64_t>(s.p[i]) << (8 * i);
        }
        s.p += bytes;
        return value;
    }

    Span Length(Span& s) {
        const uint64_t len = Varint(s);
        // The length is compared as a full 64-bit number before any pointer arithmetic, so a huge
        // value cannot wrap the pointer.
        if (len > static_cast<uint64_t>(s.end - s.p)) {
            Fail(s, "length past the end of the data");
        }
        Span inner{s.p, s.p + len};
        // The outer cursor passes the whole payload at once, and the caller reads the returned
        // span on its own.
        s.p += len;
        return inner;
    }

    // Moves past one value without touching the Lua stack. The same readers are used as for known
    // fields, so truncated data is reported here too.
    void Skip(Span& s, int wire, uint64_t number, int depth) {
        switch (wire) {
            case kVarint:
                Varint(s);
                return;
            case kFixed64:
                Fixed(s, 8);
                return;
            case kLength:
                Length(s);
                return;
            case kFixed32:
                Fixed(s, 4);
                return;
            case kStartGroup:
                // The group's contents lie one level deeper, so a group met at the limit is
                // already refused. This matches the limit for decoded groups.
                if (depth >= kMaxDepth) {
                    Fail(s, "groups nested too deeply");
                }
                for (;;) {
                    if (s.p >= s.end) {
                        Fail(s, "unterminated group");
                    }
                    const uint64_t tag = Varint(s);
                    const int inner = static_cast<int>(tag & 7);
                    if (inner == kEndGroup) {
                        // The end tag must carry the number of the group being skipped. Inner
                        // groups consume their own end tags in the recursive call.
                        if ((tag >> 3) != number) {
                            Fail(s, "unexpected end-group tag");
                        }
                        return;
                    }
                    Skip(s, inner, tag >> 3, depth + 1);
                }
            // Message and the group loop above handle end tags themselves, so this is reached from
            // map entries, which are never groups.
            case kEndGroup:
                Fail(s, "unexpected end-group tag");
            default:
                Fail(s, "invalid wire type");
        }
    }

    // Reads one numeric, boolean or enum value's wire bits.
    uint64_t ReadScalar(const FD* field, Span& s) {
        switch (WireTypeOf(field->type())) {
            case kFixed32:
                return Fixed(s, 4);
            case kFixed64:
                return Fixed(s, 8);
            default:
                return Varint(s);
        }
    }

    void PushScalar(const FD* field, uint64_t bits) {
        const Options& options = m_ctx.options;
        // The 32-bit kinds use just the low half. An int32 of -1 arrives as a varint with all 64
        // bits set, and its low half still reads as -1.
        const auto low = static_cast<uint32_t>(bits);
        switch (field->type()) {
            case FD::TYPE_INT32:
            case FD::TYPE_SFIXED32:
                lua_pushinteger(L, static_cast<int32_t>(low));
                break;
            case FD::TYPE_UINT32:
            case FD::TYPE_FIXED32:
                lua_pushinteger(L, low);
                break;
            case FD::TYPE_SINT32:
                // Undoes ZigZag: the lowest bit selects an all-ones or zero mask. For 3 this is 1
                // ^ 0xFFFFFFFF, which is -2 as a signed number.
                lua_pushinteger(L, static_cast<int32_t>((low >> 1) ^ (0 - (low & 1))));
                break;
            case FD::TYPE_INT64:
            case FD::TYPE_SFIXED64:
                PushInt64(L, options, static_cast<int64_t>(bits));
                break;
            case FD::TYPE_SINT64:
                PushInt64(L, options, static_cast<int64_t>((bits >> 1) ^ (0 - (bits & 1))));
                break;
            case FD::TYPE_BOOL:
                // Any nonzero varint counts as true, not just 1.
                lua_pushboolean(L, bits != 0);
                break;
            case FD::TYPE_ENUM:
                PushEnum(L, options, field->enum_type(), static_cast<int32_t>(low));
                break;
            case FD::TYPE_FLOAT: {
                float f;
                std::memcpy(&f, &low, sizeof f);
                lua_pushnumber(L, f);
                break;
            }
            case FD::TYPE_DOUBLE: {
                double d;
                std::memcpy(&d, &bits, sizeof d);
                lua_pushnumber(L, d);
                break;
            }
            default:  // uint64, fixed64
                PushUInt64(L, options, bits);
        }
    }

    // Reads and pushes one value of the field's wire type.
    void PushValue(const FD* field, Span& s, int depth) {
        switch (field->type()) {
            case FD::TYPE_STRING:
            case FD::TYPE_BYTES: {
                const Span text = Length(s);
                lua_pushlstring(L, reinterpret_cast<const char*>(text.p), text.end - text.p);
                return;
            }
            case FD::TYPE_MESSAGE: {
                // The cursor is already past the payload when the inner message is decoded, and
                // that message must use up its own span. The new table is left on the stack as the
                // pushed value.
                Span inner = Length(s);
                lua_newtable(L);
                Message(field->message_type(), lua_gettop(L), inner, depth + 1, 0);
                return;
            }
            case FD::TYPE_GROUP:
                lua_newtable(L);
                // A group has no length, so it reads from the parent's span and stops after its
                // own end tag, leaving the cursor on the parent's next field.
                Message(field->message_type(), lua_gettop(L), s, depth + 1, field->number());
                return;
            default:
                PushScalar(field, ReadScalar(field, s));
        }
    }

    // Pushes t[field] when it is a table, else a new table stored there.
    void PushTableField(const FD* field, int index) {
        PushName(L, field);
        // Reusing a table already there is what lets repeated elements append, map entries add up
        // and message fields merge, including with contents the caller's table had before
        // decoding.
        if (lua_rawget(L, index) == LUA_TTABLE) {
            return;
        }
        lua_pop(L, 1);
        lua_newtable(L);
        PushName(L, field);
        // The copy is consumed by the store, so one reference to the new table stays on top, just
        // as in the case of an existing one.
        lua_pushvalue(L, -2);
        lua_rawset(L, index);
    }

    void Field(const FD* field, int wire, int index, Span& s, int depth) {
        if (field->is_map()) {
            // A wire type that does not fit the schema is treated like an unknown field: the value
            // is skipped and no error is raised.
            if (wire != kLength) {
                Skip(s, wire, field->number(), depth);
                return;
            }
            Span entry = Length(s);
            PushTableField(field, index);
            MapEntry(field, entry, lua_gettop(L), depth + 1);
            lua_pop(L, 1);
            return;
        }
        const int expected = WireTypeOf(field->type());
        if (field->is_repeated()) {
            // Numeric lists are accepted both packed and one element per tag, however the field is
            // declared, because protobuf parsers must read either form.
            const bool packed = wire == kLength && Packable(field->type());
            if (!packed && wire != expected) {
                Skip(s, wire, field->number(), depth);
                return;
            }
            Span values{};
            if (packed) {
                values = Length(s);
                if (values.p == values.end) {
                    return;  // an empty run adds no list, as an empty list encodes to nothing
                }
            }
            PushTableField(field, index);
            const int list = lua_gettop(L);
            // Counting starts at the current length, so later elements or runs append. With two
            // values present, the next one goes to index 3.
            auto n = static_cast<lua_Integer>(lua_rawlen(L, list));
            if (packed) {
                // Reads are confined to the run, so an element cut off by its end raises an error
                // instead of taking bytes from the next field.
                while (values.p < values.end) {
                    PushScalar(field, ReadScalar(field, values));
                    lua_rawseti(L, list, ++n);
                }
            } else {
                PushValue(field, s, depth);
                lua_rawseti(L, list, ++n);
            }
            lua_pop(L, 1);
            return;
        }
        if (wire != expected) {
            Skip(s, wire, field->number(), depth);
            return;
        }
        // A oneof keeps only its last member.
        if (const gpb::OneofDescriptor* oneof = field->real_containing_oneof()) {
            // Clears the other members before the new one is stored. The field itself is left
            // alone, so a message member that occurs twice can still merge.
            for (int i = 0; i < oneof->field_count(); ++i) {
                if (oneof->field(i) != field) {
                    PushName(L, oneof->field(i));
                    lua_pushnil(L);
                    lua_rawset(L, index);
                }
            }
        }
        if (field->type() == FD::TYPE_MESSAGE || field->type() == FD::TYPE_GROUP) {
            // Repeated occurrences of a message field merge, as in every protobuf parser.
            PushTableField(field, index);
            if (field->type() == FD::TYPE_MESSAGE) {
                Span inner = Length(s);
                Message(field->message_type(), lua_gettop(L), inner, depth + 1, 0);
            } else {
                Message(field->message_type(), lua_gettop(L), s, depth + 1, field->number());
            }
            lua_pop(L, 1);
            return;
        }
        PushName(L, field);
        PushValue(field, s, depth);
        lua_rawset(L, index);
    }

    // Decodes one key and value pair and stores it in the map table at the given index. Key and
    // value may come in either order, repeat or be missing.
    void MapEntry(const FD* field, Span& s, int map, int depth) {
        const FD* key = field->message_type()->map_key();
        const FD* value = field->message_type()->map_value();
        if (!key || !value) {
            luaL_error(L, "pb.decode: malformed map entry type '.%s'",
                       field->message_type()->full_name().c_str());
        }
        if (depth > kMaxDepth) {
            Fail(s, "messages nested too deeply");
        }
        // Two nil slots stand for the key and value not seen yet. They stay the top two stack
        // entries, in the order that the final lua_rawset takes them.
        lua_pushnil(L);
        lua_pushnil(L);
        const int k = lua_gettop(L) - 1;
        const int v = k + 1;
        while (s.p < s.end) {
            const uint64_t tag = Varint(s);
            const uint64_t number = tag >> 3;
            const int wire = static_cast<int>(tag & 7);
            if (number == 0 || number > kMaxFieldNumber) {
                Fail(s, "invalid field number");
            }
            const FD* which = number == 1 ? key : number == 2 ? value : nullptr;
            if (!which || wire != WireTypeOf(which->type())) {
                Skip(s, wire, number, depth);
                continue;
            }
            // If the value message occurs again within the entry, it merges into the first table.
            // A repeated key or scalar value simply replaces the earlier one.
            if (which == value && value->type() == FD::TYPE_MESSAGE) {
                Span inner = Length(s);
                if (!lua_istable(L, v)) {
                    lua_newtable(L);
                    lua_replace(L, v);
                }
                Message(value->message_type(), v, inner, depth + 1, 0);
            } else {
                PushValue(which, s, depth);
                lua_replace(L, which == key ? k : v);
            }
        }
        // An absent key means the key type's default, such as 0 or an empty string. It must be
        // filled in because Lua refuses nil as a table key.
        if (lua_isnil(L, k)) {
            PushDefault(m_ctx, key);
            lua_replace(L, k);
        }
        if (lua_isnil(L, v)) {
            if (value->type() == FD::TYPE_MESSAGE) {
                lua_newtable(L);
                // Decoding an empty span runs the normal end of a message, so an omitted message
                // value gets the same defaults as one sent empty.
                Span empty{s.end, s.end};
                Message(value->message_type(), lua_gettop(L), empty, depth + 1, 0);
            } else {
                PushDefault(m_ctx, value);
            }
            lua_replace(L, v);
        }
        // A key that was already in the map gets the newer value, so the last entry on the wire
        // wins.
        lua_rawset(L, map);
    }

    // Runs at the end of each decoded message, nested ones included, and changes only fields that
    // are still nil. In Auto mode, proto3 types get copies and the others get none.
    void ApplyDefaults(const gpb::Descriptor* type, int index) {
        Options::Defaults mode = m_ctx.options.defaults;
        if (mode == Options::Defaults::Auto) {
            mode = type->file()->syntax() == gpb::FileDescriptor::SYNTAX_PROTO3
                       ? Options::Defaults::Copy
                       : Options::Defaults::None;
        }
        // The defaults are only reachable through __index and the table itself stays sparse.
        // Returning here also means that decodeDefaultArray adds no lists in this mode.
        if (mode == Options::Defaults::Metatable) {
            PushMetatable(type);
            lua_setmetatable(L, index);
            return;
        }
        if (mode == Options::Defaults::Copy) {
            PushDefaults(m_ctx, type);
            const int defaults = lua_gettop(L);
            lua_pushnil(L);
            // With key and value on the stack, a copy of the key fetches the current field. If
            // that is nil, both pushes use -3: the first reaches the key and, with the stack one
            // higher, the second reaches the value.
            while (lua_next(L, defaults)) {
                lua_pushvalue(L, -2);
                if (lua_rawget(L, index) == LUA_TNIL) {
                    lua_pushvalue(L, -3);
                    lua_pushvalue(L, -3);
                    lua_rawset(L, index);
                }
                // Removes the fetched field and the default value but keeps the key for lua_next.
                lua_pop(L, 2);
            }
            lua_pop(L, 1);
        }
        // Each message gets new empty lists, since appending to one shared from a cached defaults
        // table would show up in other messages. Map fields count as repeated and get an empty
        // table too.
        if (mode == Options::Defaults::Copy || m_ctx.options.decodeDefaultArray) {
            for (const FD* field : m_ctx.schema.Fields(type)) {
                if (!field->is_repeated()) {
                    continue;
                }
                PushName(L, field);
                if (lua_rawget(L, index) == LUA_TNIL) {
                    PushName(L, field);
                    lua_newtable(L);
                    lua_rawset(L, index);
                }
                lua_pop(L, 1);
            }
        }
    }

    // A metatable whose __index is the type's defaults table, made once per type.
    void PushMetatable(const gpb::Descriptor* type) {
        // Metatables are kept in the cache under the type's full name, so all messages of a type
        // share one.
        lua_getfield(L, m_ctx.cacheIndex, "meta");
        lua_pushlstring(L, type->full_name().data(), type->full_name().size());
        if (lua_rawget(L, -2) == LUA_TTABLE) {
            lua_remove(L, -2);
            return;
        }
        lua_pop(L, 1);
        lua_createtable(L, 0, 1);
        PushDefaults(m_ctx, type);
        lua_setfield(L, -2, "__index");
        lua_pushlstring(L, type->full_name().data(), type->full_name().size());
        lua_pushvalue(L, -2);
        // The stack holds the cache table, the metatable, the name and a copy of the metatable, so
        // -4 is the cache. Removing the cache table afterwards leaves just the metatable.
        lua_rawset(L, -4);
        lua_remove(L, -2);
    }

    const Context& m_ctx;
    lua_State* L;
    // Start of the whole input, used only to work out offsets for error messages.
    const unsigned char* m_base;
};

}  // namespace

std::string Encode(const Context& ctx, const gpb::Descriptor* type, int index) {
    std::string out;
    // The index is made absolute first, as a relative one such as -1 would point elsewhere after
    // the first push.
    Encoder(ctx).Message(type, lua_absindex(ctx.L, index), out, 0);
    return out;
}

// Decodes into an existing table and keeps what it holds, so new data merges with it. If an error
// is raised midway, the fields read before it remain in the table.
void Decode(const Context& ctx, const gpb::Descriptor* type, std::string_view bytes, int index) {
    const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
    Span s{begin, begin + bytes.size()};
    Decoder(ctx, bytes.data()).Message(type, lua_absindex(ctx.L, index), s, 0, 0);
}

// Leaves the cached table itself on the stack, not a copy, so changing it affects later users of
// the type's defaults. The cache index is used after other values are pushed, so it must not be
// relative to the stack top.
void PushDefaults(const Context& ctx, const gpb::Descriptor* type) {
    lua_State* L = ctx.L;
    luaL_checkstack(L, 6, "pb.defaults");
    const std::string& name = type->full_name();
    // The order matters: defaults stored under "user" take precedence over those worked out from
    // the schema.
    for (const char* cache : {"user", "computed"}) {
        lua_getfield(L, ctx.cacheIndex, cache);
        lua_pushlstring(L, name.data(), name.size());
        if (lua_rawget(L, -2) == LUA_TTABLE) {
            lua_remove(L, -2);
            return;
        }
        lua_pop(L, 2);
    }
    lua_newtable(L);
    for (const FD* field : ctx.schema.Fields(type)) {
        // These fields have no entry, so they stay nil when absent. That includes proto3 optional
        // fields, which protobuf places in a synthetic oneof.
        if (field->is_repeated() || field->containing_oneof() ||
            field->cpp_type() == FD::CPPTYPE_MESSAGE) {
            continue;
        }
        PushName(L, field);
        PushDefault(ctx, field);
        lua_rawset(L, -3);
    }
    lua_getfield(L, ctx.cacheIndex, "computed");
    lua_pushlstring(L, name.data(), name.size());
    // At this point -3 is the new defaults table, below the cache table and the name. After the
    // store and the pop, it is alone on top as the result.
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

// Pushes exactly one value in every case, nil for message types, so callers can store or replace
// without checking. 64-bit and enum defaults go through the same helpers as decoded values and so
// look the same in Lua.
void PushDefault(const Context& ctx, const gpb::FieldDescriptor* field) {
    lua_State* L = ctx.L;
    switch (field->cpp_type()) {
        case FD::CPPTYPE_INT32:
            lua_pushinteger(L, field->default_value_int32());
            break;
        case FD::CPPTYPE_UINT32:
            lua_pushinteger(L, field->default_value_uint32());
            break;
        case FD::CPPTYPE_INT64:
            PushInt64(L, ctx.options, field->default_value_int64());
            break;
        case FD::CPPTYPE_UINT64:
            PushUInt64(L, ctx.options, field->default_value_uint64());
            break;
        case FD::CPPTYPE_DOUBLE:
            lua_pushnumber(L, field->default_value_double());
            break;
        case FD::CPPTYPE_FLOAT:
            lua_pushnumber(L, field->default_value_float());
            break;
        case FD::CPPTYPE_BOOL:
            lua_pushboolean(L, field->default_value_bool());
            break;
        case FD::CPPTYPE_ENUM: {
            const gpb::EnumValueDescriptor* value = field->default_value_enum();
            PushEnum(L, ctx.options, field->enum_type(), value ? value->number() : 0);
            break;
        }
        case FD::CPPTYPE_STRING:
            lua_pushlstring(L, field->default_value_string().data(),
                            field->default_value_string().size());
            break;
        default:
            lua_pushnil(L);
    }
}

}  // namespace lua::pb
