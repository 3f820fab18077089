#include "script/lua_script.h"

#include "lua/class.h"
#include "lua/vm.h"
#include "script/editor_lua_vm.h"
#include "script/lua_manager.h"

void ExportScript(lua_State* L) {
    // A VM handle: scripts may run chunks in it.
    lua::Class<lua::LuaVm>(L, "LuaEnv")
        .Method("DoString",
                [](lua::LuaVm& vm, const std::string& chunk) { vm.DoString(chunk, "chunk"); });

    lua::Class<LuaManager>(L, "LuaManager")
        .Base<engine::Behaviour>()
        .StaticProperty("Instance", [] { return LuaManager::Instance(); })
        .Property("luaEnv", &LuaManager::luaEnv)
        .Method("Initialize", &LuaManager::Initialize)
        .Method("StartMain", &LuaManager::StartMain)
        .Method("Require", &LuaManager::Require)
        .Method("DoString", &LuaManager::DoString)
        .Method("GetTableByPath", &LuaManager::GetTableByPath)
        .Method("Reset", &LuaManager::Reset)
        .Method("CustomLoader",
                [](LuaManager& self, std::string filePath) {
                    return std::tuple(self.CustomLoader(filePath), filePath);
                })
        .Method("Dispose", &LuaManager::Dispose);

    lua::Class<LuaUpdater>(L, "LuaUpdater")
        .Base<engine::Behaviour>()
        .Field("luaUpdate", &LuaUpdater::luaUpdate)
        .Field("luaLateUpdate", &LuaUpdater::luaLateUpdate)
        .Field("luaFixedUpdate", &LuaUpdater::luaFixedUpdate)
        .Method("Restart", &LuaUpdater::Restart)
        .Method("OnInit", &LuaUpdater::OnInit)
        .Method("OnDispose", &LuaUpdater::OnDispose);
    lua::Class<LuaUpdaterExporter>(L, "LuaUpdaterExporter");

    lua::Class<EditorLuaVM>(L, "EditorLuaVM")
        .StaticProperty("Instance", [] { return EditorLuaVM::Instance(); })
        .Property("LuaEnv", &EditorLuaVM::LuaEnv)
        .Method("Init", &EditorLuaVM::Init)
        .Method("GetTableByPath", &EditorLuaVM::GetTableByPath)
        .Method("SafeDoString", &EditorLuaVM::SafeDoString)
        .Method("GetMachineUIList", &EditorLuaVM::GetMachineUIList)
        .Method("ReloadScript", &EditorLuaVM::ReloadScript)
        .Method("CustomLoader",
                [](EditorLuaVM& self, std::string filePath) {
                    return std::tuple(self.CustomLoader(filePath), filePath);
                })
        .Method("Destroy", &EditorLuaVM::Destroy);

    lua::Class<LuaUtilForHost>(L, "LuaUtilForHost")
        .StaticField("InitedEditor", &LuaUtilForHost::InitedEditor)
        .StaticFunction("InitEditor", &LuaUtilForHost::InitEditor)
        .StaticFunction("ReloadLua", &LuaUtilForHost::ReloadLua)
        .StaticFunction("RunLuaFile", &LuaUtilForHost::RunLuaFile);
}
