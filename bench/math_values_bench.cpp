// Math values from scripts against the same loops on plain Lua tables of three numbers. Each
// iteration times both loops; "values/tables" is the ratio and "host allocs/op" the host heap
// allocations per operation of the value loop (counted by the test allocation counter linked in).
//   AddPositions:     10 million `s = s + transform.position` (tables: `s = s + t.position`)
//   Vector3Add:       10 million `s = s + d` (tables: a metatable __add making a new table)
//   PositionRead:     10 million `local p = transform.position` of a transform two levels deep
//                     (tables: `t.position`, a table)
//   PositionReadCopy: the table side copies the position into a new table, as a value read does

#include <benchmark/benchmark.h>

#include <chrono>

#include "allocation_counter.h"
#include "engine/engine.h"
#include "engine/lua_engine.h"
#include "engine/scene_object.h"
#include "lua/function.h"
#include "lua/vm.h"

namespace {

constexpr long LOOP = 10'000'000;

const char* const SCRIPT = R"(
    local V = {}
    V.__index = V
    V.__add = function(a, b) return setmetatable({x = a.x + b.x, y = a.y + b.y, z = a.z + b.z}, V) end
    local function Table(x, y, z) return setmetatable({x = x, y = y, z = z}, V) end

    function ValueAdd(n)
        local s, d = Vector3.zero, Vector3(1, 2, 3)
        for _ = 1, n do s = s + d end
        return s.x
    end
    function TableAdd(n)
        local s, d = Table(0, 0, 0), Table(1, 2, 3)
        for _ = 1, n do s = s + d end
        return s.x
    end

    -- The read transform sits two levels down, its parents moved, turned and scaled.
    local root, middle, object = SceneObject("root"), SceneObject("middle"), SceneObject("bench")
    middle.transform:SetParent(root.transform)
    object.transform:SetParent(middle.transform)
    root.transform.position = Vector3(1, 2, 3)
    middle.transform.localRotation = Quaternion.Euler(0, 90, 0)
    middle.transform.localScale = Vector3(2, 2, 2)
    local transform = object.transform
    local plain = {position = Table(1, 2, 3)}
    function ValueRead(n)
        local p
        for _ = 1, n do p = transform.position end
        return p.x
    end
    function TableRead(n)
        local p
        for _ = 1, n do p = plain.position end
        return p.x
    end
    function ValueAddPositions(n)
        local s = Vector3.zero
        for _ = 1, n do s = s + transform.position end
        return s.x
    end
    function TableAddPositions(n)
        local s = Table(0, 0, 0)
        for _ = 1, n do s = s + plain.position end
        return s.x
    end
    function TableReadCopy(n)
        local p
        for _ = 1, n do
            local q = plain.position
            p = Table(q.x, q.y, q.z)
        end
        return p.x
    end
)";

struct Fixture {
    lua::LuaVm vm;
    Fixture() {
        lua::ExportEngine(vm.State());
        vm.DoString(SCRIPT);
    }
    ~Fixture() { engine::Engine::Reset(); }
};

double Seconds(lua::LuaFunction& loop, long n) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(loop.Call<double>(n));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Compare(benchmark::State& state, const char* values, const char* tables) {
    Fixture fixture;
    auto valueLoop = fixture.vm.GetGlobal<lua::LuaFunction>(values);
    auto tableLoop = fixture.vm.GetGlobal<lua::LuaFunction>(tables);
    double valueTime = 0;
    double tableTime = 0;
    long allocations = 0;
    for (auto _ : state) {
        allocations += kiln::test::AllocationsOf([&] { valueTime += Seconds(valueLoop, LOOP); });
        tableTime += Seconds(tableLoop, LOOP);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["values ns/op"] = valueTime / runs / LOOP * 1e9;
    state.counters["tables ns/op"] = tableTime / runs / LOOP * 1e9;
    state.counters["values/tables"] = valueTime / tableTime;
    state.counters["host allocs/op"] = static_cast<double>(allocations) / runs / LOOP;
}

void AddPositions(benchmark::State& state) {
    Compare(state, "ValueAddPositions", "TableAddPositions");
}
void Vector3Add(benchmark::State& state) {
    Compare(state, "ValueAdd", "TableAdd");
}
void PositionRead(benchmark::State& state) {
    Compare(state, "ValueRead", "TableRead");
}
void PositionReadCopy(benchmark::State& state) {
    Compare(state, "ValueRead", "TableReadCopy");
}

BENCHMARK(AddPositions)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Vector3Add)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(PositionRead)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(PositionReadCopy)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
