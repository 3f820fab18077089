// Math values cross the bridge as copies: a script's value and the host's never alias.
#include <gtest/gtest.h>

#include "engine/lua_engine.h"
#include "engine/math.h"
#include "engine/value.h"
#include "lua/class.h"
#include "lua/lua_error.h"
#include "lua/vm.h"

namespace {

// The host object that scripts work on: position goes through a getter and setter, tint is bound
// directly as a field, and kept can hold a value of varying type.
struct Mover {
    engine::Vector3 position{1.0f, 2.0f, 3.0f};
    engine::Color tint{1.0f, 1.0f, 1.0f, 1.0f};
    engine::Value kept;

    const engine::Vector3& Position() const { return position; }
};

class ValueClassTest : public ::testing::Test {
protected:
    void SetUp() override {
        lua_State* L = vm.State();
        lua::ExportMath(L);
        lua::Class<Mover>(L, "Mover")
            .Property("position", &Mover::Position,
                      [](Mover& m, const engine::Vector3& p) { m.position = p; })
            .Field("tint", &Mover::tint)
            .Method("Keep", [](Mover& m, engine::Value v) { m.kept = std::move(v); })
            .Method("Kept", [](const Mover& m) { return m.kept; });
        // Scripts get the fixture's own object by pointer, so the tests can check their writes in
        // mover afterwards.
        vm.SetGlobal("mover", &mover);
    }

    // Reports a script error with its traceback. FAIL leaves just this helper, so the test body
    // still goes on to its host-side checks.
    void Run(const char* chunk) {
        try {
            vm.DoString(chunk);
        } catch (const lua::LuaError& e) {
            FAIL() << e.what() << "\n" << e.Traceback();
        }
    }

    lua::LuaVm vm;
    Mover mover;
};

TEST_F(ValueClassTest, ReadsAndWritesCopyWholeValues) {
    Run(R"(
        local p = mover.position
        p.x = 10
        assert(mover.position.x == 1, "changing a read value leaves the host's alone")
        mover.position = p
        p.y = 20
        local t = mover.tint
        t.r = 0
    )");
    // x is 10 from the assignment of p, while y stays 2 because p.y changed after that copy was
    // made. The tint is unchanged since t was never assigned back.
    EXPECT_EQ(mover.position, engine::Vector3(10.0f, 2.0f, 3.0f));
    EXPECT_EQ(mover.tint, (engine::Color{1.0f, 1.0f, 1.0f, 1.0f}));
}

TEST_F(ValueClassTest, AnyValueHoldsACopy) {
    Run(R"(
        local v = Vector3(1, 2, 3)
        mover:Keep(v)
        v.x = 7
        local back = mover:Kept()
        assert(back == Vector3(1, 2, 3), "the host kept the value as it was passed")
        assert(getmetatable(back) == getmetatable(v), "it comes back as a Vector3")
    )");
    // The pointer is null if kept holds another type, so this must stop the test before the next
    // line dereferences it.
    ASSERT_NE(mover.kept.AsObject<engine::Vector3>(), nullptr);
    EXPECT_EQ(*mover.kept.AsObject<engine::Vector3>(), engine::Vector3(1.0f, 2.0f, 3.0f));
}

TEST_F(ValueClassTest, WrongArgumentsNameTheExpectedValue) {
    try {
        // Color is a math value too, but the setter must refuse it rather than convert it.
        vm.DoString("mover.position = Color(1, 0, 0)");
        FAIL() << "no error";
    } catch (const lua::LuaError& e) {
        EXPECT_NE(std::string(e.what()).find("Vector3 expected, got Color"), std::string::npos)
            << e.what();
    }
}

}  // namespace
