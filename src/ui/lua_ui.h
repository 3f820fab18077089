#pragma once
// The script face of the render order and clipping: UIEffectDepth (with UIEffectDepth.Mode),
// RenderSortType, RenderSortComponent, RendererClip, RenderClipUnit, RenderClipRect and
// RenderClipTag. Registered after the UI canvas's face.

struct lua_State;

void ExportRenderOrder(lua_State* L);
