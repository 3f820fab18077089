// Calls across the Lua bridge with numbers, booleans, handles and short texts allocate nothing:
// neither on the heap nor in the Lua VM.
#include <gtest/gtest.h>

#include <string>

#include "allocation_counter.h"
#include "engine/lua_engine.h"
#include "engine/math.h"
#include "lua/class.h"
#include "lua/vm.h"

namespace {

struct Reel {
    double spins = 0;
    bool locked = false;
    std::string symbol;
    Reel* next = nullptr;

    void Spin(double by, bool lock) {
        spins += by;
        locked = lock;
    }
    void SetSymbol(const std::string& s) { symbol = s; }
    Reel* Next() const { return next; }
    bool Same(const Reel* other) const { return other == this; }
};

// Counts the VM's own allocations by wrapping its allocator.
struct LuaAllocations {
    lua_Alloc original;
    void* originalData;
    long count = 0;

    static void* Count(void* data, void* block, size_t oldSize, size_t newSize) {
        auto* self = static_cast<LuaAllocations*>(data);
        if (newSize > (block ? oldSize : 0)) {
            ++self->count;
        }
        return self->original(self->originalData, block, oldSize, newSize);
    }
};

TEST(LuaCallAllocationTest, CommonCallsAllocateNothing) {
    lua::LuaVm vm;
    lua_State* L = vm.State();
    lua::Class<Reel>(L, "Reel")
        .Constructor<>()
        .Method("Spin", &Reel::Spin)
        .Method("SetSymbol", &Reel::SetSymbol)
        .Method("Next", &Reel::Next)
        .Method("Same", &Reel::Same)
        .Property("spins", [](const Reel& r) { return r.spins; });
    Reel second;
    vm.SetGlobal("second", &second);
    vm.DoString(R"(
        reel = Reel()
        function Loop(n)
            local r, other = reel, second
            for i = 1, n do
                r:Spin(1.5, i % 2 == 0)
                r:SetSymbol("WILD")
                other:Next()
                r:Same(other)
                local s = r.spins
            end
        end
        function OnEvent(x) last = x end
    )");
    auto loop = vm.GetGlobal<lua::LuaFunction>("Loop");
    auto onEvent = vm.GetGlobal<lua::LuaFunction>("OnEvent");
    loop.Call(100);  // warm-up: the object cache and the interned strings exist
    onEvent.Call(1.0);

    LuaAllocations lua;
    lua.original = lua_getallocf(L, &lua.originalData);
    lua_setallocf(L, &LuaAllocations::Count, &lua);
    lua_gc(L, LUA_GCSTOP);
    const long heap = kiln::test::AllocationsOf([&] {
        loop.Call(1000);
        for (int i = 0; i < 1000; ++i) {
            onEvent.Call(2.0);
        }
    });
    lua_gc(L, LUA_GCRESTART);
    lua_setallocf(L, lua.original, lua.originalData);
    EXPECT_EQ(heap, 0);
    EXPECT_EQ(lua.count, 0);
}

// Math values live in their userdata: arithmetic and host reads of them cost the host nothing.
TEST(LuaCallAllocationTest, MathValuesAllocateNothingOnTheHost) {
    struct Holder {
        engine::Vector3 position{1.0f, 2.0f, 3.0f};
    };
    lua::LuaVm vm;
    lua_State* L = vm.State();
    lua::ExportMath(L);
    lua::Class<Holder>(L, "Holder").Field("position", &Holder::position);
    Holder holder;
    vm.SetGlobal("holder", &holder);
    vm.DoString(R"(
        function Loop(n)
            local sum, step = Vector3.zero, Vector3(0.5, 0.25, 1)
            for _ = 1, n do
                sum = sum + step * 2 + holder.position
                holder.position = sum
            end
            return sum.x
        end
    )");
    auto loop = vm.GetGlobal<lua::LuaFunction>("Loop");
    loop.Call<double>(100);
    const long heap = kiln::test::AllocationsOf([&] { loop.Call<double>(1000); });
    EXPECT_EQ(heap, 0);
}

}  // namespace
