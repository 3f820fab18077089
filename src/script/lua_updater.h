#pragma once
// LuaUpdater: forwards the frame ticks to the global Lua functions "Update" (scaled and unscaled
// frame time), "LateUpdate" (after all per-frame updates) and "FixedUpdate" (each physics step,
// with its length). A global the scripts do not define is not called. Once the VM it bound has
// closed (a restart), the updater drops the three functions at its next tick: nothing of a dead
// VM is called or kept.

#include <functional>
#include <memory>
#include <tuple>

#include "engine/behaviour.h"

namespace lua {
class LuaVm;
class VmCore;
}  // namespace lua

class LuaUpdater : public engine::Behaviour {
public:
    std::function<void(float, float)> luaUpdate;
    std::function<void()> luaLateUpdate;
    std::function<void(float)> luaFixedUpdate;

    // Binds the three globals of `env` (a missing one gives null).
    void Restart(lua::LuaVm& env);
    void OnInit(lua::LuaVm& env);
    // Unbinds them.
    void OnDispose();

protected:
    void Update() override;
    void LateUpdate() override;
    void FixedUpdate() override;
    void OnDestroy() override;

private:
    // Unbinds the functions when their VM has closed.
    void DropIfClosed();

    std::shared_ptr<lua::VmCore> m_env;  // the VM the functions were read from
};

// The function shapes the bridge turns Lua functions into for the tick forwarder.
class LuaUpdaterExporter {
public:
    using Types = std::tuple<std::function<void()>, std::function<void(float)>,
                             std::function<void(float, float)>>;
};
