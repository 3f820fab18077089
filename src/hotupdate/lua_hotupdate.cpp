#include "hotupdate/lua_hotupdate.h"

#include "hotupdate/util.h"
#include "script/lua/class.h"

void ExportHotupdate(lua_State* L) {
    lua::Class<Util>(L, "Util").StaticFunction(
        "Broadcast",
        [](const std::string& evt, const lua::Rest& args) { Util::Broadcast(evt, args.values); });
}
