#pragma once
// The "rapidjson" Lua module: encode, decode, load, dump, null, object, array.

struct lua_State;

extern "C" int luaopen_rapidjson(lua_State* L);
