#pragma once
// LuaVm: one Lua state with the standard libraries, the object bridge and the host's module
// loaders. Main thread only, except that references into it may be dropped anywhere (see
// ref.h). Errors of chunks run from the host raise LuaError with message and traceback.

#include <lua.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lua/function.h"
#include "lua/ref.h"
#include "lua/stack.h"

namespace lua {

class LuaVm {
public:
    // Finds a module's source by its name as given to `require`; nothing when it has none.
    using Loader = std::function<std::optional<std::string>(const std::string& module)>;

    LuaVm();
    ~LuaVm();
    LuaVm(const LuaVm&) = delete;
    LuaVm& operator=(const LuaVm&) = delete;

    lua_State* State() const { return m_L; }

    // Runs a chunk with `args` as its varargs (...) and returns its first result as R.
    template <class R = void, class... A>
    R DoString(std::string_view chunk, const char* chunkName = "chunk", const A&... args) {
        const int base = lua_gettop(m_L);
        Load(chunk, chunkName);
        (lua::Push(m_L, args), ...);
        Call(base, static_cast<int>(sizeof...(A)), std::is_void_v<R> ? 0 : 1);
        if constexpr (!std::is_void_v<R>) {
            struct Restore {
                lua_State* L;
                int base;
                ~Restore() { lua_settop(L, base); }
            } restore{m_L, base};
            return ReadResult<R>(m_L, -1);
        }
    }

    // `require` asks the loaders, in the order added, after the preloaded modules.
    void AddLoader(Loader loader);
    // A native module opened by `open` when first required.
    void AddPreload(const char* name, lua_CFunction open);

    template <class T>
    T GetGlobal(const char* name) {
        lua_getglobal(m_L, name);
        struct Restore {
            lua_State* L;
            ~Restore() { lua_pop(L, 1); }
        } restore{m_L};
        return ReadResult<T>(m_L, -1);
    }
    template <class T>
    void SetGlobal(const char* name, const T& value) {
        lua::Push(m_L, value);
        lua_setglobal(m_L, name);
    }

    // Per-frame maintenance: releases the references that host code dropped off the main thread.
    void Tick();

    // Bytes in use by the VM.
    std::size_t MemoryInUse() const;

private:
    static int Searcher(lua_State* L);
    void Load(std::string_view chunk, const char* chunkName);
    // Calls the chunk at base + 1 with the `arguments` above it.
    void Call(int base, int arguments, int results);

    lua_State* m_L;
    std::vector<Loader> m_loaders;
};

}  // namespace lua
