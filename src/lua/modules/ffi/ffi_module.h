#pragma once
// The native Lua module "ffi": C declarations, C data and calls into C libraries on libffi,
// following the well-known FFI library API for Lua.

struct lua_State;

extern "C" int luaopen_ffi(lua_State* L);
