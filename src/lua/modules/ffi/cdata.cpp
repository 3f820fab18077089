/*
 * Converts values between Lua and C memory and builds the userdata that stand for C values in Lua.
 * ToC writes one Lua value into C storage by the kind of the target type and is called again for
 * array elements and record members; FromC goes the other way, copying scalars and pointers but
 * pushing arrays and records as references. Initialize works on top of ToC and spreads several Lua
 * arguments over one object. Integers travel as a 64-bit pattern that StoreInt cuts to the
 * target's size. Failed conversions raise Lua errors, possibly after part of the target was
 * written.
 */
#include "lua/modules/ffi/cdata.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace lua::ffi {

// The map's Callback objects hold their closures as raw pointers, so these are freed by hand.
// Function pointers that C still keeps are dead afterwards.
State::~State() {
    for (auto& [code, cb] : callbacks) {
        ffi_closure_free(cb->closure);
    }
}

// Works only inside a C function whose first upvalue is the State; elsewhere the result is not a
// State.
State* GetState(lua_State* L) {
    return static_cast<State*>(lua_touserdata(L, lua_upvalueindex(1)));
}

// Returns the cdata or ctype at idx, or null for any other value. Userdata are recognized by the
// identity of their metatable, either of the two the State knows, so those of other libraries are
// never read as CData.
CData* ToCData(lua_State* L, State* s, int idx) {
    if (lua_type(L, idx) != LUA_TUSERDATA || !lua_getmetatable(L, idx)) {
        return nullptr;
    }
    const void* mt = lua_topointer(L, -1);
    lua_pop(L, 1);
    if (mt != s->meta && mt != s->gcMeta) {
        return nullptr;
    }
    return static_cast<CData*>(lua_touserdata(L, idx));
}

// Stricter than ToCData: raises for other values and also for a ctype, which has no bytes to work
// on.
CData* CheckCData(lua_State* L, State* s, int idx) {
    CData* cd = ToCData(L, s, idx);
    if (cd == nullptr || cd->isCtype) {
        luaL_error(L, "bad argument #%d (cdata expected, got %s)", idx,
                   DescribeValue(L, s, idx).c_str());
    }
    return cd;
}

// Pushes a cdata that holds its own zeroed bytes, placed behind the CData header. Its first user
// value stays nil, which PushRef takes as the sign that the object owns its memory.
CData* NewCData(lua_State* L, State* s, const CType* t, std::size_t size) {
    const std::size_t align = std::max<std::size_t>(t->align, 1);
    const std::size_t extra = align > alignof(std::max_align_t) ? align : 0;
    std::size_t total = 0;
    // Checked because size can come from an array length; a wrapped total would allocate too
    // little.
    if (!AddSize(sizeof(CData) + extra, size, &total)) {
        luaL_error(L, "size of '%s' overflows", TypeName(t).c_str());
    }
    auto* cd = static_cast<CData*>(lua_newuserdatauv(L, total, 2));
    auto address = reinterpret_cast<std::uintptr_t>(cd + 1);
    // Rounds up to the next multiple of align and leaves an aligned address alone: with align 32,
    // 100 becomes 128 and 128 stays 128.
    address = (address + align - 1) / align * align;
    cd->type = t;
    cd->ptr = reinterpret_cast<void*>(address);
    cd->isCtype = false;
    std::memset(cd->ptr, 0, size);
    lua_rawgeti(L, LUA_REGISTRYINDEX, s->metaRef);
    lua_setmetatable(L, -2);
    return cd;
}

// Pushes a cdata that points at bytes elsewhere without copying them. With owner 0 nothing is kept
// alive, and the caller must know that the memory lasts long enough.
void PushRef(lua_State* L, State* s, const CType* t, void* p, int owner) {
    if (owner != 0) {
        // Made absolute before the push below, which would shift a relative index.
        owner = lua_absindex(L, owner);
    }
    auto* cd = static_cast<CData*>(lua_newuserdatauv(L, sizeof(CData), 2));
    cd->type = t;
    cd->ptr = p;
    cd->isCtype = false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, s->metaRef);
    lua_setmetatable(L, -2);
    if (owner != 0) {
        // Anchor the object that owns the bytes, not a reference in between.
        if (lua_getiuservalue(L, owner, 1) == LUA_TNIL) {
            lua_pop(L, 1);
            lua_pushvalue(L, owner);
        }
        lua_setiuservalue(L, -2, 1);
    }
}

// Pushes a cdata that stands for the type itself. Its ptr is null, so code that reads bytes has to
// test isCtype first.
void PushCtype(lua_State* L, State* s, const CType* t) {
    auto* cd = static_cast<CData*>(lua_newuserdatauv(L, sizeof(CData), 0));
    cd->type = t;
    cd->ptr = nullptr;
    cd->isCtype = true;
    lua_rawgeti(L, LUA_REGISTRYINDEX, s->metaRef);
    lua_setmetatable(L, -2);
}

// Reads an integer of the type's size and extends it to 64 bits, by sign unless the type is
// unsigned. The byte FF gives 255 as uint8_t and all ones, that is -1, as int8_t. The copies
// through memcpy allow addresses that are not aligned.
std::uint64_t LoadInt(const CType* t, const void* p) {
    if (t->kind == Kind::Bool) {
        std::uint8_t b;
        std::memcpy(&b, p, 1);
        return b != 0;
    }
    switch (t->size) {
        case 1: {
            std::uint8_t v;
            std::memcpy(&v, p, 1);
            return t->isUnsigned ? v : static_cast<std::uint64_t>(static_cast<std::int8_t>(v));
        }
        case 2: {
            std::uint16_t v;
            std::memcpy(&v, p, 2);
            return t->isUnsigned ? v : static_cast<std::uint64_t>(static_cast<std::int16_t>(v));
        }
        case 4: {
            std::uint32_t v;
            std::memcpy(&v, p, 4);
            return t->isUnsigned ? v : static_cast<std::uint64_t>(static_cast<std::int32_t>(v));
        }
        default: {
            std::uint64_t v;
            std::memcpy(&v, p, 8);
            return v;
        }
    }
}

// Keeps the low bits that fit, so values wrap as in C: 300 stored as uint8_t becomes 44, and -1
// stored as uint16_t becomes 65535. A bool is not cut but tested, so 256 is stored as 1.
void StoreInt(const CType* t, void* p, std::uint64_t bits) {
    if (t->kind == Kind::Bool) {
        const std::uint8_t b = bits != 0;
        std::memcpy(p, &b, 1);
        return;
    }
    switch (t->size) {
        case 1: {
            const auto v = static_cast<std::uint8_t>(bits);
            std::memcpy(p, &v, 1);
            break;
        }
        case 2: {
            const auto v = static_cast<std::uint16_t>(bits);
            std::memcpy(p, &v, 2);
            break;
        }
        case 4: {
            const auto v = static_cast<std::uint32_t>(bits);
            std::memcpy(p, &v, 4);
            break;
        }
        default:
            std::memcpy(p, &bits, 8);
    }
}

// Truncates toward zero and covers both the signed and the unsigned 64-bit range, since the
// target's sign is not known here: -1.5 gives the bits of -1, and 2^63 gives the same bits as the
// unsigned value. NaN gives 0.
std::uint64_t DoubleToBits(double d) {
    if (std::isnan(d)) {
        return 0;
    }
    // The range is tested first because C++ leaves the conversion of a double that does not fit
    // undefined. The upper bound is exclusive, as 2^63 itself no longer fits an int64_t.
    if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(d));
    }
    if (d >= 0 && d < 18446744073709551616.0) {
        return static_cast<std::uint64_t>(d);
    }
    // Shared result for everything outside both ranges, the infinities included.
    return std::uint64_t{1} << 63;
}

namespace {

double LoadFloat(const CType* t, const void* p) {
    if (t->size == 4) {
        float f;
        std::memcpy(&f, p, 4);
        return f;
    }
    double d;
    std::memcpy(&d, p, 8);
    return d;
}

void StoreFloat(const CType* t, void* p, double d) {
    if (t->size == 4) {
        float f;
        // Narrowing a double beyond float's range is undefined in C++, so 1e300 is turned into
        // infinity explicitly. NaN fails the comparison and therefore has its own test.
        if (std::isnan(d) || std::fabs(d) <= std::numeric_limits<float>::max()) {
            f = static_cast<float>(d);
        } else {
            f = d > 0 ? std::numeric_limits<float>::infinity()
                      : -std::numeric_limits<float>::infinity();
        }
        std::memcpy(p, &f, 4);
    } else {
        std::memcpy(p, &d, 8);
    }
}

// A Lua number or a number cdata as integer bits for t (integers wrap, floats truncate).
bool IntegerBits(lua_State* L, State* s, int idx, std::uint64_t* bits) {
    // The type is tested rather than asking Lua to convert, so a numeric string such as "5" is not
    // accepted as a number.
    if (lua_type(L, idx) == LUA_TNUMBER) {
        lua_Integer i;
        if (lua_isinteger(L, idx)) {
            i = lua_tointeger(L, idx);
            *bits = static_cast<std::uint64_t>(i);
        } else {
            *bits = DoubleToBits(lua_tonumber(L, idx));
        }
        return true;
    }
    const CData* cd = ToCData(L, s, idx);
    if (cd == nullptr || cd->isCtype) {
        return false;
    }
    const CType* u = cd->type->unqual;
    if (u->IsInteger()) {
        *bits = LoadInt(u, cd->ptr);
        return true;
    }
    if (u->kind == Kind::Float) {
        *bits = DoubleToBits(LoadFloat(u, cd->ptr));
        return true;
    }
    return false;
}

[[noreturn]] void ConvError(lua_State* L, State* s, int idx, const CType* t) {
    const std::string from = DescribeValue(L, s, idx);
    const std::string to = TypeName(t);
    // CallC sets the argument number while it converts arguments; at 0 the message names just the
    // types.
    if (s->argument > 0) {
        luaL_error(L, "bad argument #%d (cannot convert '%s' to '%s')", s->argument, from.c_str(),
                   to.c_str());
    }
    luaL_error(L, "cannot convert '%s' to '%s'", from.c_str(), to.c_str());
    std::abort();  // luaL_error does not return
}

// Finds the address for a Lua value and writes it to dst. Conv::Cast lifts most type checks, but a
// Lua function still needs a function pointer type.
void ToPointer(lua_State* L, State* s, int idx, const CType* t, void* dst, Conv how,
               std::vector<void*>* temporaries) {
    void* v = nullptr;
    const CType* pointee = t->unqual->target;
    switch (lua_type(L, idx)) {
        case LUA_TNIL:
            break;
        case LUA_TLIGHTUSERDATA:
            v = lua_touserdata(L, idx);
            break;
        case LUA_TSTRING: {
            const CType* p = pointee->unqual;
            // Without a cast a string fits void * and pointers to 1-byte integers, signed or not;
            // an int * is refused.
            if (how != Conv::Cast && p->kind != Kind::Void &&
                !(p->kind == Kind::Int && p->size == 1)) {
                ConvError(L, s, idx, t);
            }
            // This is the address of Lua's own copy of the string. Nothing here keeps the string
            // alive, so whoever stores the pointer must hold on to the string as well.
            v = const_cast<char*>(lua_tostring(L, idx));
            break;
        }
        case LUA_TNUMBER: {
            std::uint64_t bits;
            // A plain number becomes an address by cast alone, which stops an integer from
            // slipping into a pointer parameter by mistake.
            if (how != Conv::Cast || !IntegerBits(L, s, idx, &bits)) {
                ConvError(L, s, idx, t);
            }
            v = reinterpret_cast<void*>(static_cast<std::uintptr_t>(bits));
            break;
        }
        case LUA_TFUNCTION:
            if (pointee->unqual->kind != Kind::Function) {
                ConvError(L, s, idx, t);
            }
            v = NewCallback(L, s, idx, pointee->unqual, temporaries != nullptr);
            // With a list the caller frees the callback, as CallScope does after the call. Without
            // one, as for a function inside a table initializer, it stays until FreeCallback or
            // the end of the State.
            if (temporaries != nullptr) {
                temporaries->push_back(v);
            }
            break;
        case LUA_TUSERDATA: {
            const CData* cd = ToCData(L, s, idx);
            if (cd == nullptr) {
                // Other userdata are untyped memory: void * only, or a FILE * for a Lua file.
                const Kind k = pointee->unqual->kind;
                if (how != Conv::Cast && k != Kind::Void &&
                    !(k == Kind::Record && luaL_testudata(L, idx, LUA_FILEHANDLE))) {
                    ConvError(L, s, idx, t);
                }
                if (auto* file =
                        static_cast<luaL_Stream*>(luaL_testudata(L, idx, LUA_FILEHANDLE))) {
                    v = file->f;
                } else {
                    v = lua_touserdata(L, idx);
                }
                break;
            }
            const CType* from = nullptr;
            if (cd->isCtype) {
                ConvError(L, s, idx, t);
            }
            // Pointers, functions, arrays and records yield an address here; number cdata do not
            // and go on to the integer cast below.
            if (PointerOf(cd, &v, &from)) {
                if (how != Conv::Cast && !PointeesCompatible(pointee, from)) {
                    ConvError(L, s, idx, t);
                }
                break;
            }
            std::uint64_t bits;
            if (how != Conv::Cast || !IntegerBits(L, s, idx, &bits)) {
                ConvError(L, s, idx, t);
            }
            v = reinterpret_cast<void*>(static_cast<std::uintptr_t>(bits));
            break;
        }
        default:
            ConvError(L, s, idx, t);
    }
    std::memcpy(dst, &v, sizeof v);
}

// Copies element 0 over the others, as one initializer fills a whole array. Elements of no size
// need no copies, however many there are.
void RepeatFirst(unsigned char* bytes, const CType* elem, std::int64_t count) {
    if (elem->size == 0) {
        return;
    }
    for (std::int64_t i = 1; i < count; ++i) {
        std::memcpy(bytes + static_cast<std::size_t>(i) * elem->size, bytes, elem->size);
    }
}

// Fills an array from a table and leaves the elements after the first nil untouched, so the caller
// zeroes them beforehand. tbl has to be absolute, because the values pushed here would shift a
// relative index.
void InitArrayFromTable(lua_State* L, State* s, int tbl, const CType* t, void* p, bool vla) {
    const CType* elem = t->target;
    auto* bytes = static_cast<unsigned char*>(p);
    // A value at index 0 makes the table zero-based; otherwise it starts at 1, the usual Lua way.
    const lua_Integer base = lua_rawgeti(L, tbl, 0) == LUA_TNIL ? 1 : 0;
    lua_pop(L, 1);
    std::int64_t n = 0;
    for (; n < t->count; ++n) {
        if (lua_rawgeti(L, tbl, base + n) == LUA_TNIL) {
            lua_pop(L, 1);
            break;
        }
        ToC(L, s, -1, elem, bytes + static_cast<std::size_t>(n) * elem->size, Conv::Init);
        lua_pop(L, 1);
    }
    // A full array may still have a value left in the table: {1, 2, 3} for int[2] stops at n = 2,
    // finds the 3 and raises.
    if (n == t->count) {
        const bool excess = lua_rawgeti(L, tbl, base + n) != LUA_TNIL;
        lua_pop(L, 1);
        if (excess) {
            luaL_error(L, "too many initializers for '%s'", TypeName(t).c_str());
        }
    }
    // One value fills the whole array: {5} for int[3] gives 5, 5, 5, while {5, 6} gives 5, 6 and
    // leaves the third element as it was. For vla the single value stays in element 0.
    if (n == 1 && !vla) {
        RepeatFirst(bytes, elem, t->count);
    }
}

// A value at index 0 or 1 makes the table positional, and named keys are then ignored. Otherwise
// each field is looked up by name, and fields without a value are left untouched.
void InitRecordFromTable(lua_State* L, State* s, int tbl, const CType* t, void* p) {
    auto* bytes = static_cast<unsigned char*>(p);
    const bool zero = lua_rawgeti(L, tbl, 0) != LUA_TNIL;
    const bool one = lua_rawgeti(L, tbl, 1) != LUA_TNIL;
    lua_pop(L, 2);
    if (zero || one) {  // positional
        lua_Integer i = zero ? 0 : 1;
        for (const Field& f : t->fields) {
            // The first nil ends the list, so a positional table cannot skip a field.
            if (lua_rawgeti(L, tbl, i++) == LUA_TNIL) {
                lua_pop(L, 1);
                break;
            }
            ToC(L, s, -1, f.type, bytes + f.offset, Conv::Init);
            lua_pop(L, 1);
            if (t->isUnion) {
                break;
            }
        }
        return;
    }
    for (const Field& f : t->fields) {
        // Members of an unnamed struct or union are written in the same table as the outer ones,
        // so that table is searched again for the inner type.
        if (f.name.empty()) {
            InitRecordFromTable(L, s, tbl, f.type, bytes + f.offset);
            continue;
        }
        if (lua_getfield(L, tbl, f.name.c_str()) == LUA_TNIL) {
            lua_pop(L, 1);
            continue;
        }
        ToC(L, s, -1, f.type, bytes + f.offset, Conv::Init);
        lua_pop(L, 1);
        // Members of a union share their bytes, so the first one found in declaration order is
        // used and further keys cannot overwrite it.
        if (t->isUnion) {
            break;
        }
    }
}

// A string into a char array: the bytes and a terminating zero, as far as the array holds.
bool StringToArray(lua_State* L, int idx, const CType* t, void* dst) {
    const CType* elem = t->target->unqual;
    if (lua_type(L, idx) != LUA_TSTRING || elem->kind != Kind::Int || elem->size != 1) {
        return false;
    }
    std::size_t len = 0;
    const char* str = lua_tolstring(L, idx, &len);
    // For char[4], "ab" gives n = 3: two bytes and the zero, with the last byte untouched.
    // "abcdef" gives n = 4: the bytes abcd and no terminating zero.
    const std::size_t n = std::min(len + 1, t->size);
    std::memcpy(dst, str, std::min(n, len));
    if (n > len) {
        static_cast<char*>(dst)[len] = '\0';
    }
    return true;
}

}  // namespace

// Gives the address a cdata stands for and the type found there. Pointers and functions store that
// address in their bytes, so it is read out; arrays and records are themselves the target, so the
// address is that of their bytes. Other kinds return false and leave the outputs alone.
bool PointerOf(const CData* cd, void** address, const CType** pointee) {
    if (cd->isCtype) {
        return false;
    }
    const CType* u = cd->type->unqual;
    switch (u->kind) {
        case Kind::Pointer:
            std::memcpy(address, cd->ptr, sizeof(void*));
            *pointee = u->target;
            return true;
        case Kind::Function:
            std::memcpy(address, cd->ptr, sizeof(void*));
            *pointee = u;
            return true;
        case Kind::Array:
            *address = cd->ptr;
            *pointee = u->target;
            return true;
        case Kind::Record:
            *address = cd->ptr;
            *pointee = u;
            return true;
        default:
            return false;
    }
}

// Converts the value at idx to type t and writes it to dst, which must have room for t. The value
// stays on the stack.
void ToC(lua_State* L, State* s, int idx, const CType* t, void* dst, Conv how,
         std::vector<void*>* temporaries) {
    // The helpers push metatables and table elements, so a relative index such as -1 would soon
    // name another value.
    idx = lua_absindex(L, idx);
    const CType* u = t->unqual;
    switch (u->kind) {
        case Kind::Bool: {
            if (lua_type(L, idx) == LUA_TBOOLEAN) {
                StoreInt(u, dst, lua_toboolean(L, idx));
                return;
            }
            std::uint64_t bits;
            if (!IntegerBits(L, s, idx, &bits)) {
                ConvError(L, s, idx, t);
            }
            StoreInt(u, dst, bits != 0);
            return;
        }
        case Kind::Int:
        case Kind::Enum: {
            std::uint64_t bits;
            if (IntegerBits(L, s, idx, &bits)) {
                StoreInt(u, dst, bits);
                return;
            }
            if (u->kind == Kind::Enum && lua_type(L, idx) == LUA_TSTRING) {
                auto it = s->types.symbols.find(lua_tostring(L, idx));
                // The name must be a constant of this very enum; a constant of another enum is
                // refused even if its value would fit.
                if (it != s->types.symbols.end() && it->second.kind == Symbol::Kind::Constant &&
                    it->second.type->unqual == u) {
                    StoreInt(u, dst, static_cast<std::uint64_t>(it->second.value));
                    return;
                }
                luaL_error(L, "'%s' is not a constant of '%s'", lua_tostring(L, idx),
                           TypeName(u).c_str());
            }
            // A cast turns a pointer, function, array or record into its address as an integer; a
            // type narrower than a pointer keeps just the low bits.
            if (how == Conv::Cast) {
                if (const CData* cd = ToCData(L, s, idx)) {
                    void* address = nullptr;
                    const CType* pointee = nullptr;
                    if (PointerOf(cd, &address, &pointee)) {
                        StoreInt(u, dst, reinterpret_cast<std::uintptr_t>(address));
                        return;
                    }
                }
            }
            ConvError(L, s, idx, t);
        }
        case Kind::Float: {
            if (lua_type(L, idx) == LUA_TNUMBER) {
                StoreFloat(u, dst, lua_tonumber(L, idx));
                return;
            }
            const CData* cd = ToCData(L, s, idx);
            if (cd != nullptr && !cd->isCtype && cd->type->unqual->IsNumber()) {
                const CType* from = cd->type->unqual;
                double d = 0;
                if (from->kind == Kind::Float) {
                    d = LoadFloat(from, cd->ptr);
                } else if (from->isUnsigned) {
                    d = static_cast<double>(LoadInt(from, cd->ptr));
                } else {
                    d = static_cast<double>(static_cast<std::int64_t>(LoadInt(from, cd->ptr)));
                }
                StoreFloat(u, dst, d);
                return;
            }
            ConvError(L, s, idx, t);
        }
        case Kind::Pointer:
            ToPointer(L, s, idx, t, dst, how, temporaries);
            return;
        case Kind::Array:
        case Kind::Record: {
            if (how == Conv::Cast) {
                ConvError(L, s, idx, t);
            }
            const CData* cd = ToCData(L, s, idx);
            // Same type apart from qualifiers, so the bytes can be copied whole. memmove is used
            // because source and target may be the same object.
            if (cd != nullptr && !cd->isCtype && cd->type->unqual == u) {
                std::memmove(dst, cd->ptr, u->size);
                return;
            }
            if (lua_type(L, idx) == LUA_TTABLE) {
                // Elements and members missing from the table end up as zero, as in a C
                // initializer.
                std::memset(dst, 0, u->size);
                if (u->kind == Kind::Array) {
                    if (!u->complete) {
                        ConvError(L, s, idx, t);
                    }
                    InitArrayFromTable(L, s, idx, u, dst, false);
                } else {
                    InitRecordFromTable(L, s, idx, u, dst);
                }
                return;
            }
            if (u->kind == Kind::Array && u->complete && StringToArray(L, idx, u, dst)) {
                return;
            }
            ConvError(L, s, idx, t);
        }
        default:
            ConvError(L, s, idx, t);
    }
}

// Pushes one Lua value for the C value at p. For a function, p is the code address itself, not a
// place that holds it.
void FromC(lua_State* L, State* s, const CType* t, void* p, int owner) {
    const CType* u = t->unqual;
    switch (u->kind) {
        case Kind::Void:
            lua_pushnil(L);
            return;
        case Kind::Bool:
            lua_pushboolean(L, LoadInt(u, p) != 0);
            return;
        case Kind::Int:
            // 64-bit integers, signed or not, stay cdata, so a uint64_t above the range of a Lua
            // integer keeps its value and type. Narrower ones fit and become plain Lua integers.
            if (u->size == 8) {
                CData* cd = NewCData(L, s, u, 8);
                std::memcpy(cd->ptr, p, 8);
                return;
            }
            lua_pushinteger(L, static_cast<lua_Integer>(LoadInt(u, p)));
            return;
        case Kind::Enum:
            lua_pushinteger(L, static_cast<lua_Integer>(LoadInt(u, p)));
            return;
        case Kind::Float:
            lua_pushnumber(L, LoadFloat(u, p));
            return;
        case Kind::Pointer: {
            CData* cd = NewCData(L, s, u, sizeof(void*));
            std::memcpy(cd->ptr, p, sizeof(void*));
            return;
        }
        case Kind::Function: {
            CData* cd = NewCData(L, s, u, sizeof(void*));
            // Stores the address in the cdata's bytes, where PointerOf expects it for functions.
            std::memcpy(cd->ptr, &p, sizeof(void*));
            return;
        }
        case Kind::Array:
        case Kind::Record:
            // No copy is made: the result refers to p, and writes through it reach the original. t
            // is passed instead of u to keep qualifiers such as const.
            PushRef(L, s, t, p, owner);
            return;
    }
}

// Initializes the object at p from the stack values first to last, as written in a constructor
// call. With no values it leaves the bytes as they are.
void Initialize(lua_State* L, State* s, const CType* t, void* p, int first, int last, bool vla) {
    const int n = last - first + 1;
    if (n <= 0) {
        return;
    }
    const CType* u = t->unqual;
    auto* bytes = static_cast<unsigned char*>(p);
    if (!u->IsAggregate()) {
        if (n > 1) {
            luaL_error(L, "too many initializers for '%s'", TypeName(t).c_str());
        }
        ToC(L, s, first, t, p, Conv::Init);
        return;
    }
    // A single value may describe the whole aggregate: a table, a cdata of the same type or a
    // string for a char array. Anything else falls through and becomes the first element or
    // member.
    if (n == 1) {
        const CData* cd = ToCData(L, s, first);
        if (lua_type(L, first) == LUA_TTABLE) {
            if (u->kind == Kind::Array) {
                InitArrayFromTable(L, s, first, u, p, vla);
            } else {
                InitRecordFromTable(L, s, first, u, p);
            }
            return;
        }
        if ((cd != nullptr && !cd->isCtype && cd->type->unqual == u) ||
            (u->kind == Kind::Array && StringToArray(L, first, u, p))) {
            // In the string case StringToArray has already written the bytes and cd is null, so
            // the copy applies to a cdata alone.
            if (cd != nullptr) {
                std::memmove(p, cd->ptr, u->size);
            }
            return;
        }
    }
    if (u->kind == Kind::Array) {
        const CType* elem = u->target;
        if (n > u->count) {
            luaL_error(L, "too many initializers for '%s'", TypeName(t).c_str());
        }
        for (int i = 0; i < n; ++i) {
            ToC(L, s, first + i, elem, bytes + static_cast<std::size_t>(i) * elem->size,
                Conv::Init);
        }
        // The same rule as for tables: one value 7 for int[4] gives 7, 7, 7, 7.
        if (n == 1 && !vla) {
            RepeatFirst(bytes, elem, u->count);
        }
        return;
    }
    // A union takes one initializer, for its first member; an empty one takes none.
    const std::size_t fields = std::min<std::size_t>(u->isUnion ? 1 : SIZE_MAX, u->fields.size());
    if (static_cast<std::size_t>(n) > fields) {
        luaL_error(L, "too many initializers for '%s'", TypeName(t).c_str());
    }
    // Fields beyond the given values keep what was in memory before.
    for (int i = 0; i < n; ++i) {
        const Field& f = u->fields[static_cast<std::size_t>(i)];
        ToC(L, s, first + i, f.type, bytes + f.offset, Conv::Init);
    }
}

// Names a value for error messages: an int cdata reads as cdata<int>, the type itself as
// ctype<int>, and other values by their Lua type name.
std::string DescribeValue(lua_State* L, State* s, int idx) {
    if (const CData* cd = ToCData(L, s, idx)) {
        return (cd->isCtype ? "ctype<" : "cdata<") + TypeName(cd->type) + ">";
    }
    return luaL_typename(L, idx);
}

}  // namespace lua::ffi
