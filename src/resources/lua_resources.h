#pragma once
// The script face of the resources: the download queue, ResManager, the Lumora asset records
// and the object pools (Optimize.ObjectPools, Optimize.ObjectOperation).

struct lua_State;

void ExportResources(lua_State* L);
