#include "util/lua_util.h"

void ExportUtil(lua_State* L) {
    ExportUtilHelpers(L);
}
