#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "engine/delegate.h"
#include "lua/api_recorder.h"
#include "lua/api_reference.h"
#include "lua/class.h"
#include "lua/lua_error.h"
#include "lua/vm.h"

namespace {

// A small API with every kind of member.
class Gadget {
public:
    virtual ~Gadget() = default;
    std::string Label() const { return "gadget " + label; }
    std::string label = "g";
};

class Widget : public Gadget {
public:
    struct Part {
        int id = 0;
    };

    Widget() = default;
    explicit Widget(int size) : size(size) {}
    int Size() const { return size; }
    void SetSize(int value) { size = value; }
    int Resize(int by) { return size *= by; }
    int Resize(int w, int h) { return size = w * h; }
    std::tuple<bool, std::string> Check() const { return {size > 0, "size"}; }
    static std::vector<std::string> Names() { return {"a", "b"}; }

    void add_Changed(engine::Delegate<int, std::string> handler) { changed = std::move(handler); }
    void remove_Changed(const engine::Delegate<int, std::string>&) { changed = {}; }

    int size = 1;
    std::optional<double> weight;
    engine::Delegate<int, std::string> changed;
    static inline float SPEED = 0.5f;
};

class ApiReferenceTest : public ::testing::Test {
protected:
    void Register(lua_State* L) {
        lua::Class<Gadget>(L, "quillon.Gadget")
            .Method("Label", &Gadget::Label)
            .Field("label", &Gadget::label);
        lua::Class<Widget>(L, "quillon.Widget")
            .Base<Gadget>()
            .Constructor<>()
            .Constructor<int>()
            .Property("Size", &Widget::Size, &Widget::SetSize)
            .Property("Area", [](const Widget& w) { return w.size * w.size; })
            .Field("weight", &Widget::weight)
            .Method("Resize", static_cast<int (Widget::*)(int)>(&Widget::Resize))
            .Method("Resize", static_cast<int (Widget::*)(int, int)>(&Widget::Resize))
            .Method("Check", &Widget::Check)
            .Method("Fire", [](Widget& w, int value, lua::Rest) { w.changed(value, "fired"); })
            .Method("add_Changed", &Widget::add_Changed)
            .Method("remove_Changed", &Widget::remove_Changed)
            // Without its remove_ the add_ stays a method.
            .Method("add_Orphan", [](Widget&, engine::Delegate<>) {})
            .StaticFunction("Names", &Widget::Names)
            .StaticFunction("Find",
                            [](const std::map<std::string, int>&) -> Widget* { return nullptr; })
            // A pair of static functions is an event of the class table.
            .StaticFunction("add_Reset", [](engine::Delegate<>) {})
            .StaticFunction("remove_Reset", [](engine::Delegate<>) {})
            .StaticField("SPEED", &Widget::SPEED)
            .StaticProperty("Count", [] { return 2; })
            .Constant("MAX", 8)
            .Constant("TITLE", "say \"hi\"")
            .Enum("Mode", {{"Slow", 2}, {"Fast", 1}});
        lua::Class<Widget::Part>(L, "quillon.Widget.Part")
            .Constructor<>()
            .Field("id", &Widget::Part::id);
        lua::RegisterEnum(L, "quillon.Color", {{"Red", 1}, {"Blue", 2}});
    }

    static const lua::ApiMember& Member(const std::vector<lua::ApiMember>& members,
                                        const std::string& name) {
        for (const lua::ApiMember& member : members) {
            if (member.name == name) {
                return member;
            }
        }
        throw std::runtime_error("no member " + name);
    }

    lua::LuaVm vm;
};

TEST_F(ApiReferenceTest, RecordsClassesMembersKindsAndLuaSignatures) {
    lua::ApiRecorder api(vm.State());
    Register(vm.State());

    ASSERT_EQ(api.Classes().size(), 3u);
    const lua::ApiClass& widget = api.Classes().at("quillon.Widget");
    EXPECT_EQ(widget.base, "quillon.Gadget");
    const std::vector<lua::ApiMember> members = lua::ScriptMembers(widget);

    // Sorted by kind, then name; each add_/remove_ pair became one event.
    std::vector<std::pair<lua::ApiKind, std::string>> order;
    for (const lua::ApiMember& member : members) {
        order.emplace_back(member.kind, member.name);
    }
    using K = lua::ApiKind;
    const std::vector<std::pair<lua::ApiKind, std::string>> expected = {
        {K::Constructor, ""},        {K::Constant, "MAX"},         {K::Constant, "TITLE"},
        {K::Enum, "Mode"},           {K::StaticField, "SPEED"},    {K::StaticProperty, "Count"},
        {K::StaticFunction, "Find"}, {K::StaticFunction, "Names"}, {K::StaticEvent, "Reset"},
        {K::Field, "weight"},        {K::Property, "Area"},        {K::Property, "Size"},
        {K::Method, "Check"},        {K::Method, "Fire"},          {K::Method, "Resize"},
        {K::Method, "add_Orphan"},   {K::Event, "Changed"}};
    EXPECT_EQ(order, expected);

    // Each case: the member, then per signature its parameters, variadic flag and results.
    struct Case {
        const char* member;
        std::vector<lua::ApiSignature> signatures;
    };
    const Case cases[] = {
        {"", {{{}, false, {"quillon.Widget?"}}, {{"integer"}, false, {"quillon.Widget?"}}}},
        {"Resize",
         {{{"integer"}, false, {"integer"}}, {{"integer", "integer"}, false, {"integer"}}}},
        {"Check", {{{}, false, {"boolean", "string"}}}},
        {"Fire", {{{"integer"}, true, {}}}},
        {"Names", {{{}, false, {"string[]"}}}},
        {"Find", {{{"table<string, integer>"}, false, {"quillon.Widget?"}}}},
        {"Size", {{{}, false, {"integer"}}, {{"integer"}, false, {}}}},
        {"Area", {{{}, false, {"integer"}}}},
        {"weight", {{{}, false, {"number?"}}, {{"number?"}, false, {}}}},
        {"SPEED", {{{}, false, {"number"}}, {{"number"}, false, {}}}},
        {"Changed",
         {{{"fun(arg1: integer, arg2: string)"}, false, {}},
          {{"fun(arg1: integer, arg2: string)"}, false, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        const lua::ApiMember& member = Member(members, c.member);
        ASSERT_EQ(member.signatures.size(), c.signatures.size());
        for (std::size_t i = 0; i < c.signatures.size(); ++i) {
            const lua::ApiSignature got = member.signatures[i]();
            EXPECT_EQ(got.params, c.signatures[i].params);
            EXPECT_EQ(got.variadic, c.signatures[i].variadic);
            EXPECT_EQ(got.results, c.signatures[i].results);
        }
    }
    EXPECT_TRUE(Member(members, "Size").Writable());
    EXPECT_FALSE(Member(members, "Area").Writable());
    EXPECT_EQ(Member(members, "MAX").value, "8");
    EXPECT_EQ(Member(members, "TITLE").value, R"("say \"hi\"")");
    EXPECT_EQ(Member(members, "TITLE").type, "string");
    EXPECT_EQ(Member(members, "Mode").entries, (lua::ApiEntries{{"Fast", 1}, {"Slow", 2}}));
    EXPECT_EQ(api.Enums().at("quillon.Color"), (lua::ApiEntries{{"Red", 1}, {"Blue", 2}}));

    // The recorded registrations work as they do without a recorder.
    vm.DoString(R"(
        local w = quillon.Widget(3)
        w.Size = 4
        assert(w:Resize(2) == 8 and w.Area == 64 and w:Label() == "gadget g")
        local got
        w:add_Changed(function(v, text) got = text .. v end)
        w:Fire(5)
        assert(got == "fired5")
        assert(quillon.Widget.MAX == 8 and quillon.Widget.Mode.Fast == 1)
        assert(quillon.Color.Blue == 2 and quillon.Widget.Part().id == 0)
    )");
}

struct Unexported {};
enum class Level { Low, High };

TEST_F(ApiReferenceTest, TypeNamesFollowTheConversions) {
    Register(vm.State());
    const std::pair<std::string, std::string> cases[] = {
        {lua::LuaTypeName<Level>(), "integer"},
        {lua::LuaTypeName<const char*>(), "string?"},
        {lua::LuaTypeName<lua::Bytes>(), "string"},
        {lua::LuaTypeName<std::optional<const char*>>(), "string?"},
        {lua::LuaTypeName<std::vector<std::vector<std::string>>>(), "string[][]"},
        // A table holds no nil.
        {lua::LuaTypeName<std::vector<std::optional<int>>>(), "integer[]"},
        {lua::LuaTypeName<std::map<std::string, std::shared_ptr<Widget>>>(),
         "table<string, quillon.Widget>"},
        {lua::LuaTypeName<std::vector<engine::Delegate<>>>(), "(fun())[]"},
        {lua::LuaTypeName<std::optional<std::function<bool(int)>>>(),
         "(fun(arg1: integer): boolean)?"},
        {lua::LuaTypeName<lua::LuaTable>(), "table?"},
        {lua::LuaTypeName<engine::Value>(), "any"},
        {lua::LuaTypeName<const Widget&>(), "quillon.Widget"},
        {lua::LuaTypeName<Widget::Part*>(), "quillon.Widget.Part?"},
        {lua::LuaTypeName<Unexported>(), "Unexported"},
    };
    for (const auto& [got, expected] : cases) {
        EXPECT_EQ(got, expected);
    }
}

TEST_F(ApiReferenceTest, NothingIsRecordedWithoutARecorderOnTheVm) {
    lua::LuaVm other;
    lua::ApiRecorder api(other.State());
    EXPECT_EQ(lua::ApiRecorder::Of(vm.State()), nullptr);
    Register(vm.State());
    EXPECT_TRUE(api.Classes().empty());
    EXPECT_TRUE(api.Enums().empty());
}

TEST_F(ApiReferenceTest, ARecorderMayOutliveItsVm) {
    auto closing = std::make_unique<lua::LuaVm>();
    lua::ApiRecorder api(closing->State());
    Register(closing->State());
    closing.reset();
    EXPECT_EQ(api.Classes().size(), 3u);
}

TEST_F(ApiReferenceTest, LuaLsStubsDeclareTheApiAsValidLua) {
    lua::ApiRecorder api(vm.State());
    Register(vm.State());
    const std::map<std::string, std::string> files = lua::LuaLsStubs(api);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files.begin()->first, "quillon.lua");
    EXPECT_EQ(files.begin()->second, R"(---@meta
-- The Kiln script API, namespace quillon. Generated by `kiln api --luals`; do not edit.

quillon = {}

---@class quillon.Gadget
---@field label string
quillon.Gadget = {}

---@return string
function quillon.Gadget:Label() end

---@class quillon.Widget: quillon.Gadget
---@overload fun(): quillon.Widget
---@overload fun(arg1: integer): quillon.Widget
---@field SPEED number static
---@field Count integer static, read-only
---@field weight number?
---@field Area integer read-only
---@field Size integer
quillon.Widget = {}

quillon.Widget.MAX = 8

quillon.Widget.TITLE = "say \"hi\""

---@enum quillon.Widget.Mode
quillon.Widget.Mode = {
    Fast = 1,
    Slow = 2,
}

---@param arg1 table<string, integer>
---@return quillon.Widget?
function quillon.Widget.Find(arg1) end

---@return string[]
function quillon.Widget.Names() end

--- Adds a handler of the event Reset.
---@param arg1 fun()
function quillon.Widget.add_Reset(arg1) end

--- Removes a handler of the event Reset.
---@param arg1 fun()
function quillon.Widget.remove_Reset(arg1) end

---@return boolean
---@return string
function quillon.Widget:Check() end

---@param arg1 integer
---@param ... any
function quillon.Widget:Fire(arg1, ...) end

---@param arg1 integer
---@return integer
---@overload fun(arg1: integer, arg2: integer): integer
function quillon.Widget:Resize(arg1) end

---@param arg1 fun()
function quillon.Widget:add_Orphan(arg1) end

--- Adds a handler of the event Changed.
---@param arg1 fun(arg1: integer, arg2: string)
function quillon.Widget:add_Changed(arg1) end

--- Removes a handler of the event Changed.
---@param arg1 fun(arg1: integer, arg2: string)
function quillon.Widget:remove_Changed(arg1) end

---@class quillon.Widget.Part
---@overload fun(): quillon.Widget.Part
---@field id integer
quillon.Widget.Part = {}

---@enum quillon.Color
quillon.Color = {
    Red = 1,
    Blue = 2,
}
)");
    lua::LuaVm check;
    for (const auto& [name, text] : files) {
        EXPECT_EQ(luaL_loadstring(check.State(), text.c_str()), LUA_OK)
            << name << ": " << lua_tostring(check.State(), -1);
        lua_settop(check.State(), 0);
    }
}

TEST_F(ApiReferenceTest, MarkdownListsEachMemberWithItsKindAndSignature) {
    lua::ApiRecorder api(vm.State());
    Register(vm.State());
    std::ostringstream out;
    lua::WriteMarkdownReference(out, api);
    const std::string text = out.str();
    const char* rows[] = {
        "- [quillon](#namespace-quillon)\n",
        "## Namespace quillon\n",
        "### quillon.Widget\n\nBase class: [quillon.Gadget](#quillongadget)\n",
        "| `quillon.Widget(integer)` | constructor |\n",
        "| `quillon.Widget.TITLE = \"say \\\"hi\\\"\"` | constant, string |\n",
        "| `quillon.Widget.Mode`: `Fast = 1`, `Slow = 2` | enum |\n",
        "| `quillon.Widget.Count: integer` | static property, read-only |\n",
        "| `quillon.Widget.Find(table<string, integer>) -> quillon.Widget?` | static function |\n",
        "| `obj.Size: integer` | property |\n",
        "| `obj.Area: integer` | property, read-only |\n",
        "| `obj:Check() -> boolean, string` | method |\n",
        "| `obj:Fire(integer, ...)` | method |\n",
        "| `obj:Resize(integer, integer) -> integer` | method |\n",
        "| `obj:add_Changed(handler)`, `obj:remove_Changed(handler)`; handler: "
        "`fun(arg1: integer, arg2: string)` | event |\n",
        "| `quillon.Widget.add_Reset(handler)`, `quillon.Widget.remove_Reset(handler)`; handler: "
        "`fun()` | static event |\n",
        "### quillon.Color\n\nEnumeration: `Red = 1`, `Blue = 2`\n",
    };
    for (const char* row : rows) {
        EXPECT_NE(text.find(row), std::string::npos) << row << "\nin:\n" << text;
    }
    EXPECT_TRUE(text.ends_with("`Blue = 2`\n"));
}

}  // namespace
