/*
 * Sets up a Lua state, feeds `require` from host loaders and runs chunks for the host. The
 * constructor stores a VmCore in the state's extra space and puts Searcher among the package
 * searchers. DoString goes through Load, which leaves the compiled chunk on the stack, and then
 * Call, which runs it under a traceback handler; errors from Load leave as C++ exceptions.
 */
#include "lua/vm.h"

#include <memory>

#include "engine/errors.h"
#include "lua/lua_error.h"
#include "lua/userdata.h"
#include "lua/vm_core.h"

namespace lua {
namespace {

// IsNull(value): true for nil and for an engine object that has been destroyed.
int IsNull(lua_State* L) {
    const Box* box = ToBox(L, 1);
    lua_pushboolean(L, lua_isnoneornil(L, 1) || (box != nullptr && box->Resolve() == nullptr));
    return 1;
}

}  // namespace

LuaVm::LuaVm() : m_L(luaL_newstate()) {
    if (m_L == nullptr) {
        throw engine::InvalidOperationError("cannot create a Lua state: out of memory");
    }
    *static_cast<std::shared_ptr<VmCore>**>(lua_getextraspace(m_L)) =
        new std::shared_ptr<VmCore>(std::make_shared<VmCore>(m_L));
    luaL_openlibs(m_L);
    lua_register(m_L, "IsNull", &IsNull);

    // Our searcher goes right after the preload searcher.
    lua_getglobal(m_L, "package");
    lua_getfield(m_L, -1, "searchers");
    const auto count = static_cast<lua_Integer>(lua_rawlen(m_L, -1));
    // Moves from the top down so that no entry is overwritten before it is copied: with four
    // searchers, 4 goes to 5, 3 to 4 and 2 to 3, which frees slot 2.
    for (lua_Integer i = count; i >= 2; --i) {
        lua_rawgeti(m_L, -1, i);
        lua_rawseti(m_L, -2, i + 1);
    }
    // The closure keeps this raw address, so the LuaVm must stay where it is; its copy operations
    // are deleted.
    lua_pushlightuserdata(m_L, this);
    lua_pushcclosure(m_L, &Searcher, 1);
    lua_rawseti(m_L, -2, 2);
    lua_pop(m_L, 2);
}

LuaVm::~LuaVm() {
    // Read before lua_close, which frees the extra space. The core itself is deleted last, so
    // finalisers run by lua_close can still reach it.
    auto* core = *static_cast<std::shared_ptr<VmCore>**>(lua_getextraspace(m_L));
    (*core)->MarkClosed();
    lua_close(m_L);
    delete core;
}

void LuaVm::AddLoader(Loader loader) {
    m_loaders.push_back(std::move(loader));
}

void LuaVm::AddPreload(const char* name, lua_CFunction open) {
    luaL_getsubtable(m_L, LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
    lua_pushcfunction(m_L, open);
    lua_setfield(m_L, -2, name);
    lua_pop(m_L, 1);
}

void LuaVm::Tick() {
    VmCore::Of(m_L).ReleaseQueued();
}

std::size_t LuaVm::MemoryInUse() const {
    // Lua reports whole kilobytes and the remainder separately: 37 and 512 give 37 * 1024 + 512 =
    // 38400 bytes.
    return static_cast<std::size_t>(lua_gc(m_L, LUA_GCCOUNT, 0)) * 1024 +
           static_cast<std::size_t>(lua_gc(m_L, LUA_GCCOUNTB, 0));
}

int LuaVm::Searcher(lua_State* L) {
    auto* vm = static_cast<LuaVm*>(lua_touserdata(L, lua_upvalueindex(1)));
    const std::string module = luaL_checkstring(L, 1);
    std::optional<std::string> source;
    Guard(L, [&] {
        for (const Loader& loader : vm->m_loaders) {
            // An empty source string still counts as found; only an empty optional passes the
            // search on to the next loader.
            if ((source = loader(module))) {
                break;
            }
        }
        return 0;
    });
    if (!source) {
        // A string result tells `require` to go on to the next searcher and to add this text to
        // its final error.
        lua_pushfstring(L, "no module '%s' from the host's loaders", module.c_str());
        return 1;
    }
    // The "@" makes Lua treat the rest as a file name in error messages and tracebacks.
    const std::string chunkName = "@" + module;
    if (luaL_loadbuffer(L, source->data(), source->size(), chunkName.c_str()) != LUA_OK) {
        return luaL_error(L, "error loading module '%s':\n\t%s", module.c_str(),
                          lua_tostring(L, -1));
    }
    lua_pushstring(L, module.c_str());
    return 2;
}

void LuaVm::Load(std::string_view chunk, const char* chunkName) {
    if (luaL_loadbuffer(m_L, chunk.data(), chunk.size(), chunkName) != LUA_OK) {
        // The text is copied before the pop, after which Lua may collect the string.
        std::string message = lua_tostring(m_L, -1) ? lua_tostring(m_L, -1) : "syntax error";
        lua_pop(m_L, 1);
        throw LuaError(std::move(message), "");
    }
}

void LuaVm::Call(int base, int arguments, int results) {
    lua_pushcfunction(m_L, &KeepTraceback);
    // With base 3 and two arguments, the chunk is at 4 and the arguments at 5 and 6. The handler
    // goes in at 4 and moves them up by one, and removing it after the call brings a result down
    // from 5 to 4.
    lua_insert(m_L, base + 1);
    if (lua_pcall(m_L, arguments, results, base + 1) != LUA_OK) {
        RaiseLuaError(m_L, base);
    }
    lua_remove(m_L, base + 1);
}

}  // namespace lua
