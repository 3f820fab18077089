// Every delivery shape MessengerExporter lists is built from a Lua function by the bridge, and
// calling it calls the Lua function with the event type and the argument.
#include "core/messenger_exporter.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "lua/function.h"
#include "lua/vm.h"

namespace {

// The value 2 in each argument type.
template <class A>
A Two() {
    if constexpr (std::is_same_v<A, std::string>) {
        return "2";
    } else {
        return A(2);
    }
}

template <class... A>
void CallFromLua(lua::LuaVm& vm, const Messenger::BroadcastMethod<A...>*) {
    const auto method = vm.GetGlobal<Messenger::BroadcastMethod<A...>>("Record");
    ASSERT_TRUE(method);
    method("E", Two<A>()...);
    // Back to Lua: the host shape is callable as a Lua function.
    vm.SetGlobal("method", method);
    vm.DoString("method('F', 3)");
}

template <class... M>
void CallEveryShape(lua::LuaVm& vm, const std::tuple<M...>*) {
    (CallFromLua(vm, static_cast<const M*>(nullptr)), ...);
}

TEST(MessengerExporterTest, EveryListedShapeIsBuiltFromALuaFunction) {
    lua::LuaVm vm;
    vm.DoString(R"(
        Seen = ''
        function Record(eventType, value) Seen = Seen .. eventType .. '=' .. value .. ';' end
    )");
    CallEveryShape(vm, static_cast<const MessengerExporter::Types*>(nullptr));
    EXPECT_EQ(vm.GetGlobal<std::string>("Seen"), "E=2;F=3;E=2;F=3;E=2.0;F=3.0;");
    EXPECT_EQ(MessengerExporter::TypeNames(),
              (std::vector<std::string>{"BroadcastMethod<int>", "BroadcastMethod<string>",
                                        "BroadcastMethod<float>"}));
}

TEST(MessengerExporterTest, AnEmptyMethodIsNilAndRaisesWhenCalled) {
    lua::LuaVm vm;
    vm.SetGlobal("empty", Messenger::BroadcastMethod<int>());
    EXPECT_TRUE(vm.DoString<bool>("return empty == nil"));
    EXPECT_FALSE(vm.GetGlobal<Messenger::BroadcastMethod<int>>("empty"));
    EXPECT_THROW(Messenger::BroadcastMethod<int>()("E", 1), std::bad_function_call);
}

}  // namespace
