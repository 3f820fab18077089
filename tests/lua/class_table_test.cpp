// Class tables as arguments of generic host functions: a registered class table gives its
// class, anything else is refused with a clear error.
#include "lua/class_table.h"

#include <gtest/gtest.h>

#include <string>

#include "lua/class.h"
#include "lua/lua_error.h"
#include "lua/vm.h"

namespace {

struct Ruby {};
struct Pearl {};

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

}  // namespace
