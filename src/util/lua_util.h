#pragma once
// The script face of the utilities: Arr, Str, Guard, CommonExtendtion (lua_util.cpp), and
// ExtensionMethods, TimeUtils and MathUtils (lua_util_helpers.cpp), KilnExtendtions
// (lua_util_scene.cpp).

struct lua_State;

void ExportUtil(lua_State* L);
// ExtensionMethods, TimeUtils and MathUtils (lua_util_helpers.cpp); part of ExportUtil.
void ExportUtilHelpers(lua_State* L);
// KilnExtendtions (lua_util_scene.cpp); part of ExportUtil.
void ExportKilnExtendtions(lua_State* L);
