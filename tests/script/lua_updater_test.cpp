// The tick forwarder: it calls the scripts' globals each frame and, once their VM has closed,
// drops them, keeping nothing of the dead VM.
#include "script/lua_updater.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/engine.h"
#include "engine/scene_object.h"
#include "lua/vm.h"
#include "lua/vm_core.h"

namespace {

TEST(LuaUpdaterTest, TicksReachTheGlobalsUntilTheirVmCloses) {
    engine::Engine::Reset();
    auto vm = std::make_unique<lua::LuaVm>();
    vm->DoString(R"(
        Ticks = ''
        function Update(deltaTime, unscaledDeltaTime) Ticks = Ticks .. 'U' end
        function LateUpdate() Ticks = Ticks .. 'L' end
    )");
    auto* updater = engine::SceneObject::Create("Ticks")->AddComponent<LuaUpdater>();
    updater->Restart(*vm);
    EXPECT_FALSE(updater->luaFixedUpdate) << "no global FixedUpdate";
    engine::Engine::Frame();
    EXPECT_EQ(vm->GetGlobal<std::string>("Ticks"), "UL");

    const std::weak_ptr<lua::VmCore> core = lua::VmCore::SharedOf(vm->State());
    vm.reset();
    engine::Engine::Frame();
    EXPECT_FALSE(updater->luaUpdate);
    EXPECT_FALSE(updater->luaLateUpdate);
    EXPECT_TRUE(core.expired()) << "the updater still holds references into the closed VM";
    engine::Engine::Reset();
}

}  // namespace
