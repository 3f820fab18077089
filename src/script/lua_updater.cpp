#include "script/lua_updater.h"

#include "engine/time.h"
#include "lua/vm.h"

void LuaUpdater::Restart(lua::LuaVm& env) {
    luaUpdate = env.GetGlobal<std::function<void(float, float)>>("Update");
    luaLateUpdate = env.GetGlobal<std::function<void()>>("LateUpdate");
    luaFixedUpdate = env.GetGlobal<std::function<void(float)>>("FixedUpdate");
}

void LuaUpdater::OnInit(lua::LuaVm& env) {
    Restart(env);
}

void LuaUpdater::OnDispose() {
    luaUpdate = nullptr;
    luaLateUpdate = nullptr;
    luaFixedUpdate = nullptr;
}

void LuaUpdater::Update() {
    if (luaUpdate) {
        luaUpdate(static_cast<float>(engine::Time::DeltaTime()),
                  static_cast<float>(engine::Time::UnscaledDeltaTime()));
    }
}

void LuaUpdater::LateUpdate() {
    if (luaLateUpdate) {
        luaLateUpdate();
    }
}

void LuaUpdater::FixedUpdate() {
    if (luaFixedUpdate) {
        luaFixedUpdate(static_cast<float>(engine::Time::FixedDeltaTime()));
    }
}

void LuaUpdater::OnDestroy() {
    OnDispose();
}
