// The cost of crossing the Lua bridge, each next to a hand-written Lua C API binding of the same
// function: every iteration times both, and the counter "bridge/capi" is the ratio.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>

#include "lua/class.h"
#include "lua/vm.h"

namespace {

struct Counter {
    double value = 0;
    void Add(double x) { value += x; }
    double GetValue() const { return value; }
    void SetValue(double v) { value = v; }
};

double Sum(double a, double b) {
    return a + b;
}

// 32-bit parameters: the bridge checks their range, the hand-written twin does not.
int SumInts(int a, int b) {
    return a + b;
}

// The hand-written bindings.
int CSum(lua_State* L) {
    lua_pushnumber(L, luaL_checknumber(L, 1) + luaL_checknumber(L, 2));
    return 1;
}
int CSumInts(lua_State* L) {
    lua_pushinteger(
        L, static_cast<int>(luaL_checkinteger(L, 1)) + static_cast<int>(luaL_checkinteger(L, 2)));
    return 1;
}
int CNew(lua_State* L) {
    new (lua_newuserdatauv(L, sizeof(Counter), 0)) Counter();
    luaL_setmetatable(L, "CCounter");
    return 1;
}
int CAdd(lua_State* L) {
    static_cast<Counter*>(luaL_checkudata(L, 1, "CCounter"))->Add(luaL_checknumber(L, 2));
    return 0;
}
int CIndex(lua_State* L) {
    auto* counter = static_cast<Counter*>(luaL_checkudata(L, 1, "CCounter"));
    const char* key = luaL_checkstring(L, 2);
    if (std::strcmp(key, "Value") == 0) {
        lua_pushnumber(L, counter->GetValue());
        return 1;
    }
    lua_getmetatable(L, 1);
    lua_getfield(L, -1, key);
    return 1;
}
int CNewIndex(lua_State* L) {
    auto* counter = static_cast<Counter*>(luaL_checkudata(L, 1, "CCounter"));
    if (std::strcmp(luaL_checkstring(L, 2), "Value") == 0) {
        counter->SetValue(luaL_checknumber(L, 3));
        return 0;
    }
    return luaL_error(L, "no such member");
}

class Fixture {
public:
    Fixture() {
        lua_State* L = vm.State();
        lua::Class<Counter>(L, "Counter")
            .Constructor<>()
            .Method("Add", &Counter::Add)
            .Property("Value", &Counter::GetValue, &Counter::SetValue)
            .StaticFunction("Sum", &Sum)
            .StaticFunction("SumInts", &SumInts);
        lua_register(L, "CSum", &CSum);
        lua_register(L, "CSumInts", &CSumInts);
        lua_register(L, "CCounter", &CNew);
        luaL_newmetatable(L, "CCounter");
        lua_pushcfunction(L, &CIndex);
        lua_setfield(L, -2, "__index");
        lua_pushcfunction(L, &CNewIndex);
        lua_setfield(L, -2, "__newindex");
        lua_pushcfunction(L, &CAdd);
        lua_setfield(L, -2, "Add");
        lua_pop(L, 1);
        vm.DoString(R"(
            bridge = Counter()
            capi = CCounter()
            function OnEvent(x) last = x end
        )");
    }
    lua::LuaVm vm;
};

constexpr int Calls = 100000;

template <class F>
double Seconds(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Times `bridge` and `capi` (each making Calls calls) in every iteration.
template <class Bridge, class CApi>
void Compare(benchmark::State& state, Bridge bridge, CApi capi) {
    double bridgeTime = 0;
    double capiTime = 0;
    for (auto _ : state) {
        capiTime += Seconds(capi);
        const double once = Seconds(bridge);
        bridgeTime += once;
        state.SetIterationTime(once);
    }
    const double calls = static_cast<double>(state.iterations()) * Calls;
    state.counters["bridge_ns"] = bridgeTime / calls * 1e9;
    state.counters["capi_ns"] = capiTime / calls * 1e9;
    state.counters["bridge/capi"] = bridgeTime / capiTime;
}

// Lua calling the bound function and its hand-written twin.
void CompareChunks(benchmark::State& state, const char* bridge, const char* capi) {
    Fixture fixture;
    fixture.vm.DoString(std::string("function BridgeLoop(n) ") + bridge + " end");
    fixture.vm.DoString(std::string("function CApiLoop(n) ") + capi + " end");
    auto bridgeLoop = fixture.vm.GetGlobal<lua::LuaFunction>("BridgeLoop");
    auto capiLoop = fixture.vm.GetGlobal<lua::LuaFunction>("CApiLoop");
    Compare(
        state, [&] { bridgeLoop.Call(Calls); }, [&] { capiLoop.Call(Calls); });
}

void StaticTwoNumbers(benchmark::State& s) {
    CompareChunks(s, "local f = Counter.Sum for i = 1, n do f(i, 2) end",
                  "local f = CSum for i = 1, n do f(i, 2) end");
}
void StaticTwoInts(benchmark::State& s) {
    CompareChunks(s, "local f = Counter.SumInts for i = 1, n do f(i, 2) end",
                  "local f = CSumInts for i = 1, n do f(i, 2) end");
}
void Method(benchmark::State& s) {
    CompareChunks(s, "local o = bridge for i = 1, n do o:Add(1) end",
                  "local o = capi for i = 1, n do o:Add(1) end");
}
void PropertyGetSet(benchmark::State& s) {
    CompareChunks(s, "local o = bridge for i = 1, n do o.Value = o.Value + 1 end",
                  "local o = capi for i = 1, n do o.Value = o.Value + 1 end");
}

// The host calling a Lua function: LuaFunction::Call against the registry reference, argument
// and lua_pcall of the plain C API.
void HostCallsLua(benchmark::State& state) {
    Fixture fixture;
    auto onEvent = fixture.vm.GetGlobal<lua::LuaFunction>("OnEvent");
    lua_State* L = fixture.vm.State();
    lua_getglobal(L, "OnEvent");
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    bool failed = false;
    Compare(
        state,
        [&] {
            for (int i = 0; i < Calls; ++i) {
                onEvent.Call(1.5);
            }
        },
        [&] {
            for (int i = 0; i < Calls; ++i) {
                lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
                lua_pushnumber(L, 1.5);
                failed |= lua_pcall(L, 1, 0, 0) != LUA_OK;
            }
        });
    if (failed) {
        state.SkipWithError("the C API call failed");
    }
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
}

BENCHMARK(StaticTwoNumbers)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(StaticTwoInts)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Method)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PropertyGetSet)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(HostCallsLua)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
