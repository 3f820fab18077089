#pragma once
// The script face of the UI canvas: RenderMode, Canvas, CanvasScaler, GraphicRaycaster,
// EventSystem, Graphic, and the draw order (DrawOrder.Get() lists DrawItem records). Registered
// after the render layer's face.

struct lua_State;

namespace lua {

void ExportUi(lua_State* L);
// The selectable controls and their events (lua_engine_ui_controls.cpp); part of ExportUi.
void ExportControls(lua_State* L);
// Image, Text, Scrollbar, CanvasGroup, UIAnimationPlayer, Ease, Tween and Tweens
// (lua_engine_ui_graphics.cpp); part of ExportUi.
void ExportUiGraphics(lua_State* L);

}  // namespace lua
