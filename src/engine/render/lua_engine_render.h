#pragma once
// The script face of the render layer: Bounds and Ray (value classes), SortingLayer,
// MaterialPropertyBlock, Renderer and its kinds, SortingGroup and Camera.
// Registered after the engine's face (the components' bases).

struct lua_State;

namespace lua {

void ExportRender(lua_State* L);

}  // namespace lua
