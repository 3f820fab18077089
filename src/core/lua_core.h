#pragma once
// The script face of the application core: registers its exported classes in a Lua VM.

struct lua_State;

void ExportCore(lua_State* L);
