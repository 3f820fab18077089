/*
 * Keeps three Lua globals as callable members and forwards the engine's ticks to them. Restart
 * fills them together with a shared reference to the VM's core, and every tick first runs
 * DropIfClosed, so the null test after it covers both a missing global and a closed VM.
 */
#include "script/lua_updater.h"

#include "engine/time.h"
#include "lua/vm.h"
#include "lua/vm_core.h"

void LuaUpdater::Restart(lua::LuaVm& env) {
    luaUpdate = env.GetGlobal<std::function<void(float, float)>>("Update");
    luaLateUpdate = env.GetGlobal<std::function<void()>>("LateUpdate");
    luaFixedUpdate = env.GetGlobal<std::function<void(float)>>("FixedUpdate");
    // Shared ownership keeps the core object alive, so DropIfClosed can still ask it about closing
    // later.
    m_env = lua::VmCore::SharedOf(env.State());
}

void LuaUpdater::OnInit(lua::LuaVm& env) {
    Restart(env);
}

void LuaUpdater::OnDispose() {
    luaUpdate = nullptr;
    luaLateUpdate = nullptr;
    luaFixedUpdate = nullptr;
    m_env = nullptr;
}

void LuaUpdater::DropIfClosed() {
    if (m_env && m_env->IsClosed()) {
        OnDispose();
    }
}

void LuaUpdater::Update() {
    DropIfClosed();
    if (luaUpdate) {
        luaUpdate(static_cast<float>(engine::Time::DeltaTime()),
                  static_cast<float>(engine::Time::UnscaledDeltaTime()));
    }
}

void LuaUpdater::LateUpdate() {
    DropIfClosed();
    if (luaLateUpdate) {
        luaLateUpdate();
    }
}

void LuaUpdater::FixedUpdate() {
    DropIfClosed();
    if (luaFixedUpdate) {
        luaFixedUpdate(static_cast<float>(engine::Time::FixedDeltaTime()));
    }
}

void LuaUpdater::OnDestroy() {
    OnDispose();
}
