#include "lua_command.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string_view>
#include <thread>

#include "core/game_timer.h"
#include "core/global.h"
#include "engine/caught_errors.h"
#include "engine/engine.h"
#include "engine/ui/ui_input.h"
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

// kiln.pointer(x, y, "down"|"up"|"move"): a pointer event at screen pixels (from the
// bottom-left); whether a live event system took it.
int Pointer(lua_State* L) {
    static const char* const ACTIONS[] = {"down", "up", "move", nullptr};
    const double x = luaL_checknumber(L, 1);
    const double y = luaL_checknumber(L, 2);
    const int action = luaL_checkoption(L, 3, nullptr, ACTIONS);
    luaL_argcheck(L, std::isfinite(x), 1, "x must be a finite number");
    luaL_argcheck(L, std::isfinite(y), 2, "y must be a finite number");
    const engine::Vector2 screen(static_cast<float>(x), static_cast<float>(y));
    lua_pushboolean(L,
                    engine::UiInput::Pointer(screen, static_cast<engine::PointerAction>(action)));
    return 1;
}

// kiln.key("backspace"|"return") presses a key, kiln.key("text", s) types the UTF-8 text s, to
// the selected object; whether a live event system took it.
int Key(lua_State* L) {
    static const char* const KEYS[] = {"backspace", "return", "text", nullptr};
    const int key = luaL_checkoption(L, 1, nullptr, KEYS);
    bool taken = false;
    if (key == 2) {
        taken = engine::UiInput::Text(luaL_checkstring(L, 2));
    } else {
        taken =
            engine::UiInput::Key(key == 0 ? engine::KeyCode::Backspace : engine::KeyCode::Return);
    }
    lua_pushboolean(L, taken);
    return 1;
}

// The texts of the errors the host caught: message, then the Lua traceback where there is one.
std::vector<std::string> TakeCaughtErrors(std::size_t& count) {
    engine::CaughtErrors::Taken taken = engine::CaughtErrors::Take();
    count = taken.count;
    std::vector<std::string> texts;
    for (const std::exception_ptr& error : taken.errors) {
        try {
            std::rethrow_exception(error);
        } catch (const lua::LuaError& e) {
            texts.push_back(e.Traceback().empty() ? std::string(e.what())
                                                  : std::string(e.what()) + "\n" + e.Traceback());
        } catch (const std::exception& e) {
            texts.emplace_back(e.what());
        } catch (...) {
            texts.emplace_back("unknown error");
        }
    }
    return texts;
}

// The exit code of a run that would end with `code`: errors the host caught and the script did
// not take with kiln.errors() are printed and turn a success into 1.
int FinalExitCode(int code) {
    std::size_t count = 0;
    const std::vector<std::string> texts = TakeCaughtErrors(count);
    if (count == 0) {
        return code;
    }
    std::fflush(stdout);
    std::cerr << "kiln lua: the host caught " << count << (count == 1 ? " error" : " errors")
              << " of the script during the run (a script that provokes them on purpose takes "
                 "them with kiln.errors()):\n";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        std::cerr << "[" << i + 1 << "] " << texts[i] << "\n";
    }
    if (count > texts.size()) {
        std::cerr << "... and " << count - texts.size() << " more\n";
    }
    return code == 0 ? 1 : code;
}

int Exit(lua_State* L) {
    const int code = FinalExitCode(static_cast<int>(luaL_optinteger(L, 1, 0)));
    std::fflush(stdout);
    std::exit(code);
}

// kiln.errors(): the texts of the errors the host caught since the last call (at most
// engine::CaughtErrors::KEPT of them) and the count of all; none are left for the exit status.
int Errors(lua_State* L) {
    std::size_t count = 0;
    const std::vector<std::string> texts = TakeCaughtErrors(count);
    lua_createtable(L, static_cast<int>(texts.size()), 0);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        lua::Push(L, texts[i]);
        lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
    lua_pushinteger(L, static_cast<lua_Integer>(count));
    return 2;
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
    lua_createtable(L, 0, 7);
    lua_pushcfunction(L, &Pointer);
    lua_setfield(L, -2, "pointer");
    lua_pushcfunction(L, &Key);
    lua_setfield(L, -2, "key");
    lua_pushcfunction(L, &Sleep);
    lua_setfield(L, -2, "sleep");
    lua_pushcfunction(L, &GameServer);
    lua_setfield(L, -2, "gameserver");
    lua_pushcfunction(L, &Frame);
    lua_setfield(L, -2, "frame");
    lua_pushcfunction(L, &Exit);
    lua_setfield(L, -2, "exit");
    lua_pushcfunction(L, &Errors);
    lua_setfield(L, -2, "errors");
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

// The chunk as the standalone interpreter takes it: a UTF-8 byte-order mark is skipped, and so
// is a first line starting with '#' (a "#!" line), whose line end stays for the line numbers.
std::string_view ChunkText(std::string_view source) {
    if (source.starts_with("\xEF\xBB\xBF")) {
        source.remove_prefix(3);
    }
    if (source.starts_with('#')) {
        const std::size_t end = source.find('\n');
        source.remove_prefix(end == std::string_view::npos ? source.size() : end);
    }
    return source;
}

// Runs the chunk with ARGS as its varargs.
void RunChunk(lua::LuaVm& vm, std::string_view source, const std::string& chunkName,
              const std::vector<std::string>& args) {
    lua_State* L = vm.State();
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

// The bytes of FILE ("-": standard input), or nothing after a message naming the file.
std::optional<std::string> ReadSource(const std::string& file) {
    if (file == "-") {
        std::ostringstream text;
        text << std::cin.rdbuf();
        if (std::cin.bad()) {
            std::cerr << "kiln lua: cannot read the script from standard input\n";
            return std::nullopt;
        }
        return text.str();
    }
    std::error_code error;
    if (std::filesystem::is_directory(file, error)) {
        std::cerr << "kiln lua: " << file << " is a folder; give the Lua file to run\n";
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::cerr << "kiln lua: cannot open " << file << ": " << std::strerror(errno) << "\n";
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        std::cerr << "kiln lua: cannot read " << file << "\n";
        return std::nullopt;
    }
    return text.str();
}

int RunLuaFile(const std::string& file, const std::vector<std::string>& args) {
    const std::optional<std::string> source = ReadSource(file);
    if (!source) {
        return 1;
    }
    engine::EngineSettings settings;
    settings.headless = true;
    engine::Engine::Configure(settings);
    InstallExports();
    StartMainLoop();
    GameTimer::Instance()->Start();
    LuaManager* manager = LuaManager::Instance();
    manager->Initialize();
    InstallKilnTable(*manager->luaEnv(), file, args);
    try {
        RunChunk(*manager->luaEnv(), ChunkText(*source), file == "-" ? "=stdin" : "@" + file, args);
    } catch (const lua::LuaError& e) {
        std::cerr << e.what() << "\n" << e.Traceback() << "\n";
        return FinalExitCode(1);
    }
    return FinalExitCode(0);
}

constexpr const char* HELP =
    "Run a Lua file with the runtime's script API\n"
    "Usage: kiln lua [OPTIONS] FILE [ARGS...]\n"
    "\n"
    "Runs FILE (- reads it from standard input) in a game VM with every exported class and the\n"
    "runtime's main loop. ARGS reach the script verbatim, options too: as arg[1]... (arg[0] is\n"
    "FILE) and as the chunk's `...`. A first line starting with #! and a UTF-8 byte-order mark\n"
    "are skipped. The exit code is 1 when the script raises or when the host caught errors of\n"
    "the script (in a timer, a listener, a callback) that it did not take with kiln.errors().\n"
    "\n"
    "Options:\n"
    "  -h,--help                   Print this help message and exit\n"
    "  --                          End of the options: the next argument is FILE\n"
    "\n";

}  // namespace

int LuaCommand(const CommandArgs& args) {
    std::size_t at = 0;
    for (; at < args.size(); ++at) {
        const std::string& word = args[at];
        if (word == "-h" || word == "--help") {
            std::cout << HELP << GLOBAL_OPTIONS_HELP;
            return 0;
        }
        if (word == "--") {
            ++at;
            break;
        }
        if (word == "-" || !word.starts_with('-')) {
            break;
        }
        return UsageError("kiln lua", "unknown option '" + word + "' before FILE");
    }
    if (at >= args.size()) {
        return UsageError("kiln lua", "FILE is required (- reads the script from standard input)");
    }
    return RunLuaFile(args[at], std::vector<std::string>(args.begin() + at + 1, args.end()));
}

}  // namespace kiln::app
