#include "script/lua_manager.h"

#include <filesystem>
#include <span>

#include "core/global.h"
#include "core/messenger.h"
#include "engine/application.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "lua/exporters.h"
#include "lua/lua_error.h"
#include "lua/native_modules.h"
#include "lua/vm.h"
#include "resources/res_manager.h"
#include "script/guarded_chunks.h"

namespace {

// Delivers a bus event to the scripts' global "Broadcast" (which they must define).
void BroadcastToScripts(lua::LuaVm& vm, std::string_view eventType,
                        std::span<const engine::Value> args) {
    lua_State* L = vm.State();
    const int base = lua_gettop(L);
    lua_pushcfunction(L, &lua::KeepTraceback);
    lua_getglobal(L, "Broadcast");
    lua::Push(L, eventType);
    for (const engine::Value& arg : args) {
        lua::Push(L, arg);
    }
    if (lua_pcall(L, static_cast<int>(args.size()) + 1, 0, base + 1) != LUA_OK) {
        lua::RaiseLuaError(L, base);
    }
    lua_settop(L, base);
}

}  // namespace

void LuaManager::Initialize() {
    if (!m_isInit) {
        m_isInit = true;
        InitLuaEnv();
    }
}

void LuaManager::InitLuaEnv() {
    m_luaEnv = std::make_unique<lua::LuaVm>();
    lua::LuaVm* vm = m_luaEnv.get();
    m_luaEnv->AddLoader([this, vm](const std::string& module) -> std::optional<std::string> {
        if (vm != m_luaEnv.get()) {
            return std::nullopt;  // a reset VM finishing its last call reads no package
        }
        std::string path = module;
        auto bytes = CustomLoader(path);
        if (!bytes) {
            return std::nullopt;
        }
        return std::string(bytes->begin(), bytes->end());
    });
    lua::AddGameModules(*m_luaEnv);
    lua::RunExporters(m_luaEnv->State());
    m_luaUpdater = GetSceneObject()->AddComponent<LuaUpdater>();

    Messenger::SetScriptBroadcast(
        [vm](std::string_view eventType, std::span<const engine::Value> args) {
            BroadcastToScripts(*vm, eventType, args);
        });
}

void LuaManager::StartMain() {
    if (!m_luaEnv) {
        throw engine::InvalidOperationError("StartMain: the Lua environment is not initialised");
    }
    m_luaEnv->DoString("require 'Main'", "chunk");
    if (LuaUpdater* updater = m_luaUpdater.Get()) {
        updater->Restart(*m_luaEnv);
    }
    Global::IS_INITLUA = true;
}

void LuaManager::Require(const std::string& path) {
    RequireGuarded(m_luaEnv.get(), path);
}

void LuaManager::DoString(const std::string& scriptContent) {
    RunGuardedChunk(m_luaEnv.get(), scriptContent);
}

lua::LuaTable LuaManager::GetTableByPath(const std::string& path) {
    return TableOfModule(m_luaEnv.get(), path);
}

void LuaManager::Reset() {
    Dispose();
    m_isInit = false;
    Global::IS_INITLUA = false;
}

std::optional<lua::Bytes> LuaManager::CustomLoader(std::string& filePath) {
    if (Global::IS_EDITOR) {
        const std::string path =
            fmt::format("{0}.lua", engine::Application::PersistentDataPath() + "/" + filePath);
        std::error_code ignored;
        if (!path.empty() && std::filesystem::is_regular_file(path, ignored)) {
            return ReadFileBytes(path);
        }
    }
    if (!m_luaBundle) {
        m_luaBundle = ResManager::Loader().OpenPackageFile(ScriptPackage);
        if (!m_luaBundle) {
            return std::nullopt;
        }
    }
    auto text = m_luaBundle->LoadAsset(filePath);
    if (!text) {
        return std::nullopt;
    }
    return lua::Bytes(text->begin(), text->end());
}

void LuaManager::Dispose() {
    if (LuaUpdater* updater = m_luaUpdater.Get()) {
        // While a call runs in the VM it may be one of the ticks, which must not be freed under
        // itself: the updater then drops them at its next tick or when it is destroyed at the
        // end of the frame, and until then they call nothing (the VM is closed for the host).
        if (!m_luaEnv || !IsRunning(*m_luaEnv)) {
            updater->OnDispose();
        }
        engine::Engine::Destroy(updater);
    }
    m_luaUpdater = nullptr;
    if (m_luaBundle) {
        m_luaBundle->Unload();
        m_luaBundle = nullptr;
    }
    if (m_luaEnv) {
        Messenger::SetScriptBroadcast(nullptr);
        m_retiredEnvs.Retire(std::move(m_luaEnv));
    }
}

void LuaManager::Update() {
    m_retiredEnvs.CloseIdle();
    if (m_luaEnv) {
        m_luaEnv->Tick();
    }
}

void LuaManager::SendToScripts(const std::string& chunk) {
    if (Global::IS_INITLUA && m_luaEnv) {
        m_luaEnv->DoString(chunk, "chunk");
    }
}

void LuaManager::OnApplicationQuit() {
    SendToScripts("OnApplicationQuit()");
}

void LuaManager::OnApplicationFocus(bool hasFocus) {
    SendToScripts(fmt::format("OnApplicationFocus({0})", hasFocus ? "true" : "false"));
}

void LuaManager::OnApplicationPause(bool paused) {
    SendToScripts(fmt::format("OnApplicationPause({0})", paused ? "true" : "false"));
}

void LuaManager::OnDestroy() {
    Dispose();
    SingleMono<LuaManager>::OnDestroy();
}
