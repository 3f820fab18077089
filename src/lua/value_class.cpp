/*
 * Creates and recognises userdata that hold a C++ value directly behind a ValueHeader. NewValue
 * allocates both as one block and returns the address for the caller to fill, and ToValueHeader
 * identifies such a block later by its magic address.
 */
#include "lua/value_class.h"

#include <new>
#include <string>

#include <fmt/format.h>

#include "lua/userdata.h"

namespace lua {

const char ValueHeader::Magic = 0;

void* NewValue(lua_State* L, const ClassInfo& cls, std::size_t size) {
    // With 8-byte pointers the header takes 16 bytes, so a 12-byte value makes a block of 28 bytes
    // with the value at offset 16.
    void* memory = lua_newuserdatauv(L, sizeof(ValueHeader) + size, 0);
    auto* header = new (memory) ValueHeader{&ValueHeader::Magic, &cls};
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &cls) != LUA_TTABLE) {
        // A VM without this class's binding still gets a value it can hold and pass back.
        lua_pop(L, 1);
        lua_createtable(L, 0, 4);
        InitClassMetatable(L, -1, cls);
        // Must follow InitClassMetatable, which sets the __gc that this call removes.
        MakeValueMetatable(L, -1);
        lua_pushvalue(L, -1);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &cls);
    }
    lua_setmetatable(L, -2);
    return ValueData(header);
}

const ValueHeader* ToValueHeader(lua_State* L, int index) {
    // A minimum rather than an exact length, since the size of the value behind the header varies
    // by class.
    if (lua_type(L, index) != LUA_TUSERDATA || lua_rawlen(L, index) < sizeof(ValueHeader)) {
        return nullptr;
    }
    const auto* header = static_cast<const ValueHeader*>(lua_touserdata(L, index));
    return header->magic == &ValueHeader::Magic ? header : nullptr;
}

void ValueExpected(lua_State* L, int index, const ClassInfo& cls) {
    const std::string message = fmt::format("{} expected, got {}", cls.name, TypeNameAt(L, index));
    luaL_argerror(L, index, message.c_str());
    __builtin_unreachable();  // luaL_argerror raises
}

void MakeValueMetatable(lua_State* L, int metatable) {
    metatable = lua_absindex(L, metatable);
    lua_pushnil(L);
    lua_setfield(L, metatable, "__gc");
}

}  // namespace lua
