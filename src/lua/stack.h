#pragma once
// Conversions between C++ values and Lua values, one trait per C++ type:
//   Stack<T>::Push(L, value) -> number of values pushed
//   Stack<T>::Get(L, index)  -> the C++ value; a wrong Lua value raises a Lua argument error
//   Stack<T>::Is(L, index)   -> whether the Lua value fits T (used to choose an overload)
//   Stack<T>::Name()         -> the Lua type, as the script API reference writes it
// Scalars, texts, byte arrays (Lua strings), lists and maps (tables), optionals (nil),
// enumerations (integers), engine::Value (any value), LuaRef/LuaTable/LuaFunction and exported
// classes (userdata, see userdata.h) are covered here; callables in function.h.

#include <lua.hpp>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/value.h"
#include "lua/ref.h"
#include "lua/userdata.h"
#include "lua/value_class.h"

namespace lua {

// A byte array, which scripts see as a Lua string.
using Bytes = std::vector<std::uint8_t>;

// The exported-class case: T is a class type that no other trait covers.
template <class T, class Enable = void>
struct Stack;

template <class T>
using StackOf = Stack<std::remove_cvref_t<T>>;

template <class T>
int Push(lua_State* L, T&& value) {
    return StackOf<T>::Push(L, std::forward<T>(value));
}

// Lua type names in the type syntax of the Lua language server: "integer", "string?",
// "XNet.NetBuffer[]", "table<string, integer>", "fun(arg1: integer)". They are built only when
// the API is described, never on a call. A trait without Name() (a folder's own) names "any".
template <class S>
std::string StackName() {
    if constexpr (requires { S::Name(); }) {
        return S::Name();
    } else {
        return "any";
    }
}
template <class T>
std::string LuaTypeName() {
    return StackName<StackOf<T>>();
}
// "T?"; a type that may be nil already stays as it is.
std::string NilableTypeName(const std::string& type);
// "T[]" and "table<K, V>"; a table holds no nil, so their element types lose a "?".
std::string ListTypeName(const std::string& element);
std::string MapTypeName(const std::string& key, const std::string& value);
// The Lua path of a registered class, else its C++ name.
std::string ClassTypeName(const ClassInfo& cls);

template <>
struct Stack<bool> {
    static int Push(lua_State* L, bool value) {
        lua_pushboolean(L, value);
        return 1;
    }
    static bool Get(lua_State* L, int index) { return lua_toboolean(L, index) != 0; }
    static bool Is(lua_State* L, int index) { return lua_isboolean(L, index); }
    static std::string Name() { return "boolean"; }
};

// The name of an integer parameter type in argument errors: "int8", "uint16", "int", "uint",
// "int64", ...
template <class T>
constexpr const char* IntegerTypeName() {
    constexpr const char* names[2][4] = {{"uint8", "uint16", "uint", "uint64"},
                                         {"int8", "int16", "int", "int64"}};
    constexpr std::size_t size = sizeof(T) == 1 ? 0 : sizeof(T) == 2 ? 1 : sizeof(T) == 4 ? 2 : 3;
    return names[std::is_signed_v<T> ? 1 : 0][size];
}
// Raises "bad argument #N to 'F' (message)" for the Lua value at `index`. Inside a bound
// function F is its registered name and N counts its parameters from the first script argument
// (a constructor's class table is none; a call with ':' does not count the object, as in Lua);
// elsewhere both are Lua's own (luaL_argerror).
[[noreturn]] void ArgumentError(lua_State* L, int index, const char* message);
// Argument errors of the integer conversion, out of line: "number has no integer
// representation" for a number without an integer value, "integer expected" for other values,
// "number N does not fit T" for an integer outside T's range.
[[noreturn]] void IntegerExpected(lua_State* L, int index);
[[noreturn]] void IntegerDoesNotFit(lua_State* L, int index, lua_Integer value, const char* type);

// Integers. As in Lua's own functions, a number converts only when it has an integer value
// (1.5, NaN, the infinities and numbers beyond the 64-bit range do not), and a text only when
// it reads as such a number. An integer outside T's range raises an argument error naming T;
// nothing is wrapped. A 64-bit unsigned T takes the 64 bits of any Lua integer, negative ones
// as two's complement, as Lua reads its integers unsigned (math.ult, "%x") and as the host
// pushes such values above 2^63 to scripts.
template <class T>
struct Stack<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static int Push(lua_State* L, T value) {
        lua_pushinteger(L, static_cast<lua_Integer>(value));
        return 1;
    }
    static T Get(lua_State* L, int index) {
        int isInteger = 0;
        const lua_Integer value = lua_tointegerx(L, index, &isInteger);
        if (!isInteger) [[unlikely]] {
            IntegerExpected(L, index);
        }
        if constexpr (sizeof(T) < sizeof(lua_Integer)) {
            if (!std::in_range<T>(value)) [[unlikely]] {
                IntegerDoesNotFit(L, index, value, IntegerTypeName<T>());
            }
        }
        return static_cast<T>(value);
    }
    // The type only: an integer out of T's range still picks this overload, whose conversion
    // then names the parameter.
    static bool Is(lua_State* L, int index) {
        if (lua_isinteger(L, index)) {
            return true;
        }
        int isInteger = 0;
        return lua_type(L, index) == LUA_TNUMBER &&
               (lua_tointegerx(L, index, &isInteger), isInteger);
    }
    static std::string Name() { return "integer"; }
};

template <class T>
struct Stack<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    static int Push(lua_State* L, T value) {
        lua_pushnumber(L, static_cast<lua_Number>(value));
        return 1;
    }
    static T Get(lua_State* L, int index) {
        int isNumber = 0;
        const lua_Number value = lua_tonumberx(L, index, &isNumber);
        if (!isNumber) {
            luaL_typeerror(L, index, "number");
        }
        return static_cast<T>(value);
    }
    static bool Is(lua_State* L, int index) { return lua_type(L, index) == LUA_TNUMBER; }
    static std::string Name() { return "number"; }
};

template <class T>
struct Stack<T, std::enable_if_t<std::is_enum_v<T>>> {
    using Underlying = std::underlying_type_t<T>;
    static int Push(lua_State* L, T value) {
        return Stack<Underlying>::Push(L, static_cast<Underlying>(value));
    }
    static T Get(lua_State* L, int index) {
        return static_cast<T>(Stack<Underlying>::Get(L, index));
    }
    static bool Is(lua_State* L, int index) { return Stack<Underlying>::Is(L, index); }
    static std::string Name() { return "integer"; }
};

// Texts: strings, and numbers in their Lua text form; nil reads as the empty text.
template <>
struct Stack<std::string_view> {
    static int Push(lua_State* L, std::string_view value) {
        lua_pushlstring(L, value.data(), value.size());
        return 1;
    }
    // The view stays valid while the Lua value stays on the stack.
    static std::string_view Get(lua_State* L, int index) {
        if (lua_isnoneornil(L, index)) {
            return {};
        }
        std::size_t length = 0;
        const char* text = lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER
                               ? lua_tolstring(L, index, &length)
                               : nullptr;
        if (text == nullptr) {
            luaL_typeerror(L, index, "string");
        }
        return {text, length};
    }
    static bool Is(lua_State* L, int index) { return lua_type(L, index) == LUA_TSTRING; }
    static std::string Name() { return "string"; }
};

template <>
struct Stack<std::string> {
    static int Push(lua_State* L, const std::string& value) {
        lua_pushlstring(L, value.data(), value.size());
        return 1;
    }
    static std::string Get(lua_State* L, int index) {
        return std::string(Stack<std::string_view>::Get(L, index));
    }
    static bool Is(lua_State* L, int index) { return lua_type(L, index) == LUA_TSTRING; }
    static std::string Name() { return "string"; }
};

template <>
struct Stack<const char*> {
    static int Push(lua_State* L, const char* value) {
        if (value == nullptr) {
            lua_pushnil(L);
        } else {
            lua_pushstring(L, value);
        }
        return 1;
    }
    static const char* Get(lua_State* L, int index) {
        return lua_isnoneornil(L, index) ? nullptr : Stack<std::string_view>::Get(L, index).data();
    }
    static bool Is(lua_State* L, int index) {
        return lua_type(L, index) == LUA_TSTRING || lua_isnil(L, index);
    }
    static std::string Name() { return "string?"; }
};

template <std::size_t N>
struct Stack<char[N]> : Stack<const char*> {};

template <>
struct Stack<Bytes> {
    static int Push(lua_State* L, const Bytes& value) {
        lua_pushlstring(L, reinterpret_cast<const char*>(value.data()), value.size());
        return 1;
    }
    static Bytes Get(lua_State* L, int index) {
        const std::string_view text = Stack<std::string_view>::Get(L, index);
        return Bytes(text.begin(), text.end());
    }
    static bool Is(lua_State* L, int index) { return lua_type(L, index) == LUA_TSTRING; }
    static std::string Name() { return "string"; }
};

template <class T>
struct Stack<std::optional<T>> {
    static int Push(lua_State* L, const std::optional<T>& value) {
        if (!value) {
            lua_pushnil(L);
            return 1;
        }
        return lua::Push(L, *value);
    }
    static std::optional<T> Get(lua_State* L, int index) {
        if (lua_isnoneornil(L, index)) {
            return std::nullopt;
        }
        return StackOf<T>::Get(L, index);
    }
    static bool Is(lua_State* L, int index) {
        return lua_isnoneornil(L, index) || StackOf<T>::Is(L, index);
    }
    static std::string Name() { return NilableTypeName(LuaTypeName<T>()); }
};

// Lists: tables with the elements at 1..n.
template <class T, class A>
struct Stack<std::vector<T, A>, std::enable_if_t<!std::is_same_v<std::vector<T, A>, Bytes>>> {
    static int Push(lua_State* L, const std::vector<T, A>& list) {
        lua_createtable(L, static_cast<int>(list.size()), 0);
        lua_Integer i = 0;
        for (const auto& element : list) {
            lua::Push(L, element);
            lua_rawseti(L, -2, ++i);
        }
        return 1;
    }
    static std::vector<T, A> Get(lua_State* L, int index) {
        if (lua_isnoneornil(L, index)) {
            return {};
        }
        luaL_checktype(L, index, LUA_TTABLE);
        index = lua_absindex(L, index);
        const auto length = static_cast<lua_Integer>(lua_rawlen(L, index));
        std::vector<T, A> list;
        list.reserve(static_cast<std::size_t>(length));
        for (lua_Integer i = 1; i <= length; ++i) {
            lua_rawgeti(L, index, i);
            list.push_back(StackOf<T>::Get(L, -1));
            lua_pop(L, 1);
        }
        return list;
    }
    static bool Is(lua_State* L, int index) { return lua_istable(L, index); }
    static std::string Name() { return ListTypeName(LuaTypeName<T>()); }
};

template <class Map>
struct MapStack {
    using K = typename Map::key_type;
    using V = typename Map::mapped_type;
    static int Push(lua_State* L, const Map& map) {
        lua_createtable(L, 0, static_cast<int>(map.size()));
        for (const auto& [key, value] : map) {
            lua::Push(L, key);
            lua::Push(L, value);
            lua_rawset(L, -3);
        }
        return 1;
    }
    static Map Get(lua_State* L, int index) {
        Map map;
        if (lua_isnoneornil(L, index)) {
            return map;
        }
        luaL_checktype(L, index, LUA_TTABLE);
        index = lua_absindex(L, index);
        lua_pushnil(L);
        while (lua_next(L, index) != 0) {
            // Keys are read from a copy: reading a number as text would change it in place and
            // confuse lua_next.
            lua_pushvalue(L, -2);
            K key = StackOf<K>::Get(L, -1);
            map.insert_or_assign(std::move(key), StackOf<V>::Get(L, -2));
            lua_pop(L, 2);
        }
        return map;
    }
    static bool Is(lua_State* L, int index) { return lua_istable(L, index); }
    static std::string Name() { return MapTypeName(LuaTypeName<K>(), LuaTypeName<V>()); }
};

template <class K, class V, class C, class A>
struct Stack<std::map<K, V, C, A>> : MapStack<std::map<K, V, C, A>> {};
template <class K, class V, class H, class E, class A>
struct Stack<std::unordered_map<K, V, H, E, A>> : MapStack<std::unordered_map<K, V, H, E, A>> {};

// Several results: `return std::tuple(ok, message)` gives two Lua results.
template <class... T>
struct Stack<std::tuple<T...>> {
    static int Push(lua_State* L, const std::tuple<T...>& values) {
        return std::apply([L](const auto&... v) { return (0 + ... + lua::Push(L, v)); }, values);
    }
};

template <>
struct Stack<LuaRef> {
    static int Push(lua_State* L, const LuaRef& ref) {
        ref.Push(L);
        return 1;
    }
    static LuaRef Get(lua_State* L, int index) { return LuaRef(L, index); }
    static bool Is(lua_State*, int) { return true; }
    static std::string Name() { return "any"; }
};

template <class R, int LuaType, const char* TypeName>
struct RefStack {
    static int Push(lua_State* L, const R& ref) {
        ref.Push(L);
        return 1;
    }
    static R Get(lua_State* L, int index) {
        if (!lua_isnoneornil(L, index) && lua_type(L, index) != LuaType) {
            luaL_typeerror(L, index, TypeName);
        }
        return R(L, index);
    }
    static bool Is(lua_State* L, int index) {
        return lua_type(L, index) == LuaType || lua_isnoneornil(L, index);
    }
    static std::string Name() { return NilableTypeName(TypeName); }
};

inline constexpr char TableTypeName[] = "table";
inline constexpr char FunctionTypeName[] = "function";
template <>
struct Stack<LuaTable> : RefStack<LuaTable, LUA_TTABLE, TableTypeName> {};
template <>
struct Stack<LuaFunction> : RefStack<LuaFunction, LUA_TFUNCTION, FunctionTypeName> {};

// The remaining arguments of a call, as a last parameter: f(std::string name, lua::Rest args).
struct Rest {
    std::vector<engine::Value> values;
};

// A caught error reaches scripts as its message text.
template <>
struct Stack<std::exception_ptr> {
    static int Push(lua_State* L, const std::exception_ptr& error);
    // A message from Lua becomes an engine::Error carrying it.
    static std::exception_ptr Get(lua_State* L, int index);
    static bool Is(lua_State* L, int index) { return lua_type(L, index) == LUA_TSTRING; }
    static std::string Name() { return "string"; }
};

// Any value: nil, booleans, integers, numbers, texts, host objects; tables and functions are
// carried as LuaTable and LuaFunction objects, other Lua values as LuaRef.
template <>
struct Stack<engine::Value> {
    static int Push(lua_State* L, const engine::Value& value);
    static engine::Value Get(lua_State* L, int index);
    static bool Is(lua_State*, int) { return true; }
    static std::string Name() { return "any"; }
};

template <>
struct Stack<Rest> {
    static Rest Get(lua_State* L, int index) {
        Rest rest;
        for (int i = index; i <= lua_gettop(L); ++i) {
            rest.values.push_back(Stack<engine::Value>::Get(L, i));
        }
        return rest;
    }
    static bool Is(lua_State*, int) { return true; }
};

// Exported classes. Pointers and references push the object itself (an engine object as a
// weak handle, anything else borrowed: the host keeps it alive); values and shared pointers
// push shared ownership.
template <class T>
void PushObject(lua_State* L, T* object, std::shared_ptr<void> keep) {
    if (object == nullptr) {
        lua_pushnil(L);
        return;
    }
    const ClassInfo* cls = &ClassOf<T>();
    void* pointer = const_cast<std::remove_cv_t<T>*>(object);
    if constexpr (std::is_polymorphic_v<T>) {
        if (typeid(*object) != typeid(T)) {
            // As its exact class, or the nearest base of it this VM binds.
            if (const ClassInfo* dynamic = engine::FindType(typeid(*object))) {
                void* exact = dynamic_cast<void*>(const_cast<std::remove_cv_t<T>*>(object));
                if (const ClassInfo* bound = BoundClass(L, *dynamic, exact)) {
                    cls = bound;
                    pointer = exact;
                }
            }
        }
    }
    const engine::Object* engineObject = cls->engineObject ? cls->engineObject(pointer) : nullptr;
    PushBox(L, pointer, *cls, engineObject ? nullptr : std::move(keep), engineObject);
}

template <class T>
struct Stack<T*, std::enable_if_t<std::is_class_v<T>>> {
    static int Push(lua_State* L, T* object) {
        PushObject(L, object, nullptr);
        return 1;
    }
    static T* Get(lua_State* L, int index) {
        return static_cast<T*>(CheckObject(L, index, ClassOf<std::remove_cv_t<T>>(), true));
    }
    static bool Is(lua_State* L, int index) {
        return IsObject(L, index, ClassOf<std::remove_cv_t<T>>(), true);
    }
    static std::string Name() {
        return NilableTypeName(ClassTypeName(ClassOf<std::remove_cv_t<T>>()));
    }
};

template <class T>
struct Stack<std::shared_ptr<T>> {
    static int Push(lua_State* L, const std::shared_ptr<T>& object) {
        PushObject(L, object.get(), object);
        return 1;
    }
    // Shares ownership with Lua's userdata when Lua owns the object; otherwise the pointer
    // does not own it.
    static std::shared_ptr<T> Get(lua_State* L, int index) {
        T* object = Stack<T*>::Get(L, index);
        const Box* box = ToBox(L, index);
        if (object == nullptr || box == nullptr) {
            return nullptr;
        }
        return std::shared_ptr<T>(box->keep, object);
    }
    static bool Is(lua_State* L, int index) { return Stack<T*>::Is(L, index); }
    static std::string Name() { return Stack<T*>::Name(); }
};

// Value classes live inside their userdata; every push is a copy (value_class.h).
template <class T>
struct Stack<T, std::enable_if_t<ValueClass<T>::value>> {
    static int Push(lua_State* L, const T& value) {
        new (NewValue(L, ClassOf<T>(), sizeof(T))) T(value);
        return 1;
    }
    static T& Get(lua_State* L, int index) {
        if (void* value = ToValue(L, index, ClassOf<T>())) {
            return *static_cast<T*>(value);
        }
        ValueExpected(L, index, ClassOf<T>());
    }
    static bool Is(lua_State* L, int index) { return ToValue(L, index, ClassOf<T>()) != nullptr; }
    static std::string Name() { return ClassTypeName(ClassOf<T>()); }
};

template <class T, class Enable>
struct Stack {
    static_assert(std::is_class_v<T>, "no Lua conversion for this type");
    static constexpr bool IsUsertype = true;

    static int Push(lua_State* L, T&& value) {
        auto copy = std::make_shared<T>(std::move(value));
        PushObject(L, copy.get(), copy);
        return 1;
    }
    static int Push(lua_State* L, const T& value) {
        auto copy = std::make_shared<T>(value);
        PushObject(L, copy.get(), copy);
        return 1;
    }
    static T& Get(lua_State* L, int index) {
        return *static_cast<T*>(CheckObject(L, index, ClassOf<T>(), false));
    }
    static bool Is(lua_State* L, int index) { return IsObject(L, index, ClassOf<T>(), false); }
    static std::string Name() { return ClassTypeName(ClassOf<T>()); }
};

// Pushes a reference to an exported object (a function returning T& gives the object itself).
template <class T>
int PushResult(lua_State* L, T&& value) {
    if constexpr (std::is_lvalue_reference_v<T&&> && requires { StackOf<T>::IsUsertype; }) {
        PushObject(L, &value, nullptr);
        return 1;
    } else {
        return lua::Push(L, std::forward<T>(value));
    }
}

}  // namespace lua
