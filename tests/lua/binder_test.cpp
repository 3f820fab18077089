/*
 * Runs Lua chunks against C++ classes registered through lua::Class and checks what crosses the
 * boundary both ways: objects, overloads, integers, callbacks, containers, errors and lifetimes.
 * The fixture registers a small class hierarchy and two engine types on a new VM before each of
 * its tests, which then drive it through Run, where an error fails the test, or ErrorOf, where the
 * error text is the result. Rect counts its constructions and destructions in statics, so
 * lifetimes can be read from C++ after a script has run. Several tests open the Rect registration
 * again to add static functions of their own. The two reference tests at the end make their own
 * VM, because they control when it ticks or closes.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/behaviour.h"
#include "engine/delegate.h"
#include "engine/engine.h"
#include "engine/scene_object.h"
#include "lua/class.h"
#include "lua/lua_error.h"
#include "lua/vm.h"

namespace {

using lua::LuaVm;

// Exported test classes.
class Shape {
public:
    enum Kind { Square = 1, Circle = 2 };
    virtual ~Shape() = default;
    std::string Describe() const { return "shape " + name; }
    // Registered as &Shape::Area, so a script that gets 6 from Rect(2, 3) proves the bound call
    // still dispatches virtually.
    virtual double Area() const { return 0; }
    std::string name = "unnamed";
};

class Rect : public Shape {
public:
    // Every Rect made counts, copies included, so a test sees each object the binder makes.
    Rect() { ++created; }
    Rect(double w, double h) : width(w), height(h) { ++created; }
    // The text goes into the inherited name, while width and height keep their default of 1.
    explicit Rect(std::string text) {
        name = std::move(text);
        ++created;
    }
    // Copies the Shape part explicitly; without that initializer the copy's name would fall back
    // to "unnamed".
    Rect(const Rect& other) : Shape(other), width(other.width), height(other.height) { ++created; }
    // Shape's destructor is virtual, so a Rect deleted through a Shape pointer is counted too.
    ~Rect() override { ++destroyed; }
    double Area() const override { return width * height; }
    double GetWidth() const { return width; }
    void SetWidth(double w) { width = w; }
    // Overloads by type and arity.
    std::string Scale(double by) {
        // The size changes in place, so successive calls build on each other, and the returned
        // word tells the test which overload ran.
        width *= by;
        height *= by;
        return "uniform";
    }
    std::string Scale(double x, double y) {
        width *= x;
        height *= y;
        return "xy";
    }
    // Leaves the size alone; only the returned text shows that the string overload was picked.
    std::string Scale(const std::string& preset) { return "preset " + preset; }
    // Hands the binder a pointer it has already pushed, which lets tests check that no second Lua
    // object appears for it.
    Rect* Self() { return this; }
    static int Count(const std::vector<int>& list) { return static_cast<int>(list.size()); }

    double width = 1;
    double height = 1;
    static inline int created = 0;
    static inline int destroyed = 0;
    static inline float SPEED = 0.5f;
};

// Takes 64-bit integers because the test passes 2^53 + 1, which a double cannot hold: a detour
// through one would round 9007199254740993 to 9007199254740992 and spoil the sum.
std::int64_t AddInts(std::int64_t a, std::int64_t b) {
    return a + b;
}

// The value an integer parameter received, as text (so that no push back to Lua wraps it).
template <class T>
std::string Received(T value) {
    // Unary plus promotes the 8-bit and 16-bit types to int, so they print as numbers. Wider types
    // keep their signedness, which is how U64(-1) can print as 18446744073709551615.
    return std::to_string(+value);
}

// A component with a visible side effect: a script calls Hit and reads hits back, until the owning
// scene object is destroyed.
class Probe : public engine::Behaviour {
public:
    int hits = 0;
    void Hit() { ++hits; }
};

class LuaBinderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The engine and the Rect counters are static state that outlives a fixture, unlike vm, so
        // they are put back by hand before each test.
        engine::Engine::Reset();
        Rect::created = 0;
        Rect::destroyed = 0;
        lua_State* L = vm.State();
        lua::Class<Shape>(L, "quillon.Shape")
            .Method("Describe", &Shape::Describe)
            .Method("Area", &Shape::Area)
            .Field("name", &Shape::name)
            .Enum("Kind", {{"Square", Shape::Square}, {"Circle", Shape::Circle}});
        // The casts pick one C++ overload each, and registering all three as "Scale" builds the
        // set that the binder chooses from at call time. Width goes through accessors while height
        // is bound directly, so both routes are covered. Area2 has no setter, which makes it
        // read-only to scripts. Error messages use only the last part of the dotted name, Rect.
        lua::Class<Rect>(L, "quillon.PreferredSize.Rect")
            .Base<Shape>()
            .Constructor<>()
            .Constructor<double, double>()
            .Constructor<std::string>()
            .Method("Scale", static_cast<std::string (Rect::*)(double)>(&Rect::Scale))
            .Method("Scale", static_cast<std::string (Rect::*)(double, double)>(&Rect::Scale))
            .Method("Scale", static_cast<std::string (Rect::*)(const std::string&)>(&Rect::Scale))
            .Method("Self", &Rect::Self)
            .Property("Width", &Rect::GetWidth, &Rect::SetWidth)
            .Property("Area2", [](const Rect& r) { return r.Area() * 2; })
            .Field("height", &Rect::height)
            .StaticFunction("Count", &Rect::Count)
            .StaticFunction("Add", &AddInts)
            .StaticFunction("I8", &Received<std::int8_t>)
            .StaticFunction("U8", &Received<std::uint8_t>)
            .StaticFunction("I16", &Received<std::int16_t>)
            .StaticFunction("U16", &Received<std::uint16_t>)
            .StaticFunction("I32", &Received<std::int32_t>)
            .StaticFunction("U32", &Received<std::uint32_t>)
            .StaticFunction("I64", &Received<std::int64_t>)
            .StaticFunction("U64", &Received<std::uint64_t>)
            .StaticFunction("Size", &Received<std::size_t>)
            .StaticField("SPEED", &Rect::SPEED)
            .StaticProperty("Created", [] { return Rect::created; })
            .Constant("MAX", 42);
        // Registered without a constructor, so the scene objects in these tests are made in C++
        // and handed to scripts as globals.
        lua::Class<engine::SceneObject>(L, "SceneObject")
            .Method("GetName", &engine::SceneObject::GetName);
        lua::Class<Probe>(L, "Probe")
            .Method("Hit", &Probe::Hit)
            .Property("hits", [](const Probe& p) { return p.hits; });
    }

    // A failed Lua assert arrives here as a LuaError and is reported with its traceback. FAIL
    // returns from this helper only, so the calling test goes on to its next line.
    void Run(const char* chunk) {
        try {
            vm.DoString(chunk);
        } catch (const lua::LuaError& e) {
            FAIL() << e.what() << "\n" << e.Traceback();
        }
    }
    // A chunk that succeeds gives "no error", so a test expecting a message fails instead of
    // passing silently. Exceptions other than LuaError pass through to the test.
    std::string ErrorOf(const char* chunk) {
        try {
            vm.DoString(chunk);
        } catch (const lua::LuaError& e) {
            return e.what();
        }
        return "no error";
    }

    // GoogleTest makes a new fixture object for each test, so script globals such as kept or seen
    // do not carry over.
    LuaVm vm;
};

// Created must be 3 for the calls Rect(), Rect(2, 3) and Rect("box"). A copy made while pushing or
// calling would raise the count, since the copy constructor counts as well.
TEST_F(LuaBinderTest, ConstructorsMethodsPropertiesAndStatics) {
    Run(R"(
        local Rect = quillon.PreferredSize.Rect
        local a = Rect()
        assert(a.Width == 1 and a.height == 1)
        local b = Rect(2, 3)
        assert(b:Area() == 6, "virtual method through the base")
        assert(Rect("box"):Describe() == "shape box", "base method on a derived object")
        b.Width = 4
        b.height = 5
        b.name = "renamed"
        assert(b:Area() == 20 and b.Area2 == 40 and b.name == "renamed")
        assert(Rect.Count({1, 2, 3}) == 3)
        assert(Rect.Add(9007199254740993, 1) == 9007199254740994, "64-bit integers are exact")
        assert(Rect.MAX == 42)
        assert(Rect.SPEED == 0.5)
        Rect.SPEED = 0.25
        assert(Rect.Created == 3, "one object per constructor call, no copies")
        assert(b:Self() == b and Rect.Created == 3, "pushing an object again makes none")
        assert(quillon.Shape.Kind.Circle == 2)
        assert(b.NoSuchMember == nil)
    )");
    // Checks that the script's assignment reached the C++ variable and not just a value in the
    // class table. Both 0.5 and 0.25 are exact in binary, so the Lua comparisons need no
    // tolerance.
    EXPECT_FLOAT_EQ(Rect::SPEED, 0.25f);
}

TEST_F(LuaBinderTest, ObjectsMadeByScriptsDieWithTheirLastReference) {
    // kept is a global so that it survives the end of the chunk; a local would be collectable by
    // the next Run.
    Run(R"(
        kept = quillon.PreferredSize.Rect(2, 2)
        for i = 1, 10 do quillon.PreferredSize.Rect(i, i) end
        collectgarbage()
        collectgarbage()
    )");
    // One kept object and ten from the loop make 11.
    EXPECT_EQ(Rect::created, 11);
    EXPECT_EQ(Rect::destroyed, 10) << "the ten unreferenced ones are freed, the kept one is not";
    Run("kept = nil collectgarbage() collectgarbage()");
    EXPECT_EQ(Rect::destroyed, 11);
}

// The sizes trace the calls: 1 by 1 becomes 2 by 2 after Scale(2), then 4 by 6 after Scale(2, 3).
TEST_F(LuaBinderTest, OverloadsAreChosenByArityAndTypes) {
    Run(R"(
        local r = quillon.PreferredSize.Rect(1, 1)
        assert(r:Scale(2) == "uniform" and r.Width == 2)
        assert(r:Scale(2, 3) == "xy" and r.Width == 4 and r.height == 6)
        assert(r:Scale("half") == "preset half")
    )");
    // A boolean matches neither the number nor the string overload. The message lists the receiver
    // first, so the types read (Rect, boolean).
    EXPECT_NE(ErrorOf("quillon.PreferredSize.Rect(1, 1):Scale(true)")
                  .find("no overload of 'Scale' takes (Rect, boolean)"),
              std::string::npos);
}

TEST_F(LuaBinderTest, IdentityHoldsForAnObjectPushedTwice) {
    // rawequal bypasses any __eq metamethod, so Self must return the very same Lua value. The last
    // assert compares two Rects with equal contents, which shows that equality is by object and
    // not by value.
    Run(R"(
        local r = quillon.PreferredSize.Rect()
        assert(r:Self() == r and rawequal(r:Self(), r))
        assert(quillon.PreferredSize.Rect() ~= r)
    )");
}

TEST_F(LuaBinderTest, ArgumentAndMemberErrorsAreClear) {
    struct Case {
        const char* chunk;
        const char* error;
    };
    // Calling r.Describe with a dot makes the table argument the receiver, and the error names
    // Shape, the class that registered the method, not Rect. Describe is not reachable through the
    // class table, hence the nil value error.
    const Case cases[] = {
        {"quillon.PreferredSize.Rect(1, 1).Width = 'wide'", "number expected, got string"},
        {"quillon.PreferredSize.Rect().Area2 = 1", "property 'Area2' of Rect is read-only"},
        {"quillon.PreferredSize.Rect().Nope = 1", "Nope is not a member of Rect"},
        {"quillon.PreferredSize.Rect.Add(1.5, 1)", "number has no integer representation"},
        {"quillon.Shape.Describe(SceneObject)", "attempt to call a nil value"},
        {"local r = quillon.PreferredSize.Rect(); r.Describe({})", "Shape expected, got table"},
    };
    for (const Case& c : cases) {
        // The second ErrorOf is evaluated only when the check fails, so each chunk normally runs
        // once.
        EXPECT_NE(ErrorOf(c.chunk).find(c.error), std::string::npos)
            << c.chunk << " gave: " << ErrorOf(c.chunk);
    }
}

TEST_F(LuaBinderTest, IntegersOutsideTheirParameterTypeRaiseErrorsNamingIt) {
    struct Case {
        const char* call;    // a static function of Rect named after its parameter type
        const char* result;  // the value received, or the error
    };
    // Most types are tried at a limit and one step past it. In Lua the ^ operator gives a float,
    // so cases such as 2^31 - 1 also cover floats with an integer value. A value that fits a
    // 64-bit integer but not the parameter gets "does not fit"; one beyond 64 bits, such as 2^63,
    // fails earlier with "no integer representation".
    const Case cases[] = {
        {"I8(127)", "127"},
        {"I8(-128)", "-128"},
        {"I8(128)", "bad argument #1 to 'I8' (number 128 does not fit int8)"},
        {"I8(-129)", "bad argument #1 to 'I8' (number -129 does not fit int8)"},
        {"U8(255)", "255"},
        {"U8(256)", "bad argument #1 to 'U8' (number 256 does not fit uint8)"},
        {"U8(-1)", "bad argument #1 to 'U8' (number -1 does not fit uint8)"},
        {"I16(-32768)", "-32768"},
        {"I16(32768)", "bad argument #1 to 'I16' (number 32768 does not fit int16)"},
        {"U16(65535)", "65535"},
        {"U16(65536)", "bad argument #1 to 'U16' (number 65536 does not fit uint16)"},
        {"I32(2^31 - 1)", "2147483647"},
        {"I32(-2^31)", "-2147483648"},
        {"I32(2^31)", "bad argument #1 to 'I32' (number 2147483648 does not fit int)"},
        {"I32(-2^31 - 1)", "bad argument #1 to 'I32' (number -2147483649 does not fit int)"},
        {"I32(2^40)", "bad argument #1 to 'I32' (number 1099511627776 does not fit int)"},
        {"I32(2^53)", "bad argument #1 to 'I32' (number 9007199254740992 does not fit int)"},
        {"U32(2^32 - 1)", "4294967295"},
        {"U32(2^32)", "bad argument #1 to 'U32' (number 4294967296 does not fit uint)"},
        {"U32(-1)", "bad argument #1 to 'U32' (number -1 does not fit uint)"},
        {"I64(2^53)", "9007199254740992"},
        {"I64(math.maxinteger)", "9223372036854775807"},
        {"I64(math.mininteger)", "-9223372036854775808"},
        {"I64(2^63)", "bad argument #1 to 'I64' (number has no integer representation)"},
        {"I64(-2^64)", "bad argument #1 to 'I64' (number has no integer representation)"},
        // 64-bit unsigned takes a Lua integer's 64 bits, as Lua reads them unsigned.
        {"U64(math.maxinteger)", "9223372036854775807"},
        {"U64(-1)", "18446744073709551615"},
        {"Size(math.mininteger)", "9223372036854775808"},
        {"U64(2^64)", "bad argument #1 to 'U64' (number has no integer representation)"},
        // Numbers without an integer value, and texts, follow Lua's own rules.
        {"I32(1.5)", "bad argument #1 to 'I32' (number has no integer representation)"},
        {"U8(0/0)", "bad argument #1 to 'U8' (number has no integer representation)"},
        {"I64(math.huge)", "bad argument #1 to 'I64' (number has no integer representation)"},
        {"I16(-math.huge)", "bad argument #1 to 'I16' (number has no integer representation)"},
        {"I32(3.0)", "3"},
        {"I32('12')", "12"},
        {"U16('70000')", "bad argument #1 to 'U16' (number 70000 does not fit uint16)"},
        {"I8('x')", "bad argument #1 to 'I8' (integer expected, got string)"},
        {"I8(nil)", "bad argument #1 to 'I8' (integer expected, got nil)"},
    };
    for (const Case& c : cases) {
        // A value comes back as the error "=value"; an error keeps its message.
        const std::string chunk =
            std::string("error('=' .. quillon.PreferredSize.Rect.") + c.call + ", 0)";
        // The chunk for I8(127) is error('=' .. quillon.PreferredSize.Rect.I8(127), 0). Level 0
        // adds no position, so the text is exactly "=127", and the equals sign tells a returned
        // value from a binder error.
        const std::string got = ErrorOf(chunk.c_str());
        const std::string expected = c.result;
        if (expected.starts_with("bad argument")) {
            // Errors raised by the binder do carry the position of the calling chunk, and the
            // whole message is compared, so a change of wording or position shows up here.
            EXPECT_EQ(got, "[string \"chunk\"]:1: " + expected) << c.call;
        } else {
            EXPECT_EQ(got, "=" + expected) << c.call;
        }
    }
    // Called with ':', the class table is the object, as Lua counts.
    EXPECT_EQ(ErrorOf("quillon.PreferredSize.Rect:I8()"),
              "[string \"chunk\"]:1: calling 'I8' on bad self (integer expected, got table)");
}

TEST_F(LuaBinderTest, DestroyedEngineObjectsReadAsNullAndRefuseCalls) {
    // The engine owns the object and its component; the test holds plain pointers, which must not
    // be used after DestroyImmediate.
    engine::SceneObject* object = engine::SceneObject::Create("Target");
    Probe* probe = object->AddComponent<Probe>();
    vm.SetGlobal("probe", probe);
    vm.SetGlobal("object", object);
    Run("probe:Hit(); assert(probe.hits == 1 and not IsNull(probe) and object:GetName() == "
        "'Target')");
    // Destroying the object takes its Probe with it, so both globals must read as null although
    // the script still holds them.
    engine::Engine::DestroyImmediate(object);
    Run("assert(IsNull(probe) and IsNull(object) and IsNull(nil))");
    EXPECT_NE(ErrorOf("probe:Hit()").find("object destroyed"), std::string::npos);
    // A property read is checked apart from the method call, because a destroyed object must
    // refuse both.
    EXPECT_NE(ErrorOf("return probe.hits").find("object destroyed"), std::string::npos);
}

TEST_F(LuaBinderTest, ExceptionsBecomeLuaErrorsAndLuaErrorsBecomeExceptions) {
    lua_State* L = vm.State();
    // Opening the class under its existing name adds Fail to it. The lambda only throws, so the
    // test sees how a C++ exception travels through a Lua pcall.
    lua::Class<Rect>(L, "quillon.PreferredSize.Rect").StaticFunction("Fail", [](int code) {
        throw engine::ArgumentError("bad code " + std::to_string(code));
    });
    Run(R"(
        local ok, message = pcall(quillon.PreferredSize.Rect.Fail, 7)
        assert(not ok and message == "bad code 7", message)
    )");

    // Raise is global so that GetGlobal can fetch it, and its name can then be looked for in the
    // traceback.
    Run("function Raise(x) error('raised with ' .. x) end");
    auto raise = vm.GetGlobal<lua::LuaFunction>("Raise");
    try {
        raise.Call(3);
        FAIL() << "expected LuaError";
    } catch (const lua::LuaError& e) {
        // Searches within the message because Lua's error puts the chunk position in front of a
        // string.
        EXPECT_NE(std::string(e.what()).find("raised with 3"), std::string::npos);
        EXPECT_NE(e.Traceback().find("stack traceback"), std::string::npos);
        EXPECT_NE(e.Traceback().find("Raise"), std::string::npos);
    }
    // Neither the caught C++ exception nor the failed Lua call may leave values on the stack.
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaBinderTest, LuaFunctionsBecomeHostCallbacksWithIdentity) {
    // Listen captures this vector by reference, so scripts may call it only while this test body
    // runs. The stored delegates are destroyed before the fixture's vm.
    std::vector<engine::Delegate<int, std::string>> registered;
    lua::Class<Rect>(vm.State(), "quillon.PreferredSize.Rect")
        .StaticFunction("Listen",
                        [&](engine::Delegate<int, std::string> f) { registered.push_back(f); })
        .StaticFunction("Transform", [](std::function<double(double)> f) { return f(4); });
    Run(R"(
        seen = {}
        listener = function(n, s) seen[#seen + 1] = s .. n end
        quillon.PreferredSize.Rect.Listen(listener)
        quillon.PreferredSize.Rect.Listen(listener)
        quillon.PreferredSize.Rect.Listen(function() end)
        assert(quillon.PreferredSize.Rect.Transform(function(x) return x * x end) == 16)
    )");
    ASSERT_EQ(registered.size(), 3u);
    // Passing one Lua function twice gives equal delegates, while a different function gives an
    // unequal one.
    EXPECT_TRUE(registered[0] == registered[1]);
    EXPECT_FALSE(registered[0] == registered[2]);
    // Calls back into Lua after the chunk has ended; the listener joins s and n, so 5 and "five"
    // are stored as "five5".
    registered[0](5, "five");
    EXPECT_EQ(vm.DoString<std::string>("return seen[1]"), "five5");
}

TEST_F(LuaBinderTest, ContainersOptionalsAndValues) {
    lua::Class<Rect>(vm.State(), "quillon.PreferredSize.Rect")
        .StaticFunction("Keys",
                        [](const std::map<std::string, int>& m) {
                            std::vector<std::string> keys;
                            // std::map iterates in key order, so "a=1" comes first whatever order
                            // the Lua table was walked in.
                            for (const auto& [k, v] : m) {
                                keys.push_back(k + "=" + std::to_string(v));
                            }
                            return keys;
                        })
        .StaticFunction("Maybe", [](std::optional<int> v) { return v ? *v * 2 : -1; })
        .StaticFunction("Echo", [](engine::Value v) { return v; })
        .StaticFunction("Bytes",
                        [](const lua::Bytes& b) { return lua::Bytes(b.rbegin(), b.rend()); });
    // Echo must keep the Lua subtype, so 3 stays an integer and 2.5 a float, and tables, functions
    // and objects must come back as the same value. The raw literal leaves \0 for Lua to
    // interpret, so Bytes receives a real zero byte in the middle and must not stop there.
    Run(R"(
        local R = quillon.PreferredSize.Rect
        local keys = R.Keys({b = 2, a = 1})
        assert(#keys == 2 and keys[1] == "a=1" and keys[2] == "b=2")
        assert(R.Maybe(nil) == -1 and R.Maybe(4) == 8)
        assert(R.Echo(nil) == nil and R.Echo(true) == true and R.Echo(3) == 3)
        assert(math.type(R.Echo(3)) == "integer" and R.Echo(2.5) == 2.5 and R.Echo("s") == "s")
        local t = {}
        assert(R.Echo(t) == t and R.Echo(print) == print)
        local r = R()
        assert(R.Echo(r) == r)
        assert(R.Bytes("a\0b") == "b\0a")
    )");
}

TEST(ThreadedLuaRefTest, ReferencesDroppedOnAnotherThreadAreReleasedByTheTick) {
    LuaVm vm;
    // The host holds the only strong reference to a table; a weak table watches it.
    auto table = std::make_unique<lua::LuaTable>(vm.DoString<lua::LuaTable>(R"(
        watch = setmetatable({}, {__mode = "v"})
        watch[1] = {answer = 42}
        return watch[1]
    )"));
    EXPECT_EQ(table->Get<int>("answer"), 42);
    // Collects before looking, so the weak entry survives only if something still refers to the
    // table strongly.
    const char* alive = "collectgarbage() collectgarbage() return watch[1] ~= nil";

    // Joining at once means the main thread does not touch the VM while the reference is being
    // dropped.
    std::thread([&] { table.reset(); }).join();
    // A Lua state must not be used from two threads at once, so the drop is only noted and the
    // table stays alive until Tick releases it.
    EXPECT_TRUE(vm.DoString<bool>(alive)) << "released off the main thread";
    vm.Tick();
    EXPECT_FALSE(vm.DoString<bool>(alive)) << "kept after the tick";
}

// References outlive their VM: they compare, give an identity and refuse calls without touching
// the closed state.
TEST(LuaRefTest, ReferencesOfAClosedVmCompareWithoutItsState) {
    // Declared outside the inner block so that both references outlive the VM, and optional so
    // that they can start out empty.
    std::optional<lua::LuaFunction> first;
    std::optional<lua::LuaFunction> other;
    {
        LuaVm vm;
        vm.DoString("function F() end function G() end");
        first = vm.GetGlobal<lua::LuaFunction>("F");
        other = vm.GetGlobal<lua::LuaFunction>("G");
    }
    // Copying also has to work once the VM is gone, and the copy must keep the identity of its
    // source.
    const lua::LuaFunction copy = *first;
    EXPECT_TRUE(copy == *first);
    EXPECT_FALSE(*other == *first);
    EXPECT_EQ(copy.Identity(), first->Identity());
    EXPECT_NE(other->Identity(), first->Identity());
    // A call on a closed VM raises the engine's own exception, not a LuaError, since there is no
    // state left to run in.
    EXPECT_THROW(first->Call(), engine::InvalidOperationError);
}

}  // namespace
