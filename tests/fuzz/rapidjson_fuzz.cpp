// libFuzzer target for rapidjson.decode. Any input must decode to a value or to nil and a
// message, never raise or crash; a decoded value must encode, and encoding what that text
// decodes to must give the same text again.
//
// Build (clang only):
//   cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DKILN_FUZZ=ON
//   ninja -C build-fuzz kiln_rapidjson_fuzz
// Run (the corpus folder collects interesting inputs; -dict speeds up finding JSON tokens):
//   mkdir -p build-fuzz/corpus-rapidjson
//   build-fuzz/tests/fuzz/kiln_rapidjson_fuzz build-fuzz/corpus-rapidjson \
//       -dict=tests/fuzz/json.dict -max_total_time=600

#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "lua/modules/rapidjson/lua_rapidjson.h"

namespace {

// Decodes the input and checks the round trip inside Lua, where the module is used.
constexpr const char* Check = R"(
    local rapidjson, text = ...
    local value, message = rapidjson.decode(text)
    if value == nil then
        assert(type(message) == "string", "no message")
        return
    end
    -- decode gives false for "false", so success is told by the missing message.
    local function decodes(json)
        local back, problem = rapidjson.decode(json)
        assert(problem == nil, problem)
        return back
    end
    local sorted = {sort_keys = true}
    local once = assert(rapidjson.encode(value, sorted))
    local twice = assert(rapidjson.encode(decodes(once), sorted))
    assert(once == twice, "the round trip changed the text")
    decodes(assert(rapidjson.encode(value, {pretty = true})))
)";

lua_State* State() {
    static lua_State* L = [] {
        lua_State* state = luaL_newstate();
        luaL_openlibs(state);
        luaL_requiref(state, "rapidjson", &luaopen_rapidjson, 0);
        lua_setfield(state, LUA_REGISTRYINDEX, "fuzz.rapidjson");
        if (luaL_loadstring(state, Check) != LUA_OK) {
            std::abort();
        }
        lua_setfield(state, LUA_REGISTRYINDEX, "fuzz.check");
        return state;
    }();
    return L;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lua_State* L = State();
    lua_getfield(L, LUA_REGISTRYINDEX, "fuzz.check");
    lua_getfield(L, LUA_REGISTRYINDEX, "fuzz.rapidjson");
    lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
    if (lua_pcall(L, 2, 0, 0) != LUA_OK) {
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        std::abort();
    }
    return 0;
}
