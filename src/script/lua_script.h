#pragma once
// The script face of the script host: registers its exported classes in a Lua VM.

struct lua_State;

void ExportScript(lua_State* L);
