/*
 * Tests the rapidjson module as the host sees it: present in both editor and game VMs, free of
 * leaks when decoding fails, and raising argument errors as LuaError. Bad JSON takes another route
 * than bad arguments, since decode returns nil for it and raises nothing.
 */
#include <gtest/gtest.h>

#include <string>

#include "lua/lua_error.h"
#include "lua/native_modules.h"
#include "lua/vm.h"

namespace {

TEST(RapidjsonModuleTest, BothVmsPreloadIt) {
    lua::LuaVm editor;
    lua::AddEditorModules(editor);
    EXPECT_EQ(editor.DoString<std::string>("return require('rapidjson')._NAME"), "rapidjson");
    EXPECT_TRUE(editor.DoString<bool>("return package.preload.lpeg == nil"))
        << "editor: rapidjson only";

    lua::LuaVm game;
    lua::AddGameModules(game);
    // The result keeps the integer 1 apart from the float 2.0, which retains its fraction.
    EXPECT_EQ(game.DoString<std::string>("return require('rapidjson').encode({1, 2.0})"),
              "[1,2.0]");
}

// Failed decodes leave partly built tables behind; they must all become garbage.
TEST(RapidjsonModuleTest, MalformedInputLeavesNothingBehind) {
    lua::LuaVm vm;
    lua::AddGameModules(vm);
    // Each pass fails twice: on an invalid x after 900 nested objects and arrays, and on 5000
    // brackets that are never closed. The full collection before the count leaves just memory that
    // is still referenced.
    const char* chunk = R"(
        local rapidjson = require("rapidjson")
        local deep = string.rep('{"k":[1,"s",', 900) .. "x"
        for _ = 1, 200 do
            assert(rapidjson.decode(deep) == nil)
            assert(rapidjson.decode(string.rep("[", 5000)) == nil)
        end
        collectgarbage()
        return collectgarbage("count")
    )";
    // The first run is the baseline, so one-time allocations such as loading the module do not
    // count as growth.
    const double first = vm.DoString<double>(chunk);
    const double second = vm.DoString<double>(chunk);
    EXPECT_LT(second, first * 1.05) << "the VM grows with every failed decode";
    EXPECT_EQ(lua_gettop(vm.State()), 0);
}

// Argument errors are Lua errors the host sees with the module's message.
TEST(RapidjsonModuleTest, ArgumentErrorsReachTheHost) {
    lua::LuaVm vm;
    lua::AddEditorModules(vm);
    try {
        vm.DoString("require('rapidjson').encode({}, 'pretty')");
        FAIL() << "no error";
    } catch (const lua::LuaError& e) {
        EXPECT_NE(std::string(e.what()).find("table expected"), std::string::npos) << e.what();
    }
    EXPECT_EQ(vm.DoString<std::string>("return require('rapidjson').encode(true)"), "true");
}

}  // namespace
