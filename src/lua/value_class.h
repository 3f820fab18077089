#pragma once
// Value classes: small C++ value types (the engine's vectors, quaternion, colour, rectangle)
// that scripts hold by value. Each one lives inside its own Lua userdata (no host allocation, no
// shared ownership): pushing one copies it in, passing one to the host copies it out, and
// `v.x = 1` changes only that script's copy. They have no identity, no __gc and compare by
// value (their __eq).

#include <lua.hpp>

#include <cstddef>
#include <type_traits>

#include <glm/fwd.hpp>

namespace engine {
struct Color;
struct Rect;
struct TypeInfo;
}  // namespace engine

namespace lua {

using ClassInfo = engine::TypeInfo;

template <class T>
struct ValueClass : std::false_type {};
template <>
struct ValueClass<glm::vec2> : std::true_type {};
template <>
struct ValueClass<glm::ivec2> : std::true_type {};
template <>
struct ValueClass<glm::vec3> : std::true_type {};
template <>
struct ValueClass<glm::vec4> : std::true_type {};
template <>
struct ValueClass<glm::quat> : std::true_type {};
template <>
struct ValueClass<engine::Color> : std::true_type {};
template <>
struct ValueClass<engine::Rect> : std::true_type {};

// The head of a value userdata; the value follows it.
struct alignas(16) ValueHeader {
    static const char Magic;
    const void* magic = &Magic;
    const ClassInfo* cls;
};

// Pushes a new value userdata of `cls` with room for `size` bytes; returns where the value goes.
void* NewValue(lua_State* L, const ClassInfo& cls, std::size_t size);
// The header of the value userdata at `index`, or null when it is not one.
const ValueHeader* ToValueHeader(lua_State* L, int index);
inline void* ValueData(const ValueHeader* header) {
    return const_cast<ValueHeader*>(header) + 1;
}
// The value of class `cls` at `index`, or null.
inline void* ToValue(lua_State* L, int index, const ClassInfo& cls) {
    const ValueHeader* header = ToValueHeader(L, index);
    return header != nullptr && header->cls == &cls ? ValueData(header) : nullptr;
}
// Raises the Lua argument error "<cls> expected, got <type>".
[[noreturn]] void ValueExpected(lua_State* L, int index, const ClassInfo& cls);
// Makes the metatable at `metatable` one for values: no finaliser (values hold nothing).
void MakeValueMetatable(lua_State* L, int metatable);

}  // namespace lua
