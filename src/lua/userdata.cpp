/*
 * Wraps host objects in Box userdata and reads them back from the Lua stack. PushBox looks the
 * address up in a per-VM weak cache and builds a new Box only when no entry fits, giving it the
 * metatable stored in the registry under its ClassInfo's address. CheckObject and IsObject go the
 * other way, recognising a Box through ToBox and testing its class. Box::Resolve tells whether the
 * object still exists, so a Box may outlive its engine object.
 */
#include "lua/userdata.h"

#include "lua/value_class.h"

#include <new>

#include <fmt/format.h>

namespace lua {
namespace {

// Registry key of the weak table address -> userdata.
const char objectCacheKey = 0;

// Pushes the weak object cache, creating it on first use.
void PushObjectCache(lua_State* L) {
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &objectCacheKey) == LUA_TTABLE) {
        return;
    }
    lua_pop(L, 1);
    lua_createtable(L, 0, 64);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "v");
    // Weak values let the cache find a userdata without keeping it alive. Lua clears the entry
    // before it runs the userdata's __gc, so a look-up can't return a Box that Collect has
    // destroyed.
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &objectCacheKey);
}

// Lua frees the block itself but knows nothing of the C++ members in it, so the destructor runs
// here to drop `keep` and `live`.
int Collect(lua_State* L) {
    if (Box* box = ToBox(L, 1)) {
        box->~Box();
    }
    return 0;
}

int Equal(lua_State* L) {
    const Box* a = ToBox(L, 1);
    const Box* b = ToBox(L, 2);
    // Two destroyed engine objects both resolve to null and so compare equal.
    lua_pushboolean(L, a != nullptr && b != nullptr && a->Resolve() == b->Resolve());
    return 1;
}

int ToString(lua_State* L) {
    const Box* box = ToBox(L, 1);
    const void* object = box ? box->Resolve() : nullptr;
    if (object == nullptr) {
        lua_pushfstring(L, "%s: null", box ? box->cls->name.c_str() : "object");
    } else {
        lua_pushfstring(L, "%s: %p", box->cls->name.c_str(), object);
    }
    return 1;
}

}  // namespace

ClassInfo& OpaqueClass() {
    static ClassInfo opaque("object", typeid(void));
    return opaque;
}

const char Box::Magic = 0;

const char* TypeNameAt(lua_State* L, int index) {
    if (const Box* box = ToBox(L, index)) {
        return box->cls->name.c_str();
    }
    if (const ValueHeader* value = ToValueHeader(L, index)) {
        return value->cls->name.c_str();
    }
    return luaL_typename(L, index);
}

Box* ToBox(lua_State* L, int index) {
    // The size test comes before the read of `magic`, so that a shorter userdata of another
    // library is not read past its end.
    if (lua_type(L, index) != LUA_TUSERDATA || lua_rawlen(L, index) != sizeof(Box)) {
        return nullptr;
    }
    auto* box = static_cast<Box*>(lua_touserdata(L, index));
    return box->magic == &Box::Magic ? box : nullptr;
}

const ClassInfo* BoundClass(lua_State* L, const ClassInfo& cls, void*& object) {
    void* pointer = object;
    for (const ClassInfo* c = &cls; c != nullptr; c = c->base) {
        const bool bound = lua_rawgetp(L, LUA_REGISTRYINDEX, c) == LUA_TTABLE;
        lua_pop(L, 1);
        if (bound) {
            // If C derives from B, B from A, and only A is bound, the pointer has gone from C to B
            // to A by the time it is stored here.
            object = pointer;
            return c;
        }
        if (c->base != nullptr) {
            pointer = c->toBase(pointer);
        }
    }
    return nullptr;
}

void PushBox(lua_State* L, void* object, const ClassInfo& cls, std::shared_ptr<void> keep,
             const engine::Object* engineObject) {
    PushObjectCache(L);
    const int cache = lua_gettop(L);
    if (lua_rawgetp(L, cache, object) == LUA_TUSERDATA) {
        const Box* cached = static_cast<Box*>(lua_touserdata(L, -1));
        // An engine object destroyed and another one made at the same address, or the address
        // of an object of another class (a first member), needs its own userdata.
        if (cached->cls == &cls && cached->Resolve() == object) {
            lua_remove(L, cache);
            return;
        }
    }
    lua_pop(L, 1);

    void* memory = lua_newuserdatauv(L, sizeof(Box), 0);
    Box* box = new (memory)
        Box{&Box::Magic, object, &cls, Box::Kind::Borrowed, std::move(keep), {}, nullptr};
    if (engineObject != nullptr) {
        box->kind = Box::Kind::Engine;
        box->engineObject = engineObject;
        // If no shared_ptr owns the object, this handle is empty and Resolve gives null from the
        // start.
        box->live = engineObject->weak_from_this();
    } else if (box->keep) {
        box->kind = Box::Kind::Shared;
    }
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &cls) != LUA_TTABLE) {
        // A class this VM has no binding for: scripts get an object without members.
        lua_pop(L, 1);
        lua_createtable(L, 0, 4);
        InitClassMetatable(L, -1, cls);
        lua_pushvalue(L, -1);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &cls);
    }
    // Lua marks a userdata for finalisation only if the metatable already has __gc at this moment,
    // so the table must be filled before this call.
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, cache, object);
    lua_remove(L, cache);
}

void* CheckObject(lua_State* L, int index, const ClassInfo& target, bool allowNil) {
    if (allowNil && lua_isnoneornil(L, index)) {
        return nullptr;
    }
    const Box* box = ToBox(L, index);
    void* object = box ? box->cls->CastTo(box->object, target) : nullptr;
    if (object == nullptr) {
        const std::string message =
            fmt::format("{} expected, got {}", target.name, TypeNameAt(L, index));
        luaL_argerror(L, index, message.c_str());
    }
    // `box` can't be null here, because luaL_argerror doesn't return. The cast above used the raw
    // pointer, so liveness still has to be tested.
    if (box->Resolve() == nullptr) {
        luaL_error(L, "object destroyed");
    }
    return object;
}

// Tests the class only: a destroyed engine object still passes here, while CheckObject raises for
// it.
bool IsObject(lua_State* L, int index, const ClassInfo& target, bool allowNil) {
    if (lua_isnoneornil(L, index)) {
        return allowNil;
    }
    const Box* box = ToBox(L, index);
    return box != nullptr && box->cls->IsA(target);
}

void InitClassMetatable(lua_State* L, int metatable, const ClassInfo& cls) {
    // The pushes below shift relative indices: -1 would name the pushed function instead of the
    // table.
    metatable = lua_absindex(L, metatable);
    lua_pushcfunction(L, &Collect);
    lua_setfield(L, metatable, "__gc");
    lua_pushcfunction(L, &Equal);
    lua_setfield(L, metatable, "__eq");
    lua_pushcfunction(L, &ToString);
    lua_setfield(L, metatable, "__tostring");
    lua_pushstring(L, cls.name.c_str());
    lua_setfield(L, metatable, "__name");
}

}  // namespace lua
