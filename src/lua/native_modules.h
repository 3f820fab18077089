#pragma once
// The native Lua modules, registered as preloads: the game VM's are "rapidjson", "lpeg", "pb"
// and "ffi" in that order, the editor VM's "rapidjson". rapidjson, pb and ffi are ours
// (modules/), lpeg is Debian's.

struct lua_State;

namespace lua {

class LuaVm;

void AddGameModules(LuaVm& vm);
// The editor VM has "rapidjson" only.
void AddEditorModules(LuaVm& vm);

}  // namespace lua
