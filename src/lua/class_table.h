#pragma once
// Class tables as values: a generic host method F<T> takes T's class table as its first argument
// (`KilnSetting.GetObject(HostPoint, key, default)`). Registration marks each class table with
// its ClassInfo; ClassTable reads the mark back, TypeArgument also takes a registered type name.

#include <lua.hpp>

#include <string>
#include <string_view>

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

// An argument naming a type: its class table, or its registered name ("Transform"). A name no
// type is registered under gives null, as look-ups of absent things do.
struct TypeArgument {
    const ClassInfo* cls = nullptr;
    std::string_view name{};  // the name given, while the argument is on the stack
};

template <>
struct Stack<TypeArgument> {
    // A Lua argument error for anything but a class table or a text.
    static TypeArgument Get(lua_State* L, int index);
    static bool Is(lua_State* L, int index) {
        return lua_type(L, index) == LUA_TSTRING || ToClassTable(L, index) != nullptr;
    }
    static std::string Name() { return "table|string"; }
};

}  // namespace lua
