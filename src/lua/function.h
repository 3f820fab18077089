#pragma once
// Host functions for Lua and Lua functions for the host.
//   PushFunction(L, f)         pushes any C++ callable as a Lua function; its arguments are
//                              read with the Stack traits, its result pushed the same way
//   PushFunction(L, Overloads(f, g, ...))
//                              one Lua function that calls the first candidate whose arity and
//                              argument types fit
//   Stack<engine::Delegate<A...>>, Stack<std::function<R(A...)>>, and types built from a
//   std::function they name as FunctionType
//                              a Lua function as a host callback (and back)
//   LuaFunction::Call<R>(args...)
//                              calls Lua from the host; a Lua error raises LuaError
// A C++ exception escaping bound code becomes a Lua error with its message.

#include <lua.hpp>

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/delegate.h"
#include "engine/errors.h"
#include "lua/lua_error.h"
#include "lua/stack.h"

namespace lua {

// Parameter and result types of a callable. A member function takes its object first.
template <class F>
struct Signature;
template <class R, class... A>
struct Signature<R (*)(A...)> {
    using Result = R;
    using Args = std::tuple<A...>;
};
template <class R, class... A>
struct Signature<R (*)(A...) noexcept> : Signature<R (*)(A...)> {};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...)> {
    using Result = R;
    using Args = std::tuple<C&, A...>;
};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...) const> {
    using Result = R;
    using Args = std::tuple<const C&, A...>;
};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...) noexcept> : Signature<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...) const noexcept> : Signature<R (C::*)(A...) const> {};
// A lambda's call operator: its object is not a parameter.
template <class F>
requires requires {
    &F::operator();
}
struct Signature<F> {
private:
    using Call = Signature<decltype(&F::operator())>;
    template <class Tuple>
    struct DropFirst;
    template <class First, class... Rest>
    struct DropFirst<std::tuple<First, Rest...>> {
        using Type = std::tuple<Rest...>;
    };

public:
    using Result = typename Call::Result;
    using Args = typename DropFirst<typename Call::Args>::Type;
};

// The trait that reads a parameter of type A.
template <class A>
using ArgStack = std::conditional_t<std::is_pointer_v<A>, Stack<A>, StackOf<A>>;

template <class F, class R, class... A, std::size_t... I>
int InvokeWith(lua_State* L, F& f, int first, std::tuple<A...>*, std::index_sequence<I...>) {
    if constexpr (std::is_void_v<R>) {
        std::invoke(f, ArgStack<A>::Get(L, first + static_cast<int>(I))...);
        return 0;
    } else {
        return PushResult(L, std::invoke(f, ArgStack<A>::Get(L, first + static_cast<int>(I))...));
    }
}

// Calls `f` with the Lua arguments from `first` on; returns the number of results.
template <class F>
int Invoke(lua_State* L, F& f, int first) {
    using Args = typename Signature<F>::Args;
    return InvokeWith<F, typename Signature<F>::Result>(
        L, f, first, static_cast<Args*>(nullptr),
        std::make_index_sequence<std::tuple_size_v<Args>>());
}

template <class... A, std::size_t... I>
bool MatchesWith(lua_State* L, int first, std::tuple<A...>*, std::index_sequence<I...>) {
    const int given = lua_gettop(L) - first + 1;
    constexpr bool variadic = (std::is_same_v<std::remove_cvref_t<A>, Rest> || ...);
    return (variadic || given <= static_cast<int>(sizeof...(A))) &&
           (ArgStack<A>::Is(L, first + static_cast<int>(I)) && ...);
}

// Whether the Lua arguments from `first` on fit the parameters of `F`.
template <class F>
bool Matches(lua_State* L, int first) {
    using Args = typename Signature<F>::Args;
    return MatchesWith(L, first, static_cast<Args*>(nullptr),
                       std::make_index_sequence<std::tuple_size_v<Args>>());
}

// Runs `body`; a C++ exception becomes a Lua error with its message. Lua's own errors pass.
template <class Body>
int Guard(lua_State* L, Body&& body) {
    try {
        return body();
    } catch (const std::exception& e) {
        lua_pushstring(L, e.what());
    }
    return lua_error(L);
}

// Pushes a userdata holding `value`, collected with it.
template <class T>
T* PushHolder(lua_State* L, T value) {
    void* memory = lua_newuserdatauv(L, sizeof(T), 0);
    T* held = new (memory) T(std::move(value));
    if constexpr (!std::is_trivially_destructible_v<T>) {
        static const char key = 0;
        if (lua_rawgetp(L, LUA_REGISTRYINDEX, &key) != LUA_TTABLE) {
            lua_pop(L, 1);
            lua_createtable(L, 0, 1);
            lua_pushcfunction(L, [](lua_State* S) {
                static_cast<T*>(lua_touserdata(S, 1))->~T();
                return 0;
            });
            lua_setfield(L, -2, "__gc");
            lua_pushvalue(L, -1);
            lua_rawsetp(L, LUA_REGISTRYINDEX, &key);
        }
        lua_setmetatable(L, -2);
    }
    return held;
}

// One Lua function over one or more C++ functions (overloads). With one candidate the call
// goes straight to it; with several, the first whose arity and argument types fit is called.
class FunctionSet {
public:
    FunctionSet(std::string name, int first) : m_name(std::move(name)), m_first(first) {}

    template <class F>
    void Add(F f) {
        auto held = std::make_shared<F>(std::move(f));
        m_candidates.push_back(Candidate{&Matches<F>, &InvokeHeld<F>, held.get(), std::move(held)});
    }
    // Calls with the Lua arguments from the set's first index on.
    int Call(lua_State* L) { return Call(L, m_first); }
    int Call(lua_State* L, int first);

    const std::string& Name() const { return m_name; }
    // The Lua index of the first argument passed to the candidates.
    int First() const { return m_first; }

private:
    struct Candidate {
        bool (*matches)(lua_State*, int first);
        int (*invoke)(lua_State*, void* function, int first);
        void* function;
        std::shared_ptr<void> keep;
    };

    template <class F>
    static int InvokeHeld(lua_State* L, void* function, int first) {
        return Invoke(L, *static_cast<F*>(function), first);
    }
    int NoMatch(lua_State* L, int first) const;

    std::string m_name;
    int m_first;
    std::vector<Candidate> m_candidates;
};

// Pushes a new FunctionSet userdata holding `f`.
template <class F>
FunctionSet* PushFunctionSet(lua_State* L, F f, const char* name, int first) {
    FunctionSet* set = PushHolder(L, FunctionSet(name, first));
    set->Add(std::move(f));
    return set;
}

// The Lua function that calls the FunctionSet in its first upvalue.
int CallFunctionSet(lua_State* L);

// Pushes `f` as a Lua function whose arguments start at `first` (2 skips a class table).
// `name` names it in the error of an overload set that fits no call.
template <class F>
void PushFunction(lua_State* L, F f, const char* name = "?", int first = 1) {
    PushFunctionSet(L, std::move(f), name, first);
    lua_pushcclosure(L, &CallFunctionSet, 1);
}

// The message handler of host calls into Lua: keeps the traceback for LuaError.
int KeepTraceback(lua_State* L);
// Pops the error of a failed host call (stack back to `base`) and raises it as LuaError.
[[noreturn]] void RaiseLuaError(lua_State* L, int base);

// Reads the result of a host call into Lua as R; a value that does not fit raises ArgumentError.
template <class R>
R ReadResult(lua_State* L, int index) {
    using S = StackOf<R>;
    if constexpr (std::is_same_v<S, Stack<bool>> || std::is_same_v<S, Stack<engine::Value>> ||
                  std::is_same_v<S, Stack<LuaRef>>) {
        return S::Get(L, index);
    } else {
        // Read under protection: a value of the wrong type raises a Lua error, caught here.
        std::optional<std::remove_cvref_t<R>> out;
        index = lua_absindex(L, index);
        lua_pushcfunction(L, [](lua_State* S2) {
            auto* target =
                static_cast<std::optional<std::remove_cvref_t<R>>*>(lua_touserdata(S2, 1));
            target->emplace(StackOf<R>::Get(S2, 2));
            return 0;
        });
        lua_pushlightuserdata(L, &out);
        lua_pushvalue(L, index);
        if (lua_pcall(L, 2, 0, 0) != LUA_OK) {
            std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "bad result";
            lua_pop(L, 1);
            throw engine::ArgumentError("result of a Lua function: " + message);
        }
        return std::move(*out);
    }
}

template <class R, class... A>
R LuaFunction::Call(const A&... args) const {
    lua_State* L = State();
    if (L == nullptr) {
        throw engine::InvalidOperationError(
            "attempt to call a nil Lua function (or one of a closed VM)");
    }
    const int base = lua_gettop(L);
    lua_pushcfunction(L, &KeepTraceback);
    Push(L);
    (lua::Push(L, args), ...);
    if (lua_pcall(L, static_cast<int>(sizeof...(A)), std::is_void_v<R> ? 0 : 1, base + 1) !=
        LUA_OK) {
        RaiseLuaError(L, base);
    }
    if constexpr (std::is_void_v<R>) {
        lua_settop(L, base);
    } else {
        struct Restore {
            lua_State* L;
            int base;
            ~Restore() { lua_settop(L, base); }
        } restore{L, base};
        return ReadResult<R>(L, -1);
    }
}

template <class T, class K>
T LuaTable::Get(const K& key) const {
    lua_State* L = State();
    if (L == nullptr) {
        throw engine::InvalidOperationError("attempt to index a nil Lua table");
    }
    Push(L);
    lua::Push(L, key);
    lua_rawget(L, -2);
    struct Restore {
        lua_State* L;
        ~Restore() { lua_pop(L, 2); }
    } restore{L};
    return ReadResult<T>(L, -1);
}

template <class K, class V>
void LuaTable::Set(const K& key, const V& value) const {
    lua_State* L = State();
    if (L == nullptr) {
        throw engine::InvalidOperationError("attempt to index a nil Lua table");
    }
    Push(L);
    lua::Push(L, key);
    lua::Push(L, value);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

// "fun(arg1: integer, arg2: string): boolean": the Lua type of a function with these parameter
// and result types; `variadic` adds "...: any".
std::string FunTypeName(const std::vector<std::string>& params,
                        const std::vector<std::string>& results, bool variadic = false);

// The identity of a Lua function as a delegate key: removing a listener given as the same Lua
// function finds the one added before.
engine::DelegateKey LuaDelegateKey(lua_State* L, int index);

template <class... A>
struct Stack<engine::Delegate<A...>> {
    using Delegate = engine::Delegate<A...>;
    static int Push(lua_State* L, const Delegate& callback) {
        if (!callback) {
            lua_pushnil(L);
        } else {
            PushFunction(L, [callback](A... args) { callback(std::forward<A>(args)...); });
        }
        return 1;
    }
    static Delegate Get(lua_State* L, int index) {
        if (lua_isnoneornil(L, index)) {
            return {};
        }
        LuaFunction function = Stack<LuaFunction>::Get(L, index);
        // After a restart closed its VM the callback does nothing: host lists such as the bus
        // outlive the VM.
        return Delegate::WithKey(LuaDelegateKey(L, index), [function](A... args) {
            if (function.State() != nullptr) {
                function.Call<void>(args...);
            }
        });
    }
    static bool Is(lua_State* L, int index) { return Stack<LuaFunction>::Is(L, index); }
    static std::string Name() { return FunTypeName({LuaTypeName<A>()...}, {}); }
};

template <class R, class... A>
struct Stack<std::function<R(A...)>> {
    using Function = std::function<R(A...)>;
    static int Push(lua_State* L, const Function& function) {
        if (!function) {
            lua_pushnil(L);
        } else {
            PushFunction(L, function);
        }
        return 1;
    }
    static Function Get(lua_State* L, int index) {
        if (lua_isnoneornil(L, index)) {
            return {};
        }
        LuaFunction function = Stack<LuaFunction>::Get(L, index);
        return [function](A... args) -> R {
            if constexpr (std::is_void_v<R>) {
                if (function.State() == nullptr) {
                    return;  // its VM closed (see the delegate case)
                }
            }
            return function.Call<R>(args...);
        };
    }
    static bool Is(lua_State* L, int index) { return Stack<LuaFunction>::Is(L, index); }
    static std::string Name() {
        if constexpr (std::is_void_v<R>) {
            return FunTypeName({LuaTypeName<A>()...}, {});
        } else {
            return FunTypeName({LuaTypeName<A>()...}, {LuaTypeName<R>()});
        }
    }
};

// A host callable type built from a std::function: the type names that std::function as
// `FunctionType` and is constructible from it (the bus's delivery methods).
template <class T>
struct Stack<T, std::enable_if_t<std::is_constructible_v<T, typename T::FunctionType>>> {
    using Function = typename T::FunctionType;
    static int Push(lua_State* L, const T& callable) {
        return Stack<Function>::Push(L, callable ? Function(callable) : Function());
    }
    static T Get(lua_State* L, int index) {
        Function function = Stack<Function>::Get(L, index);
        return function ? T(std::move(function)) : T();
    }
    static bool Is(lua_State* L, int index) { return Stack<Function>::Is(L, index); }
};

}  // namespace lua
