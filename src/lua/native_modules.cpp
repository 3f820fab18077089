/*
 * Gives a VM its native modules by pairing each module name with its luaopen function.
 */
#include "lua/native_modules.h"

#include "lua/modules/ffi/ffi_module.h"
#include "lua/modules/pb/pb.h"
#include "lua/modules/rapidjson/lua_rapidjson.h"
#include "lua/vm.h"

// C linkage must match the library's symbol, which carries no C++ name mangling.
extern "C" int luaopen_lpeg(lua_State* L);

namespace lua {

void AddGameModules(LuaVm& vm) {
    vm.AddPreload("rapidjson", &luaopen_rapidjson);
    vm.AddPreload("lpeg", &luaopen_lpeg);
    vm.AddPreload("pb", &luaopen_pb);
    vm.AddPreload("ffi", &luaopen_ffi);
}

void AddEditorModules(LuaVm& vm) {
    vm.AddPreload("rapidjson", &luaopen_rapidjson);
}

}  // namespace lua
