#pragma once
// The script face of the download queue and of the updaters: registers their classes in a Lua VM.

struct lua_State;

void ExportResources(lua_State* L);
