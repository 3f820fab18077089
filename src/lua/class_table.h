#pragma once
// Class tables as values: a generic host method F<T> takes T's class table as its first argument
// (`KilnSetting.GetObject(HostPoint, key, default)`). Registration marks each class table with
// its ClassInfo; ClassTable reads the mark back.

#include <lua.hpp>

#include "lua/stack.h"
#include "lua/userdata.h"

namespace lua {

// Marks the class table whose metatable is at `classMeta` as the table of `cls`.
void MarkClassTable(lua_State* L, int classMeta, const ClassInfo& cls);

// The class of the class table at `index`, or null when the value is not one.
const ClassInfo* ToClassTable(lua_State* L, int index);

// An argument that is a class table, as its class.
struct ClassTable {
    const ClassInfo* cls = nullptr;
};

template <>
struct Stack<ClassTable> {
    // A Lua argument error for anything but a class table.
    static ClassTable Get(lua_State* L, int index);
    static bool Is(lua_State* L, int index) { return ToClassTable(L, index) != nullptr; }
};

}  // namespace lua
