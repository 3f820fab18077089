#pragma once
// How host objects live in Lua. Each exported class has one ClassInfo (its name, its base class
// and the pointer conversion to it); each VM keeps one metatable per class in its
// registry, keyed by the ClassInfo's address. An object reaches Lua as a Box userdata:
//   Borrowed  a pointer to an object the host keeps alive for the whole run (singletons)
//   Shared    shared ownership with the host (objects made by Lua constructors, records)
//   Engine    a weak handle to an engine object; it reads as null once the object is destroyed
// The VM keeps one userdata per object (a weak table keyed by address), so identity and ==
// hold for objects pushed twice.

#include <lua.hpp>

#include <memory>
#include <string>
#include <typeinfo>

#include "engine/object.h"
#include "engine/type_registry.h"

namespace lua {

// A class is its engine type descriptor: one registry for the binder, templates and generic
// methods (engine/type_registry.h).
using ClassInfo = engine::TypeInfo;

// The ClassInfo of T, registered or not (its name is then the C++ name).
template <class T>
ClassInfo& ClassOf() {
    return engine::TypeOf<T>();
}

// The class of host objects whose type no VM knows: scripts can hold and pass them.
ClassInfo& OpaqueClass();

struct Box {
    enum class Kind : unsigned char { Borrowed, Shared, Engine };

    // Tells our userdata from other libraries' without a metatable look-up.
    static const char Magic;

    const void* magic = &Magic;
    void* object;  // as a pointer of `cls`
    const ClassInfo* cls;
    Kind kind;
    std::shared_ptr<void> keep;                // Shared
    std::weak_ptr<const engine::Object> live;  // Engine
    const engine::Object* engineObject = nullptr;

    // The object, or null when its engine object has been destroyed.
    void* Resolve() const {
        if (kind == Kind::Engine && (live.expired() || engineObject->IsDestroyed())) {
            return nullptr;
        }
        return object;
    }
};

// The Box at `index`, or null when the value is not one.
Box* ToBox(lua_State* L, int index);

// The class name of an object at `index`, or the Lua type name of anything else.
const char* TypeNameAt(lua_State* L, int index);

// The nearest class of `cls`'s chain (itself first) that this VM has a binding for, with
// `object` converted to a pointer of it; null (and `object` unchanged) when none has one.
const ClassInfo* BoundClass(lua_State* L, const ClassInfo& cls, void*& object);

// Pushes `object` of class `cls`, reusing the userdata this VM already has for it.
// `engineObject` is set for engine objects, `keep` for shared ones.
void PushBox(lua_State* L, void* object, const ClassInfo& cls, std::shared_ptr<void> keep,
             const engine::Object* engineObject);

// The object at `index` as a pointer of class `target`. nil gives null when `allowNil`;
// anything else that is not such an object raises a Lua argument error; a destroyed engine
// object raises "object destroyed".
void* CheckObject(lua_State* L, int index, const ClassInfo& target, bool allowNil);
// Whether the value at `index` is an object of `target` (or derived), or nil when `allowNil`.
bool IsObject(lua_State* L, int index, const ClassInfo& target, bool allowNil);

// Sets the metamethods every class metatable has (__gc, __eq, __tostring, __name).
void InitClassMetatable(lua_State* L, int metatable, const ClassInfo& cls);

}  // namespace lua
