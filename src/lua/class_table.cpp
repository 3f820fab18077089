/*
 * Marks a class table by storing its ClassInfo pointer in the table's metatable, and reads that
 * mark back to recognise class tables among script arguments. MarkClassTable writes the entry
 * under the address of a private constant, which no script string can equal. Both Stack readers
 * look it up through ToClassTable and report an argument error when it finds nothing.
 */
#include "lua/class_table.h"

#include <fmt/format.h>

namespace lua {
namespace {

// The key of the mark in a class table's metatable.
const char classMarkKey = 0;

}  // namespace

void MarkClassTable(lua_State* L, int classMeta, const ClassInfo& cls) {
    // Made absolute because the two pushes below would shift a relative index.
    classMeta = lua_absindex(L, classMeta);
    lua_pushlightuserdata(L, const_cast<char*>(&classMarkKey));
    lua_pushlightuserdata(L, const_cast<ClassInfo*>(&cls));
    lua_rawset(L, classMeta);
}

const ClassInfo* ToClassTable(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TTABLE || !lua_getmetatable(L, index)) {
        return nullptr;
    }
    lua_pushlightuserdata(L, const_cast<char*>(&classMarkKey));
    lua_rawget(L, -2);
    // A metatable without the mark yields nil here, which lua_touserdata turns into null.
    const auto* cls = static_cast<const ClassInfo*>(lua_touserdata(L, -1));
    lua_pop(L, 2);
    return cls;
}

ClassTable Stack<ClassTable>::Get(lua_State* L, int index) {
    const ClassInfo* cls = ToClassTable(L, index);
    if (cls == nullptr) {
        const std::string message =
            fmt::format("class table expected, got {}", TypeNameAt(L, index));
        luaL_argerror(L, index, message.c_str());
    }
    return ClassTable{cls};
}

TypeArgument Stack<TypeArgument>::Get(lua_State* L, int index) {
    if (lua_type(L, index) == LUA_TSTRING) {
        std::size_t size = 0;
        const char* name = lua_tolstring(L, index, &size);
        // Views the Lua string's own bytes, so it must not outlive that string.
        const std::string_view text(name, size);
        return TypeArgument{engine::FindType(text), text};
    }
    const ClassInfo* cls = ToClassTable(L, index);
    if (cls == nullptr) {
        const std::string message =
            fmt::format("class table or type name expected, got {}", TypeNameAt(L, index));
        ArgumentError(L, index, message.c_str());
    }
    return TypeArgument{cls, cls->name};
}

}  // namespace lua
