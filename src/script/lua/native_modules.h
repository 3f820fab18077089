#pragma once
// The native Lua modules, registered as preloads: the game VM's are "rapidjson", "lpeg", "pb"
// and "ffi" in that order, the editor VM's "rapidjson". Of these, rapidjson (ours, on RapidJSON)
// and lpeg (Debian's) are built so far; requiring one that is not fails with Lua's usual "module
// not found" error.

struct lua_State;

namespace lua {

class LuaVm;

void AddGameModules(LuaVm& vm);
// The editor VM has "rapidjson" only.
void AddEditorModules(LuaVm& vm);

}  // namespace lua
