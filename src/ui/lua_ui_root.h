#pragma once
// The UI root and screen adaptation for scripts: UIDef (with UIDef.LayerDepth), UIRoot,
// CameraScale, CanvasAdapter and SafeArea (with SafeArea.SimDevice).

struct lua_State;

void ExportUiRoot(lua_State* L);
