#include "lua_command.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>

#include "core/game_timer.h"
#include "core/global.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/scene_object.h"
#include "exports.h"
#include "lua/lua_error.h"
#include "lua/vm.h"
#include "main_loop.h"
#include "net/testing/game_server_simulator.h"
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

int Sleep(lua_State* L) {
    const double seconds = luaL_checknumber(L, 1);
    luaL_argcheck(L, seconds >= 0 && seconds <= 60, 1, "seconds must be within [0, 60]");
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return 0;
}

int Exit(lua_State* L) {
    const int code = static_cast<int>(luaL_optinteger(L, 1, 0));
    std::fflush(stdout);
    std::exit(code);
}

// kiln.gameserver(): a game-server simulator in this process, for scripts that try the network
// layer against a good or a bad server. One per run; later calls return the same table.
XNet::testing::GameServerSimulator* g_server = nullptr;

XNet::testing::GameServerSimulator& Server() {
    return *g_server;
}

int ServerPush(lua_State* L) {
    const lua_Integer cmd = luaL_checkinteger(L, 1);
    luaL_argcheck(L, cmd >= 0 && cmd <= 0xFFFF, 1, "command id must fit in 16 bits");
    std::size_t size = 0;
    const char* body = luaL_optlstring(L, 2, "", &size);
    Server().Push(static_cast<std::uint16_t>(cmd), std::string(body, size));
    return 0;
}

int ServerDrop(lua_State* L) {
    Server().SetDrop(lua_toboolean(L, 1) != 0);
    return 0;
}

int ServerDelay(lua_State* L) {
    const lua_Integer ms = luaL_checkinteger(L, 1);
    luaL_argcheck(L, ms >= 0, 1, "delay must not be negative");
    Server().SetDelay(std::chrono::milliseconds(ms));
    return 0;
}

int ServerCut(lua_State*) {
    Server().CloseMidFrame();
    return 0;
}

int ServerClose(lua_State*) {
    Server().CloseAll();
    return 0;
}

int ServerRefuse(lua_State* L) {
    Server().SetRefuse(lua_toboolean(L, 1) != 0);
    return 0;
}

int ServerReceived(lua_State* L) {
    lua_pushinteger(L, static_cast<lua_Integer>(Server().Received().size()));
    return 1;
}

int ServerAccepted(lua_State* L) {
    lua_pushinteger(L, Server().Accepted());
    return 1;
}

// Blocks until the server has read `n` requests in all (or 20 s passed); whether it has.
int ServerWaitReceived(lua_State* L) {
    const lua_Integer n = luaL_checkinteger(L, 1);
    lua_pushboolean(
        L, Server().WaitForReceived(static_cast<std::size_t>(std::max<lua_Integer>(n, 0))));
    return 1;
}

int GameServer(lua_State* L) {
    if (lua_getfield(L, LUA_REGISTRYINDEX, "kiln.gameserver") == LUA_TTABLE) {
        return 1;
    }
    lua_pop(L, 1);
    if (g_server == nullptr) {
        g_server = new XNet::testing::GameServerSimulator();
    }
    const luaL_Reg functions[] = {{"push", &ServerPush},
                                  {"drop", &ServerDrop},
                                  {"delay", &ServerDelay},
                                  {"cut", &ServerCut},
                                  {"close", &ServerClose},
                                  {"refuse", &ServerRefuse},
                                  {"received", &ServerReceived},
                                  {"accepted", &ServerAccepted},
                                  {"wait_received", &ServerWaitReceived},
                                  {nullptr, nullptr}};
    luaL_newlib(L, functions);
    lua_pushinteger(L, g_server->Port());
    lua_setfield(L, -2, "port");
    lua_pushstring(L, XNet::testing::GameServerSimulator::Address);
    lua_setfield(L, -2, "address");
    lua_pushinteger(L, XNet::testing::GameServerSimulator::HeartbeatCmd);
    lua_setfield(L, -2, "heartbeat");
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, "kiln.gameserver");
    return 1;
}

void InstallKilnTable(lua::LuaVm& vm, const std::string& file,
                      const std::vector<std::string>& args) {
    lua_State* L = vm.State();
    lua_createtable(L, 0, 4);
    lua_pushcfunction(L, &Sleep);
    lua_setfield(L, -2, "sleep");
    lua_pushcfunction(L, &GameServer);
    lua_setfield(L, -2, "gameserver");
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
