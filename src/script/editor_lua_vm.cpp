#include "script/editor_lua_vm.h"

#include "core/global.h"
#include "engine/log.h"
#include "lua/native_modules.h"
#include "lua/vm.h"
#include "script/guarded_chunks.h"

void EditorLuaVM::Init() {
    if (m_isInit) {
        return;
    }
    m_isInit = true;
    m_luaEnv = std::make_unique<lua::LuaVm>();
    m_luaEnv->AddLoader([this](const std::string& module) -> std::optional<std::string> {
        std::string path = module;
        auto bytes = CustomLoader(path);
        return bytes ? std::optional<std::string>(std::string(bytes->begin(), bytes->end()))
                     : std::nullopt;
    });
    lua::AddEditorModules(*m_luaEnv);
    m_machineList.reset();
    for (const std::string& name : m_editorNeedLoadLuaFiles) {
        LoadScript(name);
    }
}

void EditorLuaVM::LoadScript(const std::string& scriptName) {
    RequireGuarded(m_luaEnv.get(), scriptName);
}

lua::LuaTable EditorLuaVM::GetTableByPath(const std::string& path) {
    return TableOfModule(m_luaEnv.get(), path);
}

void EditorLuaVM::SafeDoString(const std::string& scriptContent) {
    RunGuardedChunk(m_luaEnv.get(), scriptContent);
}

std::optional<std::vector<std::string>> EditorLuaVM::GetMachineUIList() {
    if (m_machineList || !m_luaEnv) {
        return m_machineList;
    }
    auto list = m_luaEnv->GetGlobal<_GetMachineUIList>("GetMachineUIList");
    if (!list) {
        throw engine::InvalidOperationError("the editor scripts define no GetMachineUIList");
    }
    m_machineList = list();
    return m_machineList;
}

void EditorLuaVM::ReloadScript(const std::string& path) {
    if (!m_luaEnv) {
        return;
    }
    m_luaEnv->DoString("package.loaded[...] = nil", "chunk", path);
    LoadScript(path);
}

std::optional<lua::Bytes> EditorLuaVM::CustomLoader(std::string& filePath) {
    return ReadFileBytes(fmt::format("{0}{1}.lua", Global::LUA_BASE_PATH(), filePath));
}

void EditorLuaVM::Destroy() {
    m_luaEnv.reset();
    m_isInit = false;
}

void LuaUtilForHost::InitEditor(bool force) {
    if (!InitedEditor || force) {
        InitedEditor = true;
        EditorLuaVM::Instance()->Destroy();
        EditorLuaVM::Instance()->Init();
    }
}

void LuaUtilForHost::ReloadLua() {
    EditorLuaVM::Instance()->Destroy();
    EditorLuaVM::Instance()->Init();
}

lua::LuaTable LuaUtilForHost::RunLuaFile(const std::string& chunkName) {
    InitEditor(false);
    return EditorLuaVM::Instance()->GetTableByPath(chunkName);
}
