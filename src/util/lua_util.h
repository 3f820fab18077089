#pragma once
// The script face of the utilities.

struct lua_State;

void ExportUtil(lua_State* L);
// ExtensionMethods, TimeUtils and MathUtils (lua_util_helpers.cpp); part of ExportUtil.
void ExportUtilHelpers(lua_State* L);
