#pragma once
// The script face of the engine layer: objects, scene objects, components, behaviours, time and
// the engine's own calls (destroy, scenes).

struct lua_State;

namespace lua {

void ExportEngine(lua_State* L);
// The math values (lua_engine_math.cpp); part of ExportEngine.
void ExportMath(lua_State* L);
// The asset kinds (lua_engine_assets.cpp): Asset, TextAsset, TemplateAsset, Sprite, Material,
// Shader and AudioClip, engine objects that read as null once unloaded. Registered after
// ExportEngine (their base class is Object).
void ExportAssets(lua_State* L);
// Transform and RectTransform (lua_engine_transform.cpp); part of ExportEngine, after Component.
void ExportTransforms(lua_State* L);
// Screen, ScreenOrientation, SleepTimeout and Application.targetFrameRate
// (lua_engine_screen.cpp); part of ExportEngine, after the math values.
void ExportScreen(lua_State* L);

}  // namespace lua
