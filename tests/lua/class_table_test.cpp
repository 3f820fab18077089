// Class tables as arguments of generic host functions: a registered class table gives its
// class, anything else is refused with a clear error.
#include "lua/class_table.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/transform.h"
#include "engine/type_registry.h"
#include "lua/class.h"
#include "lua/lua_error.h"
#include "lua/vm.h"

namespace {

struct Ruby {};
struct Pearl {};
struct Opal {};
struct Impostor {};

class ClassTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        lua_State* L = vm.State();
        lua::Class<Ruby>(L, "quillon.Ruby").Constructor<>();
        lua::Class<Pearl>(L, "Pearl");
        // A generic function: the name of T's class.
        lua::PushFunction(L, [](const lua::ClassTable& T) { return T.cls->name; });
        lua_setglobal(L, "NameOf");
    }
    std::string ErrorOf(const char* chunk) {
        try {
            vm.DoString(chunk);
        } catch (const lua::LuaError& e) {
            return e.what();
        }
        return "no error";
    }

    lua::LuaVm vm;
};

TEST_F(ClassTableTest, ARegisteredClassTableGivesItsClass) {
    EXPECT_EQ(vm.DoString<std::string>("return NameOf(quillon.Ruby)"), "Ruby");
    EXPECT_EQ(vm.DoString<std::string>("return NameOf(Pearl)"), "Pearl");
    lua_State* L = vm.State();
    lua_getglobal(L, "Pearl");
    EXPECT_EQ(lua::ToClassTable(L, -1), &lua::ClassOf<Pearl>());
    lua_pop(L, 1);
}

TEST_F(ClassTableTest, AnythingElseIsNotAClassTable) {
    struct Case {
        const char* argument;
        const char* got;
    };
    for (const Case& c :
         {Case{"quillon", "table"}, Case{"{}", "table"}, Case{"quillon.Ruby()", "Ruby"},
          Case{"nil", "nil"}, Case{"'Ruby'", "string"}}) {
        const std::string chunk = std::string("return NameOf(") + c.argument + ")";
        const std::string error = ErrorOf(chunk.c_str());
        EXPECT_NE(error.find(std::string("class table expected, got ") + c.got), std::string::npos)
            << c.argument << " -> " << error;
    }
}

TEST_F(ClassTableTest, OneRegistrationServesTheHostAndScripts) {
    // What Lua registered, the host finds by type and by name: the same descriptor.
    EXPECT_EQ(engine::FindType(typeid(Ruby)), &lua::ClassOf<Ruby>());
    EXPECT_EQ(engine::FindType("Ruby"), &engine::TypeOf<Ruby>());
    EXPECT_EQ(engine::TypeOf<Ruby>().path, "quillon.Ruby");

    // A type the host registered keeps its name wherever scripts find it.
    engine::RegisterType<Opal>("Opal");
    lua_State* L = vm.State();
    lua::Class<Opal>(L, "quillon.gems.Shiny");
    EXPECT_EQ(vm.DoString<std::string>("return NameOf(quillon.gems.Shiny)"), "Opal");
    lua_getglobal(L, "quillon");
    lua_getfield(L, -1, "gems");
    lua_getfield(L, -1, "Shiny");
    EXPECT_EQ(lua::ToClassTable(L, -1), engine::FindType("Opal"));
    lua_pop(L, 3);
    EXPECT_EQ(engine::TypeOf<Opal>().path, "quillon.gems.Shiny");

    // A script class named like a registered type does not take the name over.
    lua::Class<Impostor>(L, "quillon.Transform");
    EXPECT_EQ(engine::FindType("Transform"), &engine::TypeOf<engine::Transform>());
    EXPECT_EQ(engine::FindType(typeid(Impostor)), &engine::TypeOf<Impostor>());
}

}  // namespace
