#pragma once
// The script face of the content layer (records, environment, version configuration handler,
// file utilities): registers its exported classes in a Lua VM.

struct lua_State;

void ExportContent(lua_State* L);
