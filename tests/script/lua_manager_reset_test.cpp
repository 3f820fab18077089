// LuaManager.Instance:Reset() and Dispose() called by the scripts themselves: the manager lets go
// of the VM at once, and the VM is freed only after the call running in it has returned. Run
// under AddressSanitizer, freeing it earlier is a use after free.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "core/global.h"
#include "core/messenger.h"
#include "engine/engine.h"
#include "engine/lua_engine.h"
#include "lua/exporters.h"
#include "lua/vm.h"
#include "script/lua_manager.h"
#include "script/lua_script.h"
#include "support/test_folders.h"

namespace {

// Host functions for the scripts: Mark() when the script goes on after the teardown call,
// Freed() as the finalizer of a sentinel table (it runs when the VM is freed), RunFrame() to
// drive frames from inside a call, as `kiln lua` scripts do.
int g_marks = 0;
int g_freed = 0;
int g_freedAtMark = -1;

int Mark(lua_State*) {
    ++g_marks;
    g_freedAtMark = g_freed;
    return 0;
}
int Freed(lua_State*) {
    ++g_freed;
    return 0;
}
int RunFrame(lua_State*) {
    engine::Engine::Frame();
    return 0;
}

struct Shape {
    const char* name;
    // Calls `teardown` ("Reset" or "Dispose") from Lua; the script calls Mark() after it.
    std::function<void(lua::LuaVm& vm, const std::string& teardown)> run;
};

const Shape SHAPES[] = {
    {"a chunk run by the host",
     [](lua::LuaVm& vm, const std::string& teardown) {
         vm.DoString("LuaManager.Instance:" + teardown + "() Mark()");
     }},
    {"a listener called by the bus",
     [](lua::LuaVm& vm, const std::string& teardown) {
         auto listener = vm.DoString<Callback<>>(
             "return function() LuaManager.Instance:" + teardown + "() Mark() end");
         Messenger::AddListener("ResetFromScript", listener);
         Messenger::ForceBroadcast("ResetFromScript");
         Messenger::RemoveListener("ResetFromScript", listener);
     }},
    {"the Update tick",
     [](lua::LuaVm& vm, const std::string& teardown) {
         vm.DoString("TickCall = function() LuaManager.Instance:" + teardown + "() Mark() end");
         engine::Engine::Frame();
     }},
    {"a tick inside frames the script drives",
     [](lua::LuaVm& vm, const std::string& teardown) {
         // The chunk is still running through the frames after the tick: every per-frame
         // update in between must keep the VM.
         vm.DoString("TickCall = function() LuaManager.Instance:" + teardown +
                     "() end "
                     "RunFrame() RunFrame() RunFrame() Mark()");
     }},
};

class LuaManagerResetTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Engine::Reset();
        std::ofstream(folders.Dir() / "store" / "Main.lua")
            << "function Update() if TickCall then TickCall() end end";
        Global::IS_EDITOR = true;
        lua::AddExporter(&lua::ExportEngine);
        lua::AddExporter(&ExportScript);
        g_marks = 0;
        g_freed = 0;
        g_freedAtMark = -1;

        manager = LuaManager::Instance();
        manager->Initialize();
        lua_State* L = manager->luaEnv()->State();
        lua_register(L, "Mark", &Mark);
        lua_register(L, "Freed", &Freed);
        lua_register(L, "RunFrame", &RunFrame);
        manager->luaEnv()->DoString("Sentinel = setmetatable({}, {__gc = Freed})");
        manager->StartMain();
    }
    void TearDown() override {
        manager->Reset();
        engine::Engine::Reset();
        Global::IS_EDITOR = false;
    }

    kiln::test::TestFolders folders{"script"};
    LuaManager* manager = nullptr;
};

// Which shape of call, and which of the two teardowns.
class LuaManagerResetFromScriptTest
    : public LuaManagerResetTest,
      public ::testing::WithParamInterface<std::tuple<int, std::string>> {};

TEST_P(LuaManagerResetFromScriptTest, TheVmIsFreedOnlyAfterTheScriptsCallReturned) {
    const Shape& shape = SHAPES[std::get<0>(GetParam())];
    const std::string teardown = std::get<1>(GetParam());
    SCOPED_TRACE(teardown + " from " + shape.name);

    shape.run(*manager->luaEnv(), teardown);
    EXPECT_EQ(g_marks, 1) << "the script went on after " << teardown;
    EXPECT_EQ(g_freedAtMark, 0) << "the VM was freed under the running script";
    EXPECT_EQ(manager->luaEnv(), nullptr) << "the manager let go of it at once";
    EXPECT_EQ(manager->IsInitialized(), teardown == "Dispose");
    if (teardown == "Reset") {
        EXPECT_FALSE(Global::IS_INITLUA);
    }

    engine::Engine::Frame();
    EXPECT_EQ(g_freed, 1) << "freed by the next per-frame update";
    EXPECT_EQ(manager->RetiredVmCount(), 0u);

    // A fresh VM takes its place.
    manager->Reset();
    manager->Initialize();
    EXPECT_TRUE(manager->luaEnv()->DoString<bool>("return Sentinel == nil and TickCall == nil"));
    engine::Engine::RunFrames(2);
    EXPECT_EQ(g_marks, 1) << "nothing of the old VM runs any more";
}

INSTANTIATE_TEST_SUITE_P(
    FromEveryShapeOfCall, LuaManagerResetFromScriptTest,
    ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(SHAPES))),
                       ::testing::Values(std::string("Reset"), std::string("Dispose"))),
    [](const auto& info) {
        return std::get<1>(info.param) + std::to_string(std::get<0>(info.param));
    });

TEST_F(LuaManagerResetTest, AResetFromTheHostFreesTheVmAtOnce) {
    manager->Reset();
    EXPECT_EQ(g_freed, 1);
    EXPECT_EQ(manager->RetiredVmCount(), 0u);
}

TEST_F(LuaManagerResetTest, AScriptCanRestartTheEnvironmentItRunsIn) {
    // The restart path run by a script: the new VM starts while the old one finishes its call.
    manager->luaEnv()->DoString(R"lua(
        local lua = LuaManager.Instance
        lua:Reset()
        lua:Initialize()
        lua.luaEnv:DoString("Fresh = (Sentinel == nil)")
        Mark()
    )lua");
    EXPECT_EQ(g_marks, 1);
    ASSERT_NE(manager->luaEnv(), nullptr);
    EXPECT_TRUE(manager->luaEnv()->GetGlobal<bool>("Fresh"));
    engine::Engine::Frame();
    EXPECT_EQ(g_freed, 1);
}

}  // namespace
