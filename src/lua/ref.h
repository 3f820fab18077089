#pragma once
// References from host code to Lua values, held in the VM's registry.
//   LuaRef       any Lua value; copies share one registry slot
//   LuaTable     a table, with typed Get/Set
//   LuaFunction  a function, callable from the host
// The slot is released when the last copy goes; a copy dropped on another thread is released
// by the VM's per-frame maintenance on the main thread. Using a reference (push, call, get)
// is main-thread only.

#include <lua.hpp>

#include <memory>
#include <string>

#include "lua/vm_core.h"

namespace lua {

class LuaRef {
public:
    LuaRef() = default;
    // References the value at `index`; nil gives an empty reference.
    LuaRef(lua_State* L, int index);

    bool IsNil() const { return m_slot == nullptr; }
    explicit operator bool() const { return !IsNil(); }
    // Pushes the value (nil for an empty reference) onto `L`, which must be of the same open VM.
    void Push(lua_State* L) const;
    // The main state of the VM, or null for an empty reference and after the VM closed.
    lua_State* State() const {
        return m_slot && !m_slot->core->IsClosed() ? m_slot->core->State() : nullptr;
    }
    // Whether both refer to the same Lua value; after the VM closed, only copies of one
    // reference are equal.
    bool operator==(const LuaRef& other) const;
    // A stable identity of the referenced value while it is referenced (after the VM closed,
    // that of this reference and its copies).
    const void* Identity() const;

private:
    struct Slot {
        std::shared_ptr<VmCore> core;
        int ref;
        ~Slot() { core->Release(ref); }
    };
    std::shared_ptr<Slot> m_slot;
};

class LuaTable : public LuaRef {
public:
    using LuaRef::LuaRef;

    template <class T, class K>
    T Get(const K& key) const;
    template <class K, class V>
    void Set(const K& key, const V& value) const;
    // The raw length (# without metamethods).
    lua_Integer Length() const;
};

class LuaFunction : public LuaRef {
public:
    using LuaRef::LuaRef;

    // Calls the function; a Lua error raises LuaError with its message and traceback.
    template <class R = void, class... A>
    R Call(const A&... args) const;
};

}  // namespace lua
