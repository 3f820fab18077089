#pragma once
// EditorLuaVM: a second, independent Lua VM for editor-time tooling. It loads a fixed set of
// definition modules from the script source tree (Global::LUA_BASE_PATH) so that inspectors can
// read script-defined tables. LuaUtilForHost holds the editor entry points. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/single_class.h"
#include "lua/ref.h"
#include "lua/stack.h"

namespace lua {
class LuaVm;
}

class EditorLuaVM : public SingleClass<EditorLuaVM> {
public:
    // The global "GetMachineUIList": no arguments, a list of window names.
    using _GetMachineUIList = std::function<std::vector<std::string>()>;

    static inline const std::vector<std::string> m_editorNeedLoadLuaFiles = {
        "Common/CommonInit", "Define/LuaUIDef", "Engine/Runtime/Define/GameDefine",
        "ImportSource/Config/base/Link"};

    lua::LuaVm* LuaEnv() const { return m_luaEnv.get(); }

    // Creates the VM and loads the definition modules, once until Destroy.
    void Init();
    lua::LuaTable GetTableByPath(const std::string& path);
    // Runs a chunk named "chunk"; a script error is logged as "Vessa exception : {0}\n {1}".
    void SafeDoString(const std::string& scriptContent);
    // The scripts' machine window list, asked once per Init; null without a VM.
    std::optional<std::vector<std::string>> GetMachineUIList();
    // Forgets module `path` and loads it again.
    void ReloadScript(const std::string& path);
    // "<LUA_BASE_PATH><name>.lua" when that file exists.
    std::optional<lua::Bytes> CustomLoader(std::string& filePath);
    void Destroy();

private:
    friend class SingleClass<EditorLuaVM>;
    EditorLuaVM() = default;

    void LoadScript(const std::string& scriptName);

    std::unique_ptr<lua::LuaVm> m_luaEnv;
    bool m_isInit = false;
    std::optional<std::vector<std::string>> m_machineList;
};

class LuaUtilForHost {
public:
    static inline bool InitedEditor = false;

    // Rebuilds the editor VM the first time, or always when `force`.
    static void InitEditor(bool force);
    static void ReloadLua();
    // The table of the editor module `chunkName` (see EditorLuaVM::GetTableByPath), or empty.
    static lua::LuaTable RunLuaFile(const std::string& chunkName);
};
