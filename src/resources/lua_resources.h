#pragma once
// The script face of the download queue: registers its classes in a Lua VM.

struct lua_State;

void ExportResources(lua_State* L);
