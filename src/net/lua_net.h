#pragma once
// The script face of the network layer: registers its exported classes in a Lua VM.

struct lua_State;

void ExportNet(lua_State* L);
