#pragma once
// The script face of the hot-update layer (version-service race, update manager, per-game
// updater, game-package registry, message-box data): registers their classes in a Lua VM.

struct lua_State;

void ExportHotupdate(lua_State* L);
