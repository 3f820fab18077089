// Host calls into Lua run on the VM's host-call thread: calls nested through Lua and host code,
// errors at any depth, and a script that resumes that thread as a coroutine leave it usable.
#include <gtest/gtest.h>

#include <string>

#include "lua/function.h"
#include "lua/lua_error.h"
#include "lua/vm.h"

namespace {

class HostCallTest : public ::testing::Test {
protected:
    void SetUp() override {
        // CallBack(f, x): the host calls the Lua function f with x, from inside a Lua call.
        lua::PushFunction(vm.State(),
                          [](const lua::LuaFunction& f, int x) { return f.Call<int>(x); });
        lua_setglobal(vm.State(), "CallBack");
        vm.DoString(R"(
            function Twice(x) return 2 * x end
            function Deep(x) return CallBack(Twice, x) + 1 end
            function Nested(x) return CallBack(Deep, x) end
            function Inner(x) error("inner failed " .. x) end
            function Outer(x) return CallBack(Inner, x) end
            function Steal() stolen = coroutine.running() end
        )");
    }

    // The host-call thread holds its traceback handler alone between calls.
    void ExpectIdle() {
        EXPECT_EQ(lua_gettop(lua::HostCallsOf(vm.State()).thread), 1);
        EXPECT_EQ(lua::HostCallsOf(vm.State()).depth, 0);
    }

    lua::LuaVm vm;
};

TEST_F(HostCallTest, NestedCallsReturnTheirResults) {
    // Host -> Nested -> host -> Deep -> host -> Twice.
    auto nested = vm.GetGlobal<lua::LuaFunction>("Nested");
    EXPECT_EQ(nested.Call<int>(5), 11);
    EXPECT_EQ(nested.Call<int>(7), 15);
    ExpectIdle();
}

TEST_F(HostCallTest, ErrorsAtAnyDepthCarryTheirTracebackAndLeaveTheThreadIdle) {
    auto outer = vm.GetGlobal<lua::LuaFunction>("Outer");
    for (int round = 0; round < 3; ++round) {
        try {
            outer.Call<int>(round);
            FAIL() << "expected LuaError";
        } catch (const lua::LuaError& e) {
            EXPECT_NE(std::string(e.what()).find("inner failed " + std::to_string(round)),
                      std::string::npos)
                << e.what();
            EXPECT_NE(e.Traceback().find("stack traceback"), std::string::npos);
        }
        ExpectIdle();
    }
    EXPECT_EQ(vm.GetGlobal<lua::LuaFunction>("Twice").Call<int>(4), 8);
}

TEST_F(HostCallTest, AScriptResumingTheHostCallThreadDoesNotBreakLaterCalls) {
    vm.GetGlobal<lua::LuaFunction>("Steal").Call();
    vm.DoString("assert(coroutine.resume(stolen))");
    auto twice = vm.GetGlobal<lua::LuaFunction>("Twice");
    EXPECT_EQ(twice.Call<int>(21), 42);
    EXPECT_THROW(vm.GetGlobal<lua::LuaFunction>("Inner").Call(1), lua::LuaError);
    EXPECT_EQ(twice.Call<int>(1), 2);
}

}  // namespace
