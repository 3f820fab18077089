#pragma once
// cdata objects and the conversions between Lua values and C memory.
//
// A cdata is a full userdata: a CData header and, for an object that owns its bytes, the bytes
// after it. A reference (a struct member or array element that is itself an aggregate) points
// into another object and keeps that object alive through its first user value. The second
// user value holds the finalizer set by ffi.gc. A ctype object is a cdata that only describes
// its type.

#include <lua.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "lua/modules/ffi/ctype.h"

namespace lua::ffi {

struct CData {
    const CType* type;
    void* ptr;
    bool isCtype;
};

struct State;

// A C function pointer that calls a Lua function, made with a libffi closure.
struct Callback {
    State* state = nullptr;
    const CType* fn = nullptr;  // the function type
    int ref = LUA_NOREF;        // the Lua function
    ffi_closure* closure = nullptr;
    void* code = nullptr;
};

// Per Lua state: the declared types, callbacks and the errno of the last call.
struct State {
    TypeTable types;
    lua_State* mainL = nullptr;
    lua_State* activeL = nullptr;  // the thread of the C call in progress, if any
    int callDepth = 0;
    std::string callbackError;  // the first error of a callback during the current call
    int savedErrno = 0;
    const void* meta = nullptr;    // the cdata metatable
    const void* gcMeta = nullptr;  // the same with __gc, for objects with a finalizer
    int metaRef = LUA_NOREF;
    int gcMetaRef = LUA_NOREF;
    int argument = 0;  // the argument being converted for a call, for error messages
    std::thread::id owner = std::this_thread::get_id();
    std::unordered_map<void*, std::unique_ptr<Callback>> callbacks;

    ~State();
};

enum class Conv {
    Init,  // ffi.new, assignment, callback results
    Cast,  // ffi.cast: also numbers to pointers, pointers to numbers, any pointer to any pointer
    Arg,   // arguments of C calls: Lua functions become callbacks freed after the call
};

State* GetState(lua_State* L);                    // upvalue 1 of every function of the module
CData* ToCData(lua_State* L, State* s, int idx);  // nullptr for other values
CData* CheckCData(lua_State* L, State* s, int idx);

// A new object of type t with `size` zeroed bytes, pushed.
CData* NewCData(lua_State* L, State* s, const CType* t, std::size_t size);
// A reference to memory at p of type t, kept alive by the value at `owner` (0: none), pushed.
void PushRef(lua_State* L, State* s, const CType* t, void* p, int owner);
void PushCtype(lua_State* L, State* s, const CType* t);

// Writes the Lua value at idx into dst as type t. Lua functions that become callbacks are added
// to `temporaries` when given (freed by the caller after the call), else they live until freed.
void ToC(lua_State* L, State* s, int idx, const CType* t, void* dst, Conv how,
         std::vector<void*>* temporaries = nullptr);
// Pushes the value of type t at p: numbers and booleans as Lua values, 64-bit integers and
// pointers as new cdata, aggregates as references kept alive by the value at `owner`.
void FromC(lua_State* L, State* s, const CType* t, void* p, int owner);

// Fills a new object at p from the Lua values first..last (ffi.new's initializers).
void Initialize(lua_State* L, State* s, const CType* t, void* p, int first, int last, bool vla);

// The address a cdata stands for when used as a pointer (pointer value, array or struct
// address, function address) and the type it points to; false for numbers and ctypes.
bool PointerOf(const CData* cd, void** address, const CType** pointee);

// Integers in memory, by their type's size and signedness (bits as uint64).
std::uint64_t LoadInt(const CType* t, const void* p);
void StoreInt(const CType* t, void* p, std::uint64_t bits);
std::uint64_t DoubleToBits(double d);

void* NewCallback(lua_State* L, State* s, int idx, const CType* fn, bool temporary);
void FreeCallback(lua_State* L, State* s, void* code);
// The libffi interface of function type fn, prepared once; raises for unsupported types.
FuncInfo* PrepareCall(lua_State* L, const CType* fn);
// Calls the C function at `address` of type fn with the Lua values from `first` up; pushes the
// result and returns the number of results.
int CallC(lua_State* L, State* s, const CType* fn, void* address, int first);

// "cdata<int *>", or the Lua type name.
std::string DescribeValue(lua_State* L, State* s, int idx);

}  // namespace lua::ffi
