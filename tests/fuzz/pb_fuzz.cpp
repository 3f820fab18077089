// libFuzzer target for the "pb" module: arbitrary bytes decoded as each message type of the pb
// test schemas (tests/lua/proto), under each family of decoding options. Decoding must succeed
// or raise a "pb.decode:" error; whatever it decodes must encode again, and under the default
// options decode back to the same table. One input in sixteen is handed to pb.load instead.
//
// Build (clang only; the rest of the tree may stay unbuilt):
//   cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DKILN_FUZZ=ON
//   ninja -C build-fuzz pb_fuzz
// Run (the corpus folder collects interesting inputs; seed it with encoded messages if wanted):
//   mkdir -p build-fuzz/pb-corpus
//   build-fuzz/tests/fuzz/pb_fuzz build-fuzz/pb-corpus -max_total_time=600 -rss_limit_mb=2048

#include <lua.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "lua/modules/pb/pb.h"

namespace {

// The input's first byte picks the type (low four bits, modulo the number of types) and the
// options (next two bits); 0xF0 and above loads the rest as a descriptor set.
constexpr const char* kHarness = R"lua(
local pb, descriptors = require("pb"), ...
assert(pb.load(descriptors))
local types = {}
for name, _, kind in pb.types() do
    if kind ~= "enum" then types[#types + 1] = name end
end
table.sort(types)

local modes = {
    { "enum_as_name", "int64_as_number", "auto_default_values", "no_decode_default_array" },
    { "enum_as_value", "int64_as_string", "no_default_values", "decode_default_array" },
    { "enum_as_name", "int64_as_hexstring", "use_default_metatable", "no_decode_default_array" },
    { "enum_as_value", "int64_as_number", "use_default_values", "no_decode_default_array" },
}

local function same(a, b)
    if type(a) ~= "table" or type(b) ~= "table" then
        return a == b or (a ~= a and b ~= b) -- NaN equals NaN here
    end
    for k, v in pairs(a) do
        if not same(v, b[k]) then return false end
    end
    for k in pairs(b) do
        if a[k] == nil then return false end
    end
    return true
end

return function(selector, bytes)
    if selector >= 0xF0 then
        pb.clear()
        pcall(pb.load, bytes)
        pb.clear()
        assert(pb.load(descriptors))
        return
    end
    local name = types[selector % 16 % #types + 1]
    local mode = (selector // 16) % 4 + 1
    for _, option in ipairs(modes[mode]) do pb.option(option) end
    local ok, decoded = pcall(pb.decode, name, bytes)
    if not ok then
        assert(tostring(decoded):find("pb.decode: ", 1, true), decoded)
        return
    end
    local encoded = pb.encode(name, decoded)
    if mode == 1 then
        local again = pb.decode(name, encoded)
        assert(same(decoded, again), "round trip changed the message")
        assert(pb.encode(name, again) == encoded, "re-encoding is not stable")
    end
end
)lua";

lua_State* g_L = nullptr;

void Fail(const char* what) {
    std::fprintf(stderr, "pb_fuzz: %s: %s\n", what, lua_tostring(g_L, -1));
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::ifstream file(KILN_PB_FUZZ_DESCRIPTORS, std::ios::binary);
    const std::string descriptors{std::istreambuf_iterator<char>(file), {}};
    if (descriptors.empty()) {
        std::fprintf(stderr, "pb_fuzz: cannot read %s\n", KILN_PB_FUZZ_DESCRIPTORS);
        std::abort();
    }
    g_L = luaL_newstate();
    luaL_openlibs(g_L);
    luaL_requiref(g_L, "pb", luaopen_pb, 0);
    lua_pop(g_L, 1);
    if (luaL_loadstring(g_L, kHarness) != LUA_OK) {
        Fail("harness");
    }
    lua_pushlstring(g_L, descriptors.data(), descriptors.size());
    if (lua_pcall(g_L, 1, 1, 0) != LUA_OK) {
        Fail("harness");
    }
    lua_setglobal(g_L, "fuzz_one");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    lua_getglobal(g_L, "fuzz_one");
    lua_pushinteger(g_L, data[0]);
    lua_pushlstring(g_L, reinterpret_cast<const char*>(data + 1), size - 1);
    if (lua_pcall(g_L, 2, 0, 0) != LUA_OK) {
        Fail("check failed");
    }
    lua_gc(g_L, LUA_GCSTEP, 0);
    return 0;
}
