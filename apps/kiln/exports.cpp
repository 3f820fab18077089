#include "exports.h"

#include "core/lua_core.h"
#include "hotupdate/lua_hotupdate.h"
#include "net/lua_net.h"
#include "resources/lua_resources.h"
#include "script/lua/exporters.h"
#include "script/lua/lua_engine.h"
#include "script/lua_script.h"

namespace kiln::app {

void InstallExports() {
    lua::AddExporter(&lua::ExportEngine);
    lua::AddExporter(&ExportCore);
    lua::AddExporter(&ExportHotupdate);
    lua::AddExporter(&ExportResources);
    lua::AddExporter(&ExportNet);
    lua::AddExporter(&ExportScript);
}

}  // namespace kiln::app
