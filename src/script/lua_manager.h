#pragma once
// LuaManager: owns the game's Lua VM. It creates the VM with the runtime's classes, the script
// loader and the native modules, starts the entry module "Main", forwards the application's quit,
// focus and pause to the scripts, gives the bridge its per-frame maintenance, and tears it all
// down on restart.
//
// The script loader finds a module as a loose file "<store>/<name>.lua" in run-test mode
// (Global::IS_EDITOR), otherwise, or when that file is missing, in the script package
// "mainshell/luacode.kiln3d", opened through the asset loader (from the persistent store, else
// from the packaged content). The package is opened on the first miss and kept until Dispose. Main thread only.
//
// Reset and Dispose may be called by the scripts themselves (or by host code they called): the
// manager lets go of the VM at once, but a VM in which a call is still running is freed only
// once that call has returned (see RetiredVms), at the latest in the next per-frame update
// after it.

#include <memory>
#include <optional>
#include <string>

#include "core/single_mono.h"
#include "engine/asset_package.h"
#include "engine/object.h"
#include "lua/ref.h"
#include "lua/stack.h"
#include "script/lua_updater.h"
#include "script/retired_vms.h"

namespace lua {
class LuaVm;
}

class LuaManager : public SingleMono<LuaManager> {
public:
    static constexpr const char* ScriptPackage = "mainshell/luacode.kiln3d";

    // Creates the VM unless it exists.
    void Initialize();
    // The game VM, or null.
    lua::LuaVm* luaEnv() const { return m_luaEnv.get(); }
    bool IsInitialized() const { return m_isInit; }

    // Requires "Main" (a script error reaches the caller), binds the ticks and marks the scripts
    // running (Global::IS_INITLUA).
    void StartMain();
    // DoString of `require` of the module `path`.
    void Require(const std::string& path);
    // Runs a chunk named "chunk"; a script error is logged as "Vessa exception : {0}\n {1}".
    void DoString(const std::string& scriptContent);
    // The table that the function returned by module `path` returns, or an empty reference.
    // A script error reaches the caller.
    lua::LuaTable GetTableByPath(const std::string& path);
    // Dispose, then no VM and the scripts marked not running.
    void Reset();
    // The source of module `filePath`, or nothing.
    std::optional<lua::Bytes> CustomLoader(std::string& filePath);
    // Tears down the tick forwarder, the script package and the VM, in that order.
    void Dispose();
    // VMs let go of by Reset or Dispose while a call ran in them, not yet freed.
    std::size_t RetiredVmCount() const { return m_retiredEnvs.Count(); }

protected:
    void Update() override;
    void OnApplicationQuit() override;
    void OnApplicationFocus(bool hasFocus) override;
    void OnApplicationPause(bool paused) override;
    void OnDestroy() override;

private:
    void InitLuaEnv();
    // Runs an application-event chunk while the scripts run.
    void SendToScripts(const std::string& chunk);

    bool m_isInit = false;
    std::unique_ptr<lua::LuaVm> m_luaEnv;
    engine::ObjectRef<LuaUpdater> m_luaUpdater;
    std::shared_ptr<engine::AssetPackage> m_luaBundle;
    RetiredVms m_retiredEnvs;
};
