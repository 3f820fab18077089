#include "exports.h"

#include "content/lua_content.h"
#include "core/lua_core.h"
#include "engine/lua_engine.h"
#include "engine/render/lua_engine_render.h"
#include "engine/render/render_types.h"
#include "engine/ui/lua_engine_ui.h"
#include "engine/ui/ui_types.h"
#include "hotupdate/lua_hotupdate.h"
#include "lua/exporters.h"
#include "net/lua_net.h"
#include "resources/lua_resources.h"
#include "script/lua_script.h"
#include "ui/lua_ui.h"
#include "ui/lua_ui_root.h"
#include "ui/render_order_types.h"
#include "ui/ui_root_types.h"
#include "util/lua_util.h"

namespace kiln::app {

void RegisterComponentTypes() {
    engine::RegisterRenderTypes();
    engine::RegisterUiTypes();
    RegisterRenderOrderTypes();
    RegisterUiRootTypes();
}

void InstallExports() {
    RegisterComponentTypes();
    lua::AddExporter(&lua::ExportEngine);
    lua::AddExporter(&lua::ExportAssets);
    lua::AddExporter(&lua::ExportRender);
    lua::AddExporter(&lua::ExportUi);
    lua::AddExporter(&ExportRenderOrder);
    lua::AddExporter(&ExportCore);
    lua::AddExporter(&ExportContent);
    lua::AddExporter(&ExportUtil);
    lua::AddExporter(&ExportResources);
    lua::AddExporter(&ExportUiRoot);
    lua::AddExporter(&ExportHotupdate);
    lua::AddExporter(&ExportNet);
    lua::AddExporter(&ExportScript);
}

}  // namespace kiln::app
