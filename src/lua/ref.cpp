/*
 * Keeps Lua values reachable for host code by storing them in the registry under an integer key,
 * held in a slot that copies share. Reading a value means pushing it back first, so comparison,
 * identity and length ask State() beforehand and leave the stack balanced.
 */
#include "lua/ref.h"

namespace lua {

LuaRef::LuaRef(lua_State* L, int index) {
    if (lua_isnoneornil(L, index)) {
        return;
    }
    lua_pushvalue(L, index);
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    m_slot.reset(new Slot{VmCore::SharedOf(L), ref});
}

void LuaRef::Push(lua_State* L) const {
    if (m_slot == nullptr) {
        lua_pushnil(L);
    } else {
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_slot->ref);
    }
}

bool LuaRef::operator==(const LuaRef& other) const {
    if (m_slot == other.m_slot) {
        return true;
    }
    if (m_slot == nullptr || other.m_slot == nullptr || m_slot->core != other.m_slot->core) {
        return false;
    }
    // Two slots of one VM can still hold the same value, since each construction from the stack
    // takes its own registry key.
    lua_State* L = State();
    if (L == nullptr) {
        return false;  // the VM closed: its values cannot be compared any more
    }
    Push(L);
    other.Push(L);
    const bool equal = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return equal;
}

const void* LuaRef::Identity() const {
    if (m_slot == nullptr) {
        return nullptr;
    }
    lua_State* L = State();
    if (L == nullptr) {
        return m_slot.get();  // the VM closed: this reference is all that is left of the value
    }
    Push(L);
    // Numbers and booleans have no address, so they give null.
    const void* identity = lua_topointer(L, -1);
    lua_pop(L, 1);
    return identity;
}

lua_Integer LuaTable::Length() const {
    lua_State* L = State();
    if (L == nullptr) {
        return 0;
    }
    Push(L);
    const lua_Integer length = static_cast<lua_Integer>(lua_rawlen(L, -1));
    lua_pop(L, 1);
    return length;
}

}  // namespace lua
