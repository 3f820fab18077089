#pragma once
// The script face of the hot-update layer: registers its exported classes in a Lua VM.

struct lua_State;

void ExportHotupdate(lua_State* L);
