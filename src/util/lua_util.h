#pragma once
// The script face of the utilities: registers Arr, Str, Guard and CommonExtendtion in a Lua VM.

struct lua_State;

void ExportUtil(lua_State* L);
