#include "lua_command.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>

#include "core/game_timer.h"
#include "core/global.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/scene_object.h"
#include "exports.h"
#include "main_loop.h"
#include "script/lua/lua_error.h"
#include "script/lua/vm.h"
#include "script/lua_manager.h"

namespace kiln::app {
namespace {

int Frame(lua_State* L) {
    const lua_Integer frames = luaL_checkinteger(L, 1);
    const double delta = luaL_optnumber(L, 2, 1.0 / Global::FRAMERATE);
    luaL_argcheck(L, frames >= 0, 1, "frame count must not be negative");
    luaL_argcheck(L, delta > 0, 2, "frame time must be positive");
    for (lua_Integer i = 0; i < frames; ++i) {
        engine::Engine::Frame(delta);
    }
    return 0;
}

int Exit(lua_State* L) {
    const int code = static_cast<int>(luaL_optinteger(L, 1, 0));
    std::fflush(stdout);
    std::exit(code);
}

void InstallKilnTable(lua::LuaVm& vm, const std::string& file,
                      const std::vector<std::string>& args) {
    lua_State* L = vm.State();
    lua_createtable(L, 0, 2);
    lua_pushcfunction(L, &Frame);
    lua_setfield(L, -2, "frame");
    lua_pushcfunction(L, &Exit);
    lua_setfield(L, -2, "exit");
    lua_setglobal(L, "kiln");

    lua_createtable(L, static_cast<int>(args.size()), 2);
    lua_pushliteral(L, "kiln");
    lua_rawseti(L, -2, -1);
    lua::Push(L, file);
    lua_rawseti(L, -2, 0);
    for (std::size_t i = 0; i < args.size(); ++i) {
        lua::Push(L, args[i]);
        lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
    lua_setglobal(L, "arg");
}

// Runs the chunk with ARGS as its varargs.
void RunChunk(lua::LuaVm& vm, const std::string& source, const std::string& file,
              const std::vector<std::string>& args) {
    lua_State* L = vm.State();
    const std::string chunkName = "@" + file;
    const int base = lua_gettop(L);
    lua_pushcfunction(L, &lua::KeepTraceback);
    if (luaL_loadbuffer(L, source.data(), source.size(), chunkName.c_str()) != LUA_OK) {
        std::string message = lua_tostring(L, -1);
        lua_settop(L, base);
        throw lua::LuaError(message, "");
    }
    for (const std::string& a : args) {
        lua::Push(L, a);
    }
    if (lua_pcall(L, static_cast<int>(args.size()), 0, base + 1) != LUA_OK) {
        lua::RaiseLuaError(L, base);
    }
    lua_settop(L, base);
}

}  // namespace

int RunLuaFile(const std::string& file, const std::vector<std::string>& args) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::cerr << "kiln lua: cannot open " << file << "\n";
        return 1;
    }
    const std::string source((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());

    engine::EngineSettings settings;
    settings.headless = true;
    engine::Engine::Configure(settings);
    InstallExports();
    engine::SceneObject::Create("KilnMainLoop")->AddComponent<MainLoop>();
    GameTimer::Instance()->Start();
    LuaManager* manager = LuaManager::Instance();
    manager->Initialize();
    InstallKilnTable(*manager->luaEnv(), file, args);
    try {
        RunChunk(*manager->luaEnv(), source, file, args);
    } catch (const lua::LuaError& e) {
        std::cerr << e.what() << "\n" << e.Traceback() << "\n";
        return 1;
    }
    return 0;
}

}  // namespace kiln::app
