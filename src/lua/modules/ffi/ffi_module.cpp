// The "ffi" module: declarations, cdata objects and their metamethods, library namespaces.

#include "lua/modules/ffi/ffi_module.h"

#include <dlfcn.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

#include "lua/modules/ffi/cdata.h"
#include "lua/modules/ffi/cparser.h"

namespace lua::ffi {
namespace {

// Registry name that ties the namespace code together: luaopen_ffi creates the metatable under it,
// PushClib attaches it to new namespaces, and the clib metamethods use it to check their first
// argument.
constexpr const char* kClibMeta = "kiln.ffi.clib";

// The userdata behind ffi.C and the result of ffi.load. The handle comes from dlopen or is
// RTLD_DEFAULT, and the userdata's single user value holds the table of functions already resolved
// through it.
struct CLib {
    void* handle;
};

// ---- parsing at the Lua surface ----

std::vector<TypeParam> CollectParams(lua_State* L, State* s, int first) {
    // Turns the Lua values from stack index `first` up to the top into parser parameters, in
    // argument order.
    std::vector<TypeParam> params;
    for (int i = first; i <= lua_gettop(L); ++i) {
        TypeParam p;
        p.kind = TypeParam::Kind::Type;
        // An object and a ctype both contribute just their type here; an object's value is
        // ignored, so an integer cdata does not act as a number parameter.
        if (const CData* cd = ToCData(L, s, i)) {
            p.type = cd->type;
        } else if (lua_type(L, i) == LUA_TSTRING) {
            // A string stands for an identifier, not for a type to parse. To substitute a type,
            // the caller has to pass a ctype or a cdata.
            p.kind = TypeParam::Kind::Name;
            p.name = lua_tostring(L, i);
        } else if (lua_isinteger(L, i)) {
            p.kind = TypeParam::Kind::Number;
            p.number = lua_tointeger(L, i);
        } else {
            luaL_error(L, "bad argument #%d (a ctype, name or integer expected for '$', got %s)", i,
                       luaL_typename(L, i));
        }
        params.push_back(std::move(p));
    }
    return params;
}

// Runs a parser or type-table operation; its CError becomes a Lua error.
template <class F>
auto Guarded(lua_State* L, F&& f) -> decltype(f()) {
    // The message is copied out here because `e` dies with the handler. luaL_error may leave by
    // longjmp, so it is raised after the catch block has ended and the exception has been
    // released.
    std::string error;
    try {
        return f();
    } catch (const std::exception& e) {
        error = e.what();
    }
    luaL_error(L, "%s", error.c_str());
    std::abort();  // luaL_error does not return
}

// A type given as a string, a ctype or a cdata; `firstParam` > 0 takes "$" parameters from
// there on.
const CType* CheckType(lua_State* L, State* s, int idx, int firstParam = 0) {
    // A cdata or ctype already carries its type, const included, so nothing is parsed and any "$"
    // arguments are not looked at.
    if (const CData* cd = ToCData(L, s, idx)) {
        return cd->type;
    }
    if (lua_type(L, idx) != LUA_TSTRING) {
        luaL_error(L, "bad argument #%d (C type expected, got %s)", idx, luaL_typename(L, idx));
    }
    std::size_t len = 0;
    const char* text = lua_tolstring(L, idx, &len);
    std::string key(text, len);
    // Parameterised texts bypass the cache, because the text alone does not fix the result: "$ *"
    // is `int *` with one argument and `double *` with another.
    if (firstParam > 0 && lua_gettop(L) >= firstParam) {
        std::vector<TypeParam> params = CollectParams(L, s, firstParam);
        return Guarded(L, [&] { return ParseTypeName(s->types, key, params); });
    }
    // Keyed by the exact text, so "int*" and "int *" take two entries, both leading to the same
    // type node.
    auto it = s->types.parsed.find(key);
    if (it != s->types.parsed.end()) {
        return it->second;
    }
    // A text that fails to parse raises here and is not cached, so it can succeed later once the
    // missing type has been declared.
    const CType* t = Guarded(L, [&] { return ParseTypeName(s->types, key); });
    // Caps the cache for scripts that build type texts at run time. Past 4096 entries new texts
    // are simply parsed on each use; the result is the same.
    if (s->types.parsed.size() < 4096) {
        s->types.parsed.emplace(std::move(key), t);
    }
    return t;
}

// ---- metatypes ----

const CType* MetaRecord(const CData* cd, bool throughPointer) {
    // Finds the record whose metatype governs cd, or nullptr. Const is stripped first, so `const
    // struct point` shares the metatype of `struct point`. With throughPointer one pointer level
    // is followed as well: `struct point *` qualifies, `struct point **` does not.
    const CType* u = cd->type->unqual;
    if (throughPointer && u->kind == Kind::Pointer) {
        u = u->target->unqual;
    }
    return u->kind == Kind::Record && u->metatable != kNoMetatable ? u : nullptr;
}

// Pushes the metamethod `event` of the struct t's metatype; false (nothing pushed) if none.
bool PushMetamethod(lua_State* L, const CType* t, const char* event) {
    if (t == nullptr || t->metatable == kNoMetatable) {
        return false;
    }
    // The metatype is read afresh from the registry at each use, so methods added to the table
    // after ffi.metatype are found too.
    lua_rawgeti(L, LUA_REGISTRYINDEX, t->metatable);
    if (lua_getfield(L, -1, event) == LUA_TNIL) {
        // Drops both the nil and the metatype table, restoring the stack the caller had.
        lua_pop(L, 2);
        return false;
    }
    // Takes the metatype table out from under the method, so that just one value has been pushed.
    lua_remove(L, -2);
    return true;
}

// Calls the metamethod on top of the stack with the values at 1..n; leaves one result.
int CallMetamethod(lua_State* L, int n) {
    // Copies the operands by absolute index, so callers must still have the original arguments in
    // slots 1 to n when they get here. The call consumes the function and the copies.
    for (int i = 1; i <= n; ++i) {
        lua_pushvalue(L, i);
    }
    lua_call(L, n, 1);
    return 1;
}

// Tries the metatypes of both operands, the left one first.
bool BinaryMetamethod(lua_State* L, State* s, const char* event) {
    // Whichever operand supplies the method, it receives both values in their original order.
    // Unary operators work as well, since Lua passes their operand a second time as a dummy second
    // argument. Ctypes are skipped: they do not act as instances of their record.
    for (int i = 1; i <= 2; ++i) {
        const CData* cd = ToCData(L, s, i);
        if (cd != nullptr && !cd->isCtype && PushMetamethod(L, MetaRecord(cd, true), event)) {
            CallMetamethod(L, 2);
            return true;
        }
    }
    return false;
}

// ---- indexing ----

// An integer key: a Lua integer (or integral float) or an integer cdata.
bool IndexKey(lua_State* L, State* s, int idx, std::int64_t* out) {
    // Returns false for a key that is no number at all, which lets the caller try member names or
    // metamethods. A number that is not integral raises an error instead of falling through.
    if (lua_type(L, idx) == LUA_TNUMBER) {
        lua_Integer i = 0;
        if (!lua_isinteger(L, idx)) {
            const lua_Number n = lua_tonumber(L, idx);
            // The macro rejects floats outside the integer range, and NaN with them; the
            // comparison rejects fractions. So 2.0 becomes 2, while 2.5 raises.
            if (!lua_numbertointeger(n, &i) || static_cast<lua_Number>(i) != n) {
                luaL_error(L, "array index must be an integer");
            }
        } else {
            i = lua_tointeger(L, idx);
        }
        *out = i;
        return true;
    }
    // Integer cdata includes bool and enum objects. An unsigned 64-bit value above INT64_MAX turns
    // negative in the conversion: 2^64-1 becomes -1.
    const CData* cd = ToCData(L, s, idx);
    if (cd != nullptr && !cd->isCtype && cd->type->unqual->IsInteger()) {
        *out = static_cast<std::int64_t>(LoadInt(cd->type->unqual, cd->ptr));
        return true;
    }
    return false;
}

// Works on unsigned integers, where a negative index wraps to the right address: index -1 with
// size 4 adds 2^64-4, which is base - 4. Locate also calls it with index 1 and a member's offset
// as the size, to add a plain byte offset.
void* Offset(void* base, std::int64_t index, std::size_t size) {
    return reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(base) +
                                   static_cast<std::uintptr_t>(index) * size);
}

// The byte step for indexing and pointer arithmetic. Incomplete types, functions and void have no
// usable size, so a `void *` must be cast before it can be indexed or moved.
std::size_t ElementSize(lua_State* L, const CType* elem) {
    const CType* u = elem->unqual;
    if (!u->complete || u->kind == Kind::Function || u->kind == Kind::Void) {
        luaL_error(L, "size of C type '%s' is unknown", TypeName(elem).c_str());
    }
    return u->size;
}

// Checks arrays whose count is known: `int[4]` accepts 0 to 3. kUnsized and kVla are negative, so
// arrays of unknown length skip the check.
void CheckBounds(lua_State* L, const CType* array, std::int64_t i) {
    if (array->count >= 0 && (i < 0 || i >= array->count)) {
        luaL_error(L, "index %I out of range for '%s'", static_cast<lua_Integer>(i),
                   TypeName(array).c_str());
    }
}

// Finds where cd[key] lives: its type and address, and whether the bytes belong to cd.
bool Locate(lua_State* L, State* s, CData* cd, int key, const CType** type, void** address,
            bool* owned) {
    // Real elements and members come first. CdataIndex and CdataNewIndex turn to the metatype only
    // when this returns false, so a metamethod cannot hide a struct member. The key is read from
    // stack slot `key`; type, address and owned are meaningful only on success.
    const CType* u = cd->type->unqual;
    std::int64_t i = 0;
    if (u->kind == Kind::Pointer) {
        void* base;
        // A pointer object's own bytes hold the address it points to. The target memory lies
        // outside cd, which is why the pointer branches report owned as false.
        std::memcpy(&base, cd->ptr, sizeof base);
        const CType* elem = u->target;
        if (IndexKey(L, s, key, &i)) {
            // No bounds are known behind a pointer, so NULL is the one address that can be refused
            // here.
            if (base == nullptr) {
                luaL_error(L, "attempt to index a NULL pointer");
            }
            *type = elem;
            *address = Offset(base, i, ElementSize(L, elem));
            *owned = false;
            return true;
        }
        // Gives `p.x` the meaning of C's `p->x`. The NULL test comes after FindField, so a name
        // that is no member still reaches the metatype even when the pointer is NULL.
        if (lua_type(L, key) == LUA_TSTRING && elem->unqual->kind == Kind::Record) {
            std::size_t offset = 0;
            if (FindField(elem->unqual, lua_tostring(L, key), type, &offset)) {
                if (base == nullptr) {
                    luaL_error(L, "attempt to index a NULL pointer");
                }
                *address = Offset(base, 1, offset);
                *owned = false;
                return true;
            }
        }
        return false;
    }
    if (u->kind == Kind::Array && IndexKey(L, s, key, &i)) {
        // The array's elements lie inside cd's own storage, so the range is checked before an
        // address is formed and the result is marked owned.
        CheckBounds(L, u, i);
        *type = u->target;
        *address = Offset(cd->ptr, i, ElementSize(L, u->target));
        *owned = true;
        return true;
    }
    if (u->kind == Kind::Record && lua_type(L, key) == LUA_TSTRING) {
        std::size_t offset = 0;
        if (FindField(u, lua_tostring(L, key), type, &offset)) {
            *address = Offset(cd->ptr, 1, offset);
            *owned = true;
            return true;
        }
    }
    return false;
}

// Implements `cb:free()`. The pointer's address is the key into the state's callback table, so an
// ordinary C function pointer is refused, as is a callback whose entry is gone.
int CallbackFree(lua_State* L) {
    State* s = GetState(L);
    const CData* cd = CheckCData(L, s, 1);
    void* code = nullptr;
    const CType* pointee = nullptr;
    if (!PointerOf(cd, &code, &pointee) || s->callbacks.count(code) == 0) {
        return luaL_error(L, "bad argument #1 (not a callback)");
    }
    FreeCallback(L, s, code);
    return 0;
}

// Implements `cb:set(f)`, replacing the Lua function behind a callback. The code address stays as
// it is, so C code that already holds the pointer needs no update.
int CallbackSet(lua_State* L) {
    State* s = GetState(L);
    const CData* cd = CheckCData(L, s, 1);
    luaL_checktype(L, 2, LUA_TFUNCTION);
    void* code = nullptr;
    const CType* pointee = nullptr;
    auto it = PointerOf(cd, &code, &pointee) ? s->callbacks.find(code) : s->callbacks.end();
    if (it == s->callbacks.end()) {
        return luaL_error(L, "bad argument #1 (not a callback)");
    }
    lua_pushvalue(L, 2);
    // The new reference is taken before the old one is released: luaL_ref can raise a memory
    // error, and the callback then still refers to its previous function.
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    luaL_unref(L, LUA_REGISTRYINDEX, it->second->ref);
    it->second->ref = ref;
    return 0;
}

// The common end of a lookup that neither Locate nor a metatype could answer. It does not return,
// which is why CdataIndex and CdataNewIndex can finish with it and have no return statement after
// it.
[[noreturn]] void NoMember(lua_State* L, State* s, int key, const CData* cd) {
    const std::string type = TypeName(cd->type);
    if (lua_type(L, key) == LUA_TSTRING) {
        luaL_error(L, "'%s' has no member named '%s'", type.c_str(), lua_tostring(L, key));
    }
    luaL_error(L, "'%s' cannot be indexed with %s", type.c_str(), DescribeValue(L, s, key).c_str());
    std::abort();
}

// Reads cd[key] in a fixed order: a ctype goes straight to its metatype, while an object tries its
// own elements or members, then the metatype's __index, and last the callback methods of function
// pointers.
int CdataIndex(lua_State* L) {
    State* s = GetState(L);
    CData* cd = ToCData(L, s, 1);
    if (cd->isCtype) {
        // A ctype's members are its metatype's __index members (static methods and such).
        const CType* u = cd->type->unqual;
        if (u->kind == Kind::Record && PushMetamethod(L, u, "__index")) {
            // Mirrors how Lua treats __index: a function is called with the object and the key,
            // while another value is itself indexed with the key, through lua_gettable so that its
            // own metatable applies.
            if (lua_isfunction(L, -1)) {
                return CallMetamethod(L, 2);
            }
            lua_pushvalue(L, 2);
            lua_gettable(L, -2);
            return 1;
        }
        NoMember(L, s, 2, cd);
    }
    const CType* type = nullptr;
    void* address = nullptr;
    bool owned = false;
    if (Locate(L, s, cd, 2, &type, &address, &owned)) {
        // Passes on stack slot 1, the object being indexed, when the address lies in its own
        // bytes, and 0 when the memory belongs to something else.
        FromC(L, s, type, address, owned ? 1 : 0);
        return 1;
    }
    if (PushMetamethod(L, MetaRecord(cd, true), "__index")) {
        if (lua_isfunction(L, -1)) {
            return CallMetamethod(L, 2);
        }
        lua_pushvalue(L, 2);
        lua_gettable(L, -2);
        return 1;
    }
    const CType* u = cd->type->unqual;
    if (u->kind == Kind::Pointer && u->target->unqual->kind == Kind::Function &&
        lua_type(L, 2) == LUA_TSTRING) {
        const std::string_view key = lua_tostring(L, 2);
        // These names work on every function pointer, since nothing here tells a callback from
        // another one; CallbackFree and CallbackSet check that when called. The closure gets the
        // state userdata as upvalue 1, like the metamethods themselves.
        if (key == "free" || key == "set") {
            lua_pushvalue(L, lua_upvalueindex(1));
            lua_pushcclosure(L, key == "free" ? &CallbackFree : &CallbackSet, 1);
            return 1;
        }
    }
    NoMember(L, s, 2, cd);
}

// Writes the Lua value at stack index `value` to a C location, for both object members and library
// variables.
void StoreTo(lua_State* L, State* s, const CType* type, void* address, int value) {
    if (type->isConst) {
        luaL_error(L, "attempt to write to constant location");
    }
    // In a type such as `const int[4]` the const sits on the element, not on the array, so
    // assigning the array as a whole needs this second test.
    if (type->unqual->kind == Kind::Array && type->unqual->target->isConst) {
        luaL_error(L, "attempt to write to constant location");
    }
    ToC(L, s, value, type, address, Conv::Init);
}

// Performs cd[key] = value with the arguments in slots 1 to 3. A ctype has no storage and is
// refused at once; otherwise the order is Locate first, then the metatype's __newindex.
int CdataNewIndex(lua_State* L) {
    State* s = GetState(L);
    CData* cd = ToCData(L, s, 1);
    if (cd->isCtype) {
        NoMember(L, s, 2, cd);
    }
    const CType* type = nullptr;
    void* address = nullptr;
    bool owned = false;
    if (Locate(L, s, cd, 2, &type, &address, &owned)) {
        StoreTo(L, s, type, address, 3);
        return 0;
    }
    if (PushMetamethod(L, MetaRecord(cd, true), "__newindex")) {
        if (lua_isfunction(L, -1)) {
            for (int i = 1; i <= 3; ++i) {
                lua_pushvalue(L, i);
            }
            lua_call(L, 3, 0);
            return 0;
        }
        // A __newindex that is not a function receives the assignment itself; lua_settable honours
        // that value's own metamethods.
        lua_pushvalue(L, 2);
        lua_pushvalue(L, 3);
        lua_settable(L, -3);
        return 0;
    }
    NoMember(L, s, 2, cd);
}

// ---- creation ----

int Construct(lua_State* L, State* s, const CType* t, int first) {
    // Creates an object of type t and initialises it from the arguments at `first` and beyond.
    // ffi.new and calling a ctype both end up here; the new cdata is left on top as the result.
    bool vla = false;
    const CType* u = t->unqual;
    if (u->kind == Kind::Array && u->count == kVla) {
        std::int64_t n = 0;
        if (!IndexKey(L, s, first, &n)) {
            return luaL_error(L, "bad argument #%d (number of elements expected for '%s')", first,
                              TypeName(t).c_str());
        }
        if (n < 0) {
            return luaL_error(L, "bad argument #%d (negative number of elements)", first);
        }
        // From here on the object has an ordinary sized type: `int[?]` with the count 10 becomes
        // `int[10]`, 40 bytes with a 4-byte int. Both t and u must change, as both are used below.
        t = u = Guarded(L, [&] { return s->types.ArrayOf(u->target, n); });
        // The count has been used up and must not be taken for the first initialiser.
        ++first;
        vla = true;
    }
    if (!u->complete || u->kind == Kind::Function) {
        return luaL_error(L, "cannot create an object of incomplete type '%s'",
                          TypeName(t).c_str());
    }
    const int top = lua_gettop(L);
    CData* cd = NewCData(L, s, t, u->size);
    Initialize(L, s, t, cd->ptr, first, top, vla);
    // Attaching the finalizer comes after Initialize, so an object whose initialiser raised an
    // error never reaches the metatype's __gc.
    if (u->kind == Kind::Record && PushMetamethod(L, u, "__gc")) {
        lua_setiuservalue(L, -2, 2);
        // Lua marks an object for finalization when it is given a metatable that already contains
        // __gc. Storing the function is therefore not enough; the metatable has to be switched
        // too.
        lua_rawgeti(L, LUA_REGISTRYINDEX, s->gcMetaRef);
        lua_setmetatable(L, -2);
    }
    return 1;
}

int CdataCall(lua_State* L) {
    State* s = GetState(L);
    CData* cd = ToCData(L, s, 1);
    const CType* u = cd->type->unqual;
    if (cd->isCtype) {
        // A metatype's __new replaces the built-in construction. ffi.new calls Construct directly,
        // so __new can use it to create the object without calling itself again.
        if (u->kind == Kind::Record && PushMetamethod(L, u, "__new")) {
            // Moving the method below the arguments makes the whole stack the call, with the ctype
            // as first argument. Afterwards the stack holds nothing but results, so its height is
            // their number.
            lua_insert(L, 1);
            lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
            return lua_gettop(L);
        }
        return Construct(L, s, cd->type, 2);
    }
    void* address = nullptr;
    // A function object, such as one taken from a library namespace, stores the code address in
    // its bytes just as a function pointer does. Only the place of the signature differs: the type
    // itself, or the pointer's target.
    if (u->kind == Kind::Function) {
        std::memcpy(&address, cd->ptr, sizeof address);
        return CallC(L, s, u, address, 2);
    }
    if (u->kind == Kind::Pointer && u->target->unqual->kind == Kind::Function) {
        std::memcpy(&address, cd->ptr, sizeof address);
        return CallC(L, s, u->target->unqual, address, 2);
    }
    if (PushMetamethod(L, MetaRecord(cd, true), "__call")) {
        lua_insert(L, 1);
        lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
        return lua_gettop(L);
    }
    return luaL_error(L, "'%s' cannot be called", TypeName(cd->type).c_str());
}

// ---- arithmetic and comparison ----

enum class Operand { Lua, Small, I64, U64, Pointer, Other };

// Sorts an operand into the groups the arithmetic and comparison code works with. Small covers
// number cdata that a Lua number can stand in for, such as int, bool, enum and double. Arrays and
// functions count as pointers, while records, ctypes and values that are not cdata are Other.
Operand Classify(lua_State* L, State* s, int idx) {
    if (lua_type(L, idx) == LUA_TNUMBER) {
        return Operand::Lua;
    }
    const CData* cd = ToCData(L, s, idx);
    if (cd == nullptr || cd->isCtype) {
        return Operand::Other;
    }
    const CType* u = cd->type->unqual;
    if (u->Is64()) {
        return u->isUnsigned ? Operand::U64 : Operand::I64;
    }
    if (u->IsNumber()) {
        return Operand::Small;
    }
    if (u->kind == Kind::Pointer || u->kind == Kind::Array || u->kind == Kind::Function) {
        return Operand::Pointer;
    }
    return Operand::Other;
}

// A number operand as a plain Lua number.
void PushLuaNumber(lua_State* L, State* s, int idx) {
    // Expects an operand that Classify put in one of the number groups; a cdata is read without
    // further checks.
    if (lua_type(L, idx) == LUA_TNUMBER) {
        lua_pushvalue(L, idx);
        return;
    }
    const CData* cd = ToCData(L, s, idx);
    const CType* u = cd->type->unqual;
    if (u->kind == Kind::Float) {
        double d;
        if (u->size == 4) {
            float f;
            std::memcpy(&f, cd->ptr, 4);
            d = f;
        } else {
            std::memcpy(&d, cd->ptr, 8);
        }
        lua_pushnumber(L, d);
    } else {
        // An unsigned 64-bit value above INT64_MAX would come out negative here, which is why
        // ToNumber handles that range before calling this.
        lua_pushinteger(L, static_cast<lua_Integer>(LoadInt(u, cd->ptr)));
    }
}

// Gives a number operand as a 64-bit pattern for Arith64 and the comparisons. Signed values keep
// their two's complement form, so the Lua integer -1 has all 64 bits set.
std::uint64_t Bits(lua_State* L, State* s, int idx) {
    if (lua_type(L, idx) == LUA_TNUMBER) {
        return lua_isinteger(L, idx) ? static_cast<std::uint64_t>(lua_tointeger(L, idx))
                                     : DoubleToBits(lua_tonumber(L, idx));
    }
    const CData* cd = ToCData(L, s, idx);
    const CType* u = cd->type->unqual;
    if (u->kind == Kind::Float) {
        double d;
        if (u->size == 4) {
            float f;
            std::memcpy(&f, cd->ptr, 4);
            d = f;
        } else {
            std::memcpy(&d, cd->ptr, 8);
        }
        return DoubleToBits(d);
    }
    return LoadInt(u, cd->ptr);
}

// Shifts with Lua's rules: a negative count shifts the other way, and zeros come in from both
// ends, so even a signed -1 shifted right by 60 gives 15.
std::uint64_t Shift(std::uint64_t a, std::int64_t n, bool left) {
    if (n < 0) {
        left = !left;
        // INT64_MIN has no positive counterpart to negate to. Any count of 64 or more gives 0, so
        // 64 serves in its place.
        n = n == INT64_MIN ? 64 : -n;
    }
    // C++ leaves a shift by the full width or more undefined, so it has to be caught before the
    // operators below.
    if (n >= 64) {
        return 0;
    }
    return left ? a << n : a >> n;
}

// Stands in for quotients and remainders that have no value, such as those of a division by zero.
// Read as signed it is INT64_MIN, read as unsigned it is 2^63.
constexpr std::uint64_t kUndefined = std::uint64_t{1} << 63;

// Computes on raw bits. Addition, subtraction, multiplication and the bitwise operators give the
// same bits for signed and unsigned operands and wrap modulo 2^64; only division, remainder and
// negative powers look at the sign.
std::uint64_t Arith64(int op, std::uint64_t a, std::uint64_t b, bool isUnsigned) {
    const auto x = static_cast<std::int64_t>(a), y = static_cast<std::int64_t>(b);
    switch (op) {
        case LUA_OPADD:
            return a + b;
        case LUA_OPSUB:
            return a - b;
        case LUA_OPMUL:
            return a * b;
        case LUA_OPDIV:
        case LUA_OPIDIV:
            if (b == 0) {
                return kUndefined;
            }
            if (isUnsigned) {
                return a / b;
            }
            // The one signed quotient that does not fit: 2^63 is one more than INT64_MAX, and the
            // C++ division would be undefined.
            if (x == INT64_MIN && y == -1) {
                return kUndefined;
            }
            // C++ division drops the fraction, while `//` rounds down, so an inexact quotient of
            // operands with unlike signs is lowered by one: -7 // 2 computes -3 and returns -4,
            // whereas -7 / 2 returns -3.
            if (op == LUA_OPIDIV && (x % y != 0) && ((x < 0) != (y < 0))) {
                return static_cast<std::uint64_t>(x / y - 1);
            }
            return static_cast<std::uint64_t>(x / y);
        case LUA_OPMOD:
            if (b == 0) {
                return kUndefined;
            }
            if (isUnsigned) {
                return a % b;
            }
            // The remainder takes the sign of the dividend, as in C: -7 % 2 is -1. The divisor -1
            // is answered directly, because INT64_MIN % -1 is undefined in C++.
            return y == -1 ? 0 : static_cast<std::uint64_t>(x % y);
        case LUA_OPPOW: {
            // An integer has no room for a fraction, so negative exponents give 0 except for the
            // bases 1 and -1. For -1 the lowest bit of the exponent decides: (-1)^-3 is -1 and
            // (-1)^-2 is 1.
            if (!isUnsigned && y < 0) {
                return x == 1 ? 1 : x == -1 ? ((b & 1) ? a : 1) : 0;
            }
            std::uint64_t result = 1, base = a;
            // Squares the base once per bit of the exponent and multiplies it in where the bit is
            // set. For 3^5, with bits 101, the result goes to 3, the base through 9 to 81, and the
            // last step gives 243.
            for (std::uint64_t e = b; e != 0; e >>= 1) {
                if (e & 1) {
                    result *= base;
                }
                base *= base;
            }
            return result;
        }
        case LUA_OPUNM:
            return 0 - a;
        case LUA_OPBAND:
            return a & b;
        case LUA_OPBOR:
            return a | b;
        case LUA_OPBXOR:
            return a ^ b;
        case LUA_OPBNOT:
            return ~a;
        case LUA_OPSHL:
            return Shift(a, y, true);
        // Right shift ends up here, the one operator among those registered in MakeCdataMeta
        // without a case of its own.
        default:
            return Shift(a, y, false);
    }
}

// Indexed by Lua's LUA_OP codes, so the order must follow theirs, from LUA_OPADD at 0 to
// LUA_OPBNOT at 13.
const char* kArithEvents[] = {"__add",  "__sub", "__mul",  "__mod", "__pow", "__div", "__idiv",
                              "__band", "__bor", "__bxor", "__shl", "__shr", "__unm", "__bnot"};

// ptr +- n, n + ptr, ptr - ptr; returns -1 when the operands are not pointer arithmetic.
int PointerArith(lua_State* L, State* s, int op) {
    // Called for addition and subtraction only. A return of -1 means nothing was pushed and
    // CdataArith should go on with its number rules, which then report operands that do not fit.
    const Operand a = Classify(L, s, 1), b = Classify(L, s, 2);
    const bool aInt =
        a == Operand::Lua || a == Operand::Small || a == Operand::I64 || a == Operand::U64;
    const bool bInt =
        b == Operand::Lua || b == Operand::Small || b == Operand::I64 || b == Operand::U64;
    void* pa = nullptr;
    void* pb = nullptr;
    const CType* ea = nullptr;
    const CType* eb = nullptr;
    if (a == Operand::Pointer) {
        PointerOf(ToCData(L, s, 1), &pa, &ea);
    }
    if (b == Operand::Pointer) {
        PointerOf(ToCData(L, s, 2), &pb, &eb);
    }
    if (a == Operand::Pointer && b == Operand::Pointer && op == LUA_OPSUB) {
        if (!PointeesCompatible(ea, eb)) {
            return luaL_error(L, "attempt to subtract '%s' and '%s'",
                              DescribeValue(L, s, 1).c_str(), DescribeValue(L, s, 2).c_str());
        }
        const std::size_t size = ElementSize(L, ea);
        // The distance is taken unsigned and then read as signed, so it comes out negative when
        // the first pointer is the lower one. With 4-byte elements, addresses 12 bytes apart give
        // 3.
        const auto diff = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(pa) -
                                                    reinterpret_cast<std::uintptr_t>(pb));
        // Elements of size zero would divide by zero; their distance is defined as 0.
        const std::int64_t n = size == 0 ? 0 : diff / static_cast<std::int64_t>(size);
        CData* cd = NewCData(L, s, s->types.Int64(), 8);
        StoreInt(cd->type, cd->ptr, static_cast<std::uint64_t>(n));
        return 1;
    }
    const bool pointerFirst = a == Operand::Pointer && bInt;
    // A number may come before the pointer in a sum, but `n - ptr` has no meaning and is turned
    // down.
    const bool pointerSecond = op == LUA_OPADD && b == Operand::Pointer && aInt;
    if (!pointerFirst && !pointerSecond) {
        return -1;
    }
    void* p = pointerFirst ? pa : pb;
    const CType* elem = pointerFirst ? ea : eb;
    // Classify counts functions as pointers, but code has no elements to step over, so this is
    // left to the error in CdataArith.
    if (ToCData(L, s, pointerFirst ? 1 : 2)->type->unqual->kind == Kind::Function) {
        return -1;
    }
    auto n = static_cast<std::int64_t>(Bits(L, s, pointerFirst ? 2 : 1));
    if (op == LUA_OPSUB) {
        // Negates through unsigned arithmetic, where INT64_MIN wraps instead of overflowing.
        n = static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(n));
    }
    void* result = Offset(p, n, ElementSize(L, elem));
    // The result is a pointer to the element type even when the operand was an array: adding 1 to
    // an `int[4]` gives an `int *` to its second element.
    CData* cd = NewCData(L, s, s->types.PointerTo(elem), sizeof(void*));
    std::memcpy(cd->ptr, &result, sizeof result);
    return 1;
}

// One function serves all the arithmetic and bitwise metamethods, with the LUA_OP code in upvalue
// 2. Metatype methods are tried first, then pointer arithmetic, then numbers.
int CdataArith(lua_State* L) {
    State* s = GetState(L);
    const int op = static_cast<int>(lua_tointeger(L, lua_upvalueindex(2)));
    const bool unary = op == LUA_OPUNM || op == LUA_OPBNOT;
    if (BinaryMetamethod(L, s, kArithEvents[op])) {
        return 1;
    }
    if (op == LUA_OPADD || op == LUA_OPSUB) {
        const int r = PointerArith(L, s, op);
        if (r >= 0) {
            return r;
        }
    }
    bool any64 = false, isUnsigned = false;
    // Unary operators look at the first operand alone; the second slot is just Lua's dummy copy.
    for (int i = 1; i <= (unary ? 1 : 2); ++i) {
        const Operand o = Classify(L, s, i);
        if (o == Operand::Pointer || o == Operand::Other) {
            return luaL_error(L, "attempt to perform arithmetic on '%s'",
                              DescribeValue(L, s, i).c_str());
        }
        any64 = any64 || o == Operand::I64 || o == Operand::U64;
        isUnsigned = isUnsigned || o == Operand::U64;
    }
    // Without a 64-bit operand the values become Lua numbers and Lua's own rules apply, so an int
    // object holding 7 divided by 2 gives the Lua number 3.5 and not a cdata.
    if (!any64) {
        PushLuaNumber(L, s, 1);
        if (!unary) {
            PushLuaNumber(L, s, 2);
        }
        lua_arith(L, op);
        return 1;
    }
    const std::uint64_t a = Bits(L, s, 1);
    const std::uint64_t b = unary ? a : Bits(L, s, 2);
    const std::uint64_t r = Arith64(op, a, b, isUnsigned);
    // One unsigned 64-bit operand makes the whole operation unsigned, as in C: -1LL + 1ULL wraps
    // to 0ULL.
    CData* cd = NewCData(L, s, isUnsigned ? s->types.UInt64() : s->types.Int64(), 8);
    StoreInt(cd->type, cd->ptr, r);
    return 1;
}

// Serves ==, < and <=, with the LUA_OP code in upvalue 2 also indexing kEvents. Lua calls __eq
// just for two userdata, so comparing a cdata with a plain number by == is false without coming
// here.
int CdataCompare(lua_State* L) {
    State* s = GetState(L);
    const int op = static_cast<int>(lua_tointeger(L, lua_upvalueindex(2)));
    static constexpr const char* kEvents[] = {"__eq", "__lt", "__le"};
    if (BinaryMetamethod(L, s, kEvents[op])) {
        // A metamethod may return any value; the comparison result has to be a boolean.
        lua_pushboolean(L, lua_toboolean(L, -1));
        return 1;
    }
    const CData* ca = ToCData(L, s, 1);
    const CData* cb = ToCData(L, s, 2);
    if (ca != nullptr && cb != nullptr && (ca->isCtype || cb->isCtype)) {
        if (op == LUA_OPEQ) {
            // Equal types are the same node, so comparing addresses decides it. A ctype and an
            // object are never equal, and const makes a type a different one.
            lua_pushboolean(L, ca->isCtype && cb->isCtype && ca->type == cb->type);
            return 1;
        }
        return luaL_error(L, "attempt to compare ctypes");
    }
    const Operand a = Classify(L, s, 1), b = Classify(L, s, 2);
    // Yields the number that address comparisons use: the target of a pointer, the location of an
    // array or record, or the bits of a number taken as an address.
    auto address = [&](const CData* cd, int idx, Operand o) -> std::uint64_t {
        if (o == Operand::Pointer || (cd != nullptr && cd->type->unqual->kind == Kind::Record)) {
            void* p = nullptr;
            const CType* pointee = nullptr;
            PointerOf(cd, &p, &pointee);
            return reinterpret_cast<std::uintptr_t>(p);
        }
        return Bits(L, s, idx);
    };
    const bool aRecord = ca != nullptr && ca->type->unqual->kind == Kind::Record;
    const bool bRecord = cb != nullptr && cb->type->unqual->kind == Kind::Record;
    const bool aNum = a != Operand::Pointer && a != Operand::Other;
    const bool bNum = b != Operand::Pointer && b != Operand::Other;
    bool result = false;
    if ((a == Operand::Pointer || aRecord) && (b == Operand::Pointer || bRecord || bNum)) {
        // Addresses compare as unsigned numbers. Records take part by location, so two structs
        // with the same contents at different places are not equal.
        const std::uint64_t x = address(ca, 1, a), y = address(cb, 2, b);
        result = op == LUA_OPEQ ? x == y : op == LUA_OPLT ? x < y : x <= y;
    } else if (aNum && (b == Operand::Pointer || bRecord)) {
        const std::uint64_t x = address(ca, 1, a), y = address(cb, 2, b);
        result = op == LUA_OPEQ ? x == y : op == LUA_OPLT ? x < y : x <= y;
    } else if (aNum && bNum) {
        if (a == Operand::I64 || a == Operand::U64 || b == Operand::I64 || b == Operand::U64) {
            const std::uint64_t x = Bits(L, s, 1), y = Bits(L, s, 2);
            // Follows C's mixed comparison: with an unsigned 64-bit operand on either side, both
            // are read as unsigned, so -1LL < 1ULL is false.
            if (a == Operand::U64 || b == Operand::U64) {
                result = op == LUA_OPEQ ? x == y : op == LUA_OPLT ? x < y : x <= y;
            } else {
                const auto sx = static_cast<std::int64_t>(x), sy = static_cast<std::int64_t>(y);
                result = op == LUA_OPEQ ? sx == sy : op == LUA_OPLT ? sx < sy : sx <= sy;
            }
        } else {
            // Numbers without a 64-bit operand go through Lua, which compares integers and floats
            // by their mathematical value.
            PushLuaNumber(L, s, 1);
            PushLuaNumber(L, s, 2);
            result = lua_compare(L, -2, -1, op);
        }
    } else if (op != LUA_OPEQ) {
        // Operands without a common ground are an error when ordered. For == they skip this
        // branch, and result keeps its initial false.
        return luaL_error(L, "attempt to compare '%s' with '%s'", DescribeValue(L, s, 1).c_str(),
                          DescribeValue(L, s, 2).c_str());
    }
    lua_pushboolean(L, result);
    return 1;
}

// There is no built-in length, even for arrays with a known count; just a record's metatype, or
// that of the record a pointer leads to, can supply one.
int CdataLen(lua_State* L) {
    State* s = GetState(L);
    const CData* cd = ToCData(L, s, 1);
    if (!cd->isCtype && PushMetamethod(L, MetaRecord(cd, true), "__len")) {
        return CallMetamethod(L, 1);
    }
    return luaL_error(L, "attempt to get length of '%s'", DescribeValue(L, s, 1).c_str());
}

int CdataConcat(lua_State* L) {
    State* s = GetState(L);
    if (BinaryMetamethod(L, s, "__concat")) {
        return 1;
    }
    return luaL_error(L, "attempt to concatenate '%s' and '%s'", DescribeValue(L, s, 1).c_str(),
                      DescribeValue(L, s, 2).c_str());
}

int CdataToString(lua_State* L) {
    State* s = GetState(L);
    const CData* cd = ToCData(L, s, 1);
    const std::string name = TypeName(cd->type);
    if (cd->isCtype) {
        lua_pushfstring(L, "ctype<%s>", name.c_str());
        return 1;
    }
    // Does not look through pointers, so a `struct point *` prints as an address even when its
    // record defines __tostring. This also holds for a NULL pointer, which that method could not
    // read.
    if (PushMetamethod(L, MetaRecord(cd, false), "__tostring")) {
        return CallMetamethod(L, 1);
    }
    const CType* u = cd->type->unqual;
    char text[64];
    // 64-bit integers print their value with the suffix that marks their type, such as -1LL or
    // 5ULL.
    if (u->Is64()) {
        const std::uint64_t v = LoadInt(u, cd->ptr);
        if (u->isUnsigned) {
            std::snprintf(text, sizeof text, "%" PRIu64 "ULL", v);
        } else {
            std::snprintf(text, sizeof text, "%" PRId64 "LL", static_cast<std::int64_t>(v));
        }
        lua_pushstring(L, text);
        return 1;
    }
    // Pointers and functions show the address they hold; everything else shows where its own bytes
    // are, so a small int object prints a location and not its value.
    void* address = cd->ptr;
    if (u->kind == Kind::Pointer || u->kind == Kind::Function) {
        std::memcpy(&address, cd->ptr, sizeof address);
    }
    if (address == nullptr) {
        lua_pushfstring(L, "cdata<%s>: NULL", name.c_str());
    } else {
        std::snprintf(text, sizeof text, "0x%" PRIxPTR, reinterpret_cast<std::uintptr_t>(address));
        lua_pushfstring(L, "cdata<%s>: %s", name.c_str(), text);
    }
    return 1;
}

int CdataGc(lua_State* L) {
    // User value 2 holds the finalizer set by ffi.gc or by Construct. After ffi.gc(cd, nil) it is
    // nil and there is nothing to run.
    if (lua_getiuservalue(L, 1, 2) == LUA_TFUNCTION) {
        // Cleared before the call, so the finalizer does not run a second time, even if it raises
        // an error or stores the object somewhere that keeps it alive.
        lua_pushnil(L);
        lua_setiuservalue(L, 1, 2);
        lua_pushvalue(L, 1);
        lua_call(L, 1, 0);
    }
    return 0;
}

// ---- library namespaces ----

void PushClib(lua_State* L, void* handle) {
    // Leaves a new namespace on the stack. The metatable must already be registered, so
    // luaopen_ffi has to create it before building ffi.C.
    auto* lib = static_cast<CLib*>(lua_newuserdatauv(L, sizeof(CLib), 1));
    lib->handle = handle;
    lua_newtable(L);  // resolved functions
    lua_setiuservalue(L, -2, 1);
    luaL_setmetatable(L, kClibMeta);
}

void* Resolve(lua_State* L, const CLib* lib, const std::string& name, const Symbol& sym) {
    // A name given with asm("...") is what the linker knows, so it replaces the declared name both
    // in the lookup and in the error text.
    const std::string& linkName = sym.asmName.empty() ? name : sym.asmName;
    // Discards an error left by an earlier call, so the message fetched below belongs to this
    // lookup. dlsym may also return NULL without an error, hence the second wording.
    dlerror();
    void* address = dlsym(lib->handle, linkName.c_str());
    if (address == nullptr) {
        const char* why = dlerror();
        luaL_error(L, "cannot resolve symbol '%s': %s", linkName.c_str(),
                   why != nullptr ? why : "it is NULL");
    }
    return address;
}

// Requires a declaration first: a symbol that the library exports but cdef has not seen has no
// known type. The reference points into the symbol map, whose elements keep their place when it
// grows.
const Symbol& FindSymbol(lua_State* L, State* s, const char* name) {
    auto it = s->types.symbols.find(name);
    if (it == s->types.symbols.end()) {
        luaL_error(L, "missing declaration for symbol '%s'", name);
    }
    return it->second;
}

int ClibIndex(lua_State* L) {
    State* s = GetState(L);
    auto* lib = static_cast<CLib*>(luaL_checkudata(L, 1, kClibMeta));
    const char* name = luaL_checkstring(L, 2);
    // Functions resolved earlier are answered from this table, so repeated calls such as ffi.C.abs
    // skip both the declaration lookup and dlsym, and yield the same cdata.
    lua_getiuservalue(L, 1, 1);
    if (lua_getfield(L, -1, name) != LUA_TNIL) {
        return 1;
    }
    lua_pop(L, 1);
    const Symbol& sym = FindSymbol(L, s, name);
    switch (sym.kind) {
        case Symbol::Kind::Constant:
            // Constants come from the declaration itself; the library is not consulted.
            lua_pushinteger(L, sym.value);
            return 1;
        case Symbol::Kind::Function: {
            void* address = Resolve(L, lib, name, sym);
            // The function object stores the code address in its own bytes, which is where
            // CdataCall reads it from.
            CData* cd = NewCData(L, s, sym.type, sizeof(void*));
            std::memcpy(cd->ptr, &address, sizeof address);
            // A copy goes into the table, so the original stays on top as the result.
            lua_pushvalue(L, -1);
            lua_setfield(L, -3, name);
            return 1;
        }
        case Symbol::Kind::Variable:
            // Variables are converted anew on each access and not cached, because C code can
            // change them at any time.
            FromC(L, s, sym.type, Resolve(L, lib, name, sym), 0);
            return 1;
    }
    return 0;
}

int ClibNewIndex(lua_State* L) {
    State* s = GetState(L);
    auto* lib = static_cast<CLib*>(luaL_checkudata(L, 1, kClibMeta));
    const char* name = luaL_checkstring(L, 2);
    const Symbol& sym = FindSymbol(L, s, name);
    // Functions and constants are refused; a variable goes through StoreTo, which also turns down
    // const ones.
    if (sym.kind != Symbol::Kind::Variable) {
        return luaL_error(L, "cannot assign to '%s'", name);
    }
    StoreTo(L, s, sym.type, Resolve(L, lib, name, sym), 3);
    return 0;
}

int ClibToString(lua_State* L) {
    const auto* lib = static_cast<CLib*>(luaL_checkudata(L, 1, kClibMeta));
    lua_pushfstring(L, "library: %p", lib->handle);
    return 1;
}

// ---- the module's functions ----

int Cdef(lua_State* L) {
    State* s = GetState(L);
    std::size_t len = 0;
    const char* text = luaL_checklstring(L, 1, &len);
    std::vector<TypeParam> params = CollectParams(L, s, 2);
    // Uses the text's length, so the parser sees the full Lua string even if it contains zero
    // bytes. The arguments after it fill the "$" places.
    Guarded(L, [&] { ParseDeclarations(s->types, std::string_view(text, len), params); });
    return 0;
}

int TypeOf(lua_State* L) {
    State* s = GetState(L);
    // Arguments from the second on fill "$" places. ffi.new and ffi.cast do not offer this,
    // because there the following arguments are values; a parameterised type has to be made here
    // first.
    PushCtype(L, s, CheckType(L, s, 1, 2));
    return 1;
}

int New(lua_State* L) {
    State* s = GetState(L);
    return Construct(L, s, CheckType(L, s, 1), 2);
}

int Cast(lua_State* L) {
    State* s = GetState(L);
    const CType* t = CheckType(L, s, 1);
    const CType* u = t->unqual;
    // Numbers and pointers can be cast to; arrays, records, functions and void cannot.
    if (!u->IsScalar()) {
        return luaL_error(L, "invalid C type for cast: '%s'", TypeName(t).c_str());
    }
    // Requires the argument to be present but accepts nil.
    luaL_checkany(L, 2);
    CData* cd = NewCData(L, s, t, u->size);
    // Converts to the unqualified type while the object keeps t, const included.
    ToC(L, s, 2, u, cd->ptr, Conv::Cast);
    return 1;
}

int SizeOf(lua_State* L) {
    State* s = GetState(L);
    const CData* cd = ToCData(L, s, 1);
    // An object answers with its own size. One made from `int[?]` carries its real count in its
    // type, so it needs no second argument.
    if (cd != nullptr && !cd->isCtype) {
        lua_pushinteger(L, static_cast<lua_Integer>(cd->type->unqual->size));
        return 1;
    }
    const CType* u = CheckType(L, s, 1)->unqual;
    if (u->kind == Kind::Array && u->count == kVla) {
        std::int64_t n = 0;
        // A variable-length array has no size until the count is given: `int[?]` yields nil, and
        // with the count 10 it yields 40 for a 4-byte int. A negative count yields nil as well.
        if (lua_isnoneornil(L, 2) || !IndexKey(L, s, 2, &n) || n < 0) {
            lua_pushnil(L);
            return 1;
        }
        u = Guarded(L, [&] { return s->types.ArrayOf(u->target, n); });
    }
    if (!u->complete) {
        lua_pushnil(L);
    } else {
        lua_pushinteger(L, static_cast<lua_Integer>(u->size));
    }
    return 1;
}

int AlignOf(lua_State* L) {
    State* s = GetState(L);
    lua_pushinteger(L, static_cast<lua_Integer>(CheckType(L, s, 1)->unqual->align));
    return 1;
}

int OffsetOf(lua_State* L) {
    State* s = GetState(L);
    const CType* u = CheckType(L, s, 1)->unqual;
    const char* name = luaL_checkstring(L, 2);
    const CType* type = nullptr;
    std::size_t offset = 0;
    // Gives nil for a type that is no record and for an unknown member, so scripts can probe for a
    // member without catching an error.
    if (u->kind != Kind::Record || !FindField(u, name, &type, &offset)) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushinteger(L, static_cast<lua_Integer>(offset));
    return 1;
}

// Drops const at each pointer level, so `const char *` matches `char *` and likewise for pointers
// to them. Below the pointers the nodes must be identical, as equal types share one node.
bool SameIgnoringConst(const CType* a, const CType* b) {
    a = a->unqual;
    b = b->unqual;
    if (a == b) {
        return true;
    }
    return a->kind == Kind::Pointer && b->kind == Kind::Pointer &&
           SameIgnoringConst(a->target, b->target);
}

int IsType(lua_State* L) {
    State* s = GetState(L);
    const CType* t = CheckType(L, s, 1)->unqual;
    const CData* cd = ToCData(L, s, 2);
    bool result = false;
    if (cd != nullptr && !cd->isCtype) {
        const CType* o = cd->type->unqual;
        // A pointer to a record also counts as that record, one level deep, so a method can check
        // its argument the same way for both. The reverse does not hold: a struct object is not
        // its pointer type.
        result = SameIgnoringConst(t, o) ||
                 (t->kind == Kind::Record && o->kind == Kind::Pointer && o->target->unqual == t);
    }
    lua_pushboolean(L, result);
    return 1;
}

int MetaType(lua_State* L) {
    State* s = GetState(L);
    const CType* t = CheckType(L, s, 1);
    const CType* u = t->unqual;
    luaL_checktype(L, 2, LUA_TTABLE);
    if (u->kind != Kind::Record) {
        return luaL_error(L, "bad argument #1 (struct or union expected, got '%s')",
                          TypeName(t).c_str());
    }
    // A record accepts one metatype for good. Existing objects look it up through their type, so a
    // replacement would change them as well.
    if (u->metatable != kNoMetatable) {
        return luaL_error(L, "cannot change a protected metatable");
    }
    lua_pushvalue(L, 2);
    // Stored on the unqualified node, where MetaRecord looks, so const variants share it. The
    // field is mutable because type nodes are handed out as const.
    u->metatable = luaL_ref(L, LUA_REGISTRYINDEX);
    PushCtype(L, s, t);
    return 1;
}

int Gc(lua_State* L) {
    State* s = GetState(L);
    CheckCData(L, s, 1);
    luaL_checkany(L, 2);
    // nil removes the finalizer, including one that came from a metatype. The metatable stays as
    // it is; CdataGc finds no function and does nothing.
    if (lua_isnil(L, 2)) {
        lua_pushnil(L);
        lua_setiuservalue(L, 1, 2);
    } else {
        luaL_checktype(L, 2, LUA_TFUNCTION);
        lua_pushvalue(L, 2);
        lua_setiuservalue(L, 1, 2);
        // Needed because a plain cdata's metatable has no __gc, and Lua would not call the stored
        // function without it.
        lua_rawgeti(L, LUA_REGISTRYINDEX, s->gcMetaRef);
        lua_setmetatable(L, 1);
    }
    // Returns the object itself, so creation and ffi.gc can be written as one expression.
    lua_settop(L, 1);
    return 1;
}

// Reports the state's saved copy and not the live errno, which library calls made by the
// interpreter may have changed in the meantime. A new value is written to both, and the previous
// one is returned.
int Errno(lua_State* L) {
    State* s = GetState(L);
    const int old = s->savedErrno;
    if (!lua_isnoneornil(L, 1)) {
        s->savedErrno = static_cast<int>(luaL_checkinteger(L, 1));
        errno = s->savedErrno;
    }
    lua_pushinteger(L, old);
    return 1;
}

// The address behind a value used as memory, and how many bytes it is known to hold.
void* Memory(lua_State* L, State* s, int idx, std::size_t* known, bool allowString) {
    *known = SIZE_MAX;
    // The known size includes the zero that Lua keeps after a string's bytes. Callers that write
    // pass allowString as false, since Lua strings must not be modified.
    if (lua_type(L, idx) == LUA_TSTRING && allowString) {
        std::size_t len = 0;
        const char* str = lua_tolstring(L, idx, &len);
        *known = len + 1;
        return const_cast<char*>(str);
    }
    if (lua_type(L, idx) == LUA_TLIGHTUSERDATA) {
        return lua_touserdata(L, idx);
    }
    const CData* cd = ToCData(L, s, idx);
    void* address = nullptr;
    const CType* pointee = nullptr;
    if (cd == nullptr || !PointerOf(cd, &address, &pointee)) {
        luaL_error(L, "bad argument #%d (cannot convert '%s' to 'void *')", idx,
                   DescribeValue(L, s, idx).c_str());
    }
    // Arrays and records bring their own size. For a pointer the extent of the target is unknown,
    // so it stays at SIZE_MAX and later length checks let any length through.
    const CType* u = cd->type->unqual;
    if (u->kind == Kind::Array || u->kind == Kind::Record) {
        *known = u->complete ? u->size : SIZE_MAX;
    }
    if (address == nullptr) {
        luaL_error(L, "bad argument #%d (NULL pointer)", idx);
    }
    return address;
}

std::size_t Length(lua_State* L, State* s, int idx) {
    std::int64_t n = 0;
    if (!IndexKey(L, s, idx, &n)) {
        luaL_error(L, "bad argument #%d (length expected, got %s)", idx,
                   DescribeValue(L, s, idx).c_str());
    }
    // Tested while still signed; as a size_t, -1 would turn into the largest possible length.
    if (n < 0) {
        luaL_error(L, "bad argument #%d (negative length)", idx);
    }
    return static_cast<std::size_t>(n);
}

void CheckLength(lua_State* L, std::size_t len, std::size_t known, int idx) {
    if (len > known) {
        luaL_error(L, "bad argument #%d (%I bytes exceed the object's %I)", idx,
                   static_cast<lua_Integer>(len), static_cast<lua_Integer>(known));
    }
}

int String(lua_State* L) {
    State* s = GetState(L);
    std::size_t known = 0;
    const char* p = static_cast<const char*>(Memory(L, s, 1, &known, true));
    std::size_t len = 0;
    if (lua_isnoneornil(L, 2)) {
        // Without a length the text ends at the first zero byte, but no later than the end of a
        // known object: a `char[4]` filled with "abcd" gives four characters although it has no
        // terminator.
        len = known == SIZE_MAX ? std::strlen(p) : strnlen(p, known);
    } else {
        // An explicit length takes the bytes as they are, zeros included.
        len = Length(L, s, 2);
        CheckLength(L, len, known, 1);
    }
    lua_pushlstring(L, p, len);
    return 1;
}

int Copy(lua_State* L) {
    State* s = GetState(L);
    std::size_t dstKnown = 0, srcKnown = 0;
    void* dst = Memory(L, s, 1, &dstKnown, false);
    const void* src = Memory(L, s, 2, &srcKnown, true);
    std::size_t len = 0;
    if (lua_isnoneornil(L, 3)) {
        // Only a string tells its own length. An array source still needs the third argument, even
        // though its size is known.
        if (lua_type(L, 2) != LUA_TSTRING) {
            return luaL_error(L, "bad argument #3 (length expected)");
        }
        // For "abc" this is 4 bytes, so the destination needs room for the zero too.
        len = srcKnown;  // the string and its terminating zero
    } else {
        len = Length(L, s, 3);
        CheckLength(L, len, srcKnown, 2);
    }
    CheckLength(L, len, dstKnown, 1);
    // memmove and not memcpy, because source and destination may overlap within one buffer.
    std::memmove(dst, src, len);
    return 0;
}

int Fill(lua_State* L) {
    State* s = GetState(L);
    std::size_t known = 0;
    void* dst = Memory(L, s, 1, &known, false);
    const std::size_t len = Length(L, s, 2);
    CheckLength(L, len, known, 1);
    // Keeps the low byte, so -1 fills with 255. The default is zero.
    const auto c = static_cast<int>(luaL_optinteger(L, 3, 0) & 0xff);
    std::memset(dst, c, len);
    return 0;
}

int Load(lua_State* L) {
    std::string name = luaL_checkstring(L, 1);
    const bool global = lua_toboolean(L, 2);
    // A bare name is expanded the way a linker option would be: "m" becomes "libm.so". A name with
    // a slash or ".so" in it, such as "libm.so.6", is used as given.
    if (name.find('/') == std::string::npos && name.find(".so") == std::string::npos) {
        name = "lib" + name + ".so";
    }
    // Libraries stay loaded: functions taken from them may outlive the namespace.
    void* handle = dlopen(name.c_str(), RTLD_NOW | (global ? RTLD_GLOBAL : RTLD_LOCAL));
    if (handle == nullptr) {
        const char* why = dlerror();
        return luaL_error(L, "cannot load library '%s': %s", name.c_str(),
                          why != nullptr ? why : "unknown error");
    }
    PushClib(L, handle);
    return 1;
}

int Abi(lua_State* L) {
    const std::string_view what = luaL_checkstring(L, 1);
    // Answers for the 64-bit little-endian targets the module is written for; other names give
    // false.
    const bool yes = what == "64bit" || what == "le" || what == "fpu" || what == "hardfp";
    lua_pushboolean(L, yes);
    return 1;
}

// tonumber(cdata) converts number cdata; everything else goes to the standard tonumber.
int ToNumber(lua_State* L) {
    State* s = GetState(L);
    const CData* cd = ToCData(L, s, 1);
    if (cd == nullptr) {
        // The standard function was saved as upvalue 2. Putting it below the arguments passes them
        // on unchanged, so a number base still works.
        lua_pushvalue(L, lua_upvalueindex(2));
        lua_insert(L, 1);
        lua_call(L, lua_gettop(L) - 1, 1);
        return 1;
    }
    const CType* u = cd->type->unqual;
    if (cd->isCtype || !u->IsNumber()) {
        lua_pushnil(L);
    } else if (u->Is64() && u->isUnsigned && LoadInt(u, cd->ptr) > INT64_MAX) {
        // Such a value does not fit a Lua integer and would turn negative, so it becomes a float,
        // which may round: 2^64-1 gives 2^64.
        lua_pushnumber(L, static_cast<lua_Number>(LoadInt(u, cd->ptr)));
    } else {
        PushLuaNumber(L, s, 1);
    }
    return 1;
}

// Lua owns the memory of the userdata, so the State is destroyed in place and not deleted.
int StateGc(lua_State* L) {
    static_cast<State*>(lua_touserdata(L, 1))->~State();
    return 0;
}

// Builds one of the two cdata metatables, which differ just in __gc. It stores a registry
// reference for attaching the table and the table's address for recognising it later.
void MakeCdataMeta(lua_State* L, int state, bool withGc, int* ref, const void** pointer) {
    static const luaL_Reg kMethods[] = {{"__index", &CdataIndex}, {"__newindex", &CdataNewIndex},
                                        {"__call", &CdataCall},   {"__tostring", &CdataToString},
                                        {"__len", &CdataLen},     {"__concat", &CdataConcat},
                                        {nullptr, nullptr}};
    lua_newtable(L);
    lua_pushvalue(L, state);
    // Each method gets the state userdata as upvalue 1. That also keeps the State alive for as
    // long as one of these functions can be reached.
    luaL_setfuncs(L, kMethods, 1);
    static constexpr int kOps[] = {LUA_OPADD, LUA_OPSUB,  LUA_OPMUL,  LUA_OPMOD, LUA_OPPOW,
                                   LUA_OPDIV, LUA_OPIDIV, LUA_OPBAND, LUA_OPBOR, LUA_OPBXOR,
                                   LUA_OPSHL, LUA_OPSHR,  LUA_OPUNM,  LUA_OPBNOT};
    for (int op : kOps) {
        lua_pushvalue(L, state);
        // The operator code goes into upvalue 2, where CdataArith and CdataCompare read it.
        lua_pushinteger(L, op);
        lua_pushcclosure(L, &CdataArith, 2);
        lua_setfield(L, -2, kArithEvents[op]);
    }
    static constexpr std::pair<const char*, int> kCompare[] = {
        {"__eq", LUA_OPEQ}, {"__lt", LUA_OPLT}, {"__le", LUA_OPLE}};
    for (const auto& [event, op] : kCompare) {
        lua_pushvalue(L, state);
        lua_pushinteger(L, op);
        lua_pushcclosure(L, &CdataCompare, 2);
        lua_setfield(L, -2, event);
    }
    if (withGc) {
        lua_pushcfunction(L, &CdataGc);
        lua_setfield(L, -2, "__gc");
    }
    lua_pushliteral(L, "cdata");
    lua_setfield(L, -2, "__name");
    // Makes getmetatable return this string, so scripts can neither reach nor replace the table.
    lua_pushliteral(L, "ffi");
    lua_setfield(L, -2, "__metatable");
    *pointer = lua_topointer(L, -1);
    *ref = luaL_ref(L, LUA_REGISTRYINDEX);
}

}  // namespace
}  // namespace lua::ffi

extern "C" int luaopen_ffi(lua_State* L) {
    using namespace lua::ffi;
    auto* s = static_cast<State*>(lua_newuserdatauv(L, sizeof(State), 0));
    // Constructed before the metatable with __gc is attached, so the destructor cannot run on raw
    // memory.
    new (s) State();
    lua_newtable(L);
    lua_pushcfunction(L, &StateGc);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    const int state = lua_gettop(L);
    // The module may be loaded from a coroutine, which can be collected later; the main thread
    // lives as long as the Lua state.
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
    s->mainL = lua_tothread(L, -1);
    lua_pop(L, 1);

    MakeCdataMeta(L, state, false, &s->metaRef, &s->meta);
    MakeCdataMeta(L, state, true, &s->gcMetaRef, &s->gcMeta);

    static const luaL_Reg kClib[] = {{"__index", &ClibIndex},
                                     {"__newindex", &ClibNewIndex},
                                     {"__tostring", &ClibToString},
                                     {nullptr, nullptr}};
    // Has to happen before PushClib below, which looks the metatable up by name.
    luaL_newmetatable(L, kClibMeta);
    lua_pushvalue(L, state);
    luaL_setfuncs(L, kClib, 1);
    lua_pushliteral(L, "ffi");
    lua_setfield(L, -2, "__metatable");
    lua_pop(L, 1);

    static const luaL_Reg kFunctions[] = {{"cdef", &Cdef},         {"typeof", &TypeOf},
                                          {"new", &New},           {"cast", &Cast},
                                          {"sizeof", &SizeOf},     {"alignof", &AlignOf},
                                          {"offsetof", &OffsetOf}, {"istype", &IsType},
                                          {"metatype", &MetaType}, {"gc", &Gc},
                                          {"errno", &Errno},       {"string", &String},
                                          {"copy", &Copy},         {"fill", &Fill},
                                          {"load", &Load},         {"abi", &Abi},
                                          {nullptr, nullptr}};
    lua_newtable(L);
    lua_pushvalue(L, state);
    luaL_setfuncs(L, kFunctions, 1);
    // RTLD_DEFAULT searches the program and the libraries loaded globally, so ffi.C reaches libc
    // and also whatever ffi.load opened with its global flag.
    PushClib(L, RTLD_DEFAULT);
    lua_setfield(L, -2, "C");
    lua_pushliteral(L, "Linux");
    lua_setfield(L, -2, "os");
#if defined(__x86_64__)
    lua_pushliteral(L, "x64");
#elif defined(__aarch64__)
    lua_pushliteral(L, "arm64");
#else
    lua_pushliteral(L, "unknown");
#endif
    lua_setfield(L, -2, "arch");

    // tonumber learns number cdata, as scripts written for this API expect.
    lua_pushvalue(L, state);
    // Fetches the current global tonumber before it is replaced; ToNumber calls it for values that
    // are not cdata. It must be pushed second, to become upvalue 2.
    lua_getglobal(L, "tonumber");
    lua_pushcclosure(L, &ToNumber, 2);
    lua_setglobal(L, "tonumber");
    return 1;
}
