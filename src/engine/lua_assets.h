#pragma once
// The script face of the asset kinds: Asset, TextAsset, TemplateAsset, Sprite, Material, Shader
// and AudioClip, engine objects that read as null once unloaded. Registered after ExportEngine
// (their base class is Object).

struct lua_State;

namespace lua {

void ExportAssets(lua_State* L);

}  // namespace lua
