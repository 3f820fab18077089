// rapidjson.encode and rapidjson.decode of a 1 MiB document next to Debian's lua-cjson on the
// same document in the same VM. Each iteration runs both libraries, with a full collection
// before each timed call; the counters give each one's throughput and the ratio
// cjson time / rapidjson time (above 1: rapidjson is faster).

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "lua/native_modules.h"
#include "lua/vm.h"

namespace {

constexpr const char* CjsonPath = "/usr/lib/x86_64-linux-gnu/lua/5.4/cjson.so";

// A document shaped like game data: records with integers, floats, short texts, flags and
// nested lists, grown to about 1 MiB of JSON.
constexpr const char* Setup = R"(
    rapidjson = require("rapidjson")
    cjson = assert(package.loadlib(...))()
    local records = {}
    local i = 0
    repeat
        i = i + 1
        records[i] = {
            id = i,
            name = "machine " .. i,
            title = "Lucky Reels \u{2605} edition " .. (i % 17),
            bet = i * 0.25,
            rtp = 0.9612 + (i % 7) / 1000,
            enabled = i % 3 ~= 0,
            reels = {{i % 10, 2, 3, 4, 5}, {6, 7, 8, 9, i % 11}, {1.5, 2.5, 3.5}},
            paytable = {wild = 100, scatter = {3, 10, 50}, bonus = "free spins"},
        }
        if i % 50 == 0 then
            text = cjson.encode(records)
        end
    until text and #text >= 1024 * 1024
    document = records
)";

struct Libraries {
    Libraries() {
        lua::AddGameModules(vm);
        vm.DoString(Setup, "setup", std::string(CjsonPath), std::string("luaopen_cjson"));
    }
    lua::LuaVm vm;
};

// Calls library.function(argument) where argument is a global, timed.
double Timed(lua_State* L, const char* library, const char* function, const char* argument) {
    lua_gc(L, LUA_GCCOLLECT);
    lua_getglobal(L, library);
    lua_getfield(L, -1, function);
    lua_getglobal(L, argument);
    const auto start = std::chrono::steady_clock::now();
    if (lua_pcall(L, 1, 1, 0) != LUA_OK || lua_isnil(L, -1)) {
        lua_error(L);
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    lua_pop(L, 2);
    return elapsed.count();
}

void Compare(benchmark::State& state, const char* function, const char* argument) {
    Libraries libraries;
    lua_State* L = libraries.vm.State();
    lua_getglobal(L, "text");
    const double bytes = static_cast<double>(lua_rawlen(L, -1));
    lua_pop(L, 1);
    double rapidjson = 0;
    double cjson = 0;
    for (auto _ : state) {
        const double mine = Timed(L, "rapidjson", function, argument);
        cjson += Timed(L, "cjson", function, argument);
        rapidjson += mine;
        state.SetIterationTime(mine);
    }
    const double runs = static_cast<double>(state.iterations());
    constexpr double MiB = 1024 * 1024;
    state.counters["rapidjson_MiB/s"] = bytes * runs / rapidjson / MiB;
    state.counters["cjson_MiB/s"] = bytes * runs / cjson / MiB;
    state.counters["cjson/rapidjson"] = cjson / rapidjson;
    state.counters["bytes"] = bytes;
}

void Decode(benchmark::State& state) {
    Compare(state, "decode", "text");
}
void Encode(benchmark::State& state) {
    Compare(state, "encode", "document");
}

}  // namespace

BENCHMARK(Decode)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Encode)->UseManualTime()->Unit(benchmark::kMillisecond);
