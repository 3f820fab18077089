// The cost of crossing the Lua bridge, each next to a hand-written Lua C API binding of the same
// function in the same run. Compare each Bridge/... time with its CApi/... neighbour.

#include <benchmark/benchmark.h>

#include <cstring>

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

// The hand-written bindings.
int CSum(lua_State* L) {
    lua_pushnumber(L, luaL_checknumber(L, 1) + luaL_checknumber(L, 2));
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
            .StaticFunction("Sum", &Sum);
        lua_register(L, "CSum", &CSum);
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

void RunChunk(benchmark::State& state, const char* body) {
    Fixture fixture;
    fixture.vm.DoString(std::string("function Loop(n) ") + body + " end");
    auto loop = fixture.vm.GetGlobal<lua::LuaFunction>("Loop");
    for (auto _ : state) {
        loop.Call(Calls);
    }
    state.SetItemsProcessed(state.iterations() * Calls);
}

void Bridge_StaticTwoNumbers(benchmark::State& s) {
    RunChunk(s, "local f = Counter.Sum for i = 1, n do f(i, 2) end");
}
void CApi_StaticTwoNumbers(benchmark::State& s) {
    RunChunk(s, "local f = CSum for i = 1, n do f(i, 2) end");
}
void Bridge_Method(benchmark::State& s) {
    RunChunk(s, "local o = bridge for i = 1, n do o:Add(1) end");
}
void CApi_Method(benchmark::State& s) {
    RunChunk(s, "local o = capi for i = 1, n do o:Add(1) end");
}
void Bridge_PropertyGetSet(benchmark::State& s) {
    RunChunk(s, "local o = bridge for i = 1, n do o.Value = o.Value + 1 end");
}
void CApi_PropertyGetSet(benchmark::State& s) {
    RunChunk(s, "local o = capi for i = 1, n do o.Value = o.Value + 1 end");
}

void Bridge_HostCallsLua(benchmark::State& state) {
    Fixture fixture;
    auto onEvent = fixture.vm.GetGlobal<lua::LuaFunction>("OnEvent");
    for (auto _ : state) {
        onEvent.Call(1.5);
    }
    state.SetItemsProcessed(state.iterations());
}
void CApi_HostCallsLua(benchmark::State& state) {
    Fixture fixture;
    lua_State* L = fixture.vm.State();
    lua_getglobal(L, "OnEvent");
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_pushnumber(L, 1.5);
        if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
            state.SkipWithError(lua_tostring(L, -1));
            break;
        }
    }
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(Bridge_StaticTwoNumbers);
BENCHMARK(CApi_StaticTwoNumbers);
BENCHMARK(Bridge_Method);
BENCHMARK(CApi_Method);
BENCHMARK(Bridge_PropertyGetSet);
BENCHMARK(CApi_PropertyGetSet);
BENCHMARK(Bridge_HostCallsLua);
BENCHMARK(CApi_HostCallsLua);

}  // namespace
