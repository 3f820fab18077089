#pragma once
// The script face of the resources: the download queue, ResManager and the Lumora asset
// records.

struct lua_State;

void ExportResources(lua_State* L);
