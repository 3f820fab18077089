#pragma once
// The native Lua module "pb": protocol buffers for scripts. Schemas are binary descriptor sets
// (as `protoc -o` writes them); messages convert between Lua tables and the wire format.

struct lua_State;

int luaopen_pb(lua_State* L);
