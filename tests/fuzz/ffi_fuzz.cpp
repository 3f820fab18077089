// libFuzzer target for ffi.cdef and ffi.new. Each input is declared with ffi.cdef in a fresh VM
// (declarations accumulate in a VM, so a shared one would make runs depend on each other); a
// malformed declaration must raise an error, never crash. Then every name in the input is tried
// as a type ("x", "struct x", "union x", "enum x", and each as an array "[?]"), and each type the
// VM knows is created empty, with an empty table and with a zero, and as an array with counts
// from none to ones whose size overflows. Creation must succeed or raise; only objects of at
// most 1 MiB are made so that a legal but large declaration is not mistaken for a leak.
//
// Build (clang only; the rest of the tree may stay unbuilt):
//   cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DKILN_FUZZ=ON
//   ninja -C build-fuzz kiln_ffi_fuzz
// Run (-dict speeds up finding C tokens):
//   mkdir -p build-fuzz/corpus-ffi
//   build-fuzz/tests/fuzz/kiln_ffi_fuzz build-fuzz/corpus-ffi -dict=tests/fuzz/cdecl.dict \
//       -max_total_time=600 -timeout=10

#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "lua/modules/ffi/ffi_module.h"

namespace {

constexpr const char* kHarness = R"lua(
local ffi, text = ...
local ok, message = pcall(ffi.cdef, text)
assert(ok or type(message) == "string", "cdef raised a non-string")
local limit = 1 << 20
local counts = {0, 1, 3, -1, 1 << 31, 1 << 62, math.maxinteger}
local seen, tried = {}, 0
for word in text:gmatch("[%a_][%w_]*") do
    if not seen[word] and tried < 32 then
        seen[word] = true
        tried = tried + 1
        for _, prefix in ipairs({"", "struct ", "union ", "enum "}) do
            local name = prefix .. word
            local known, ct = pcall(ffi.typeof, name)
            local size = known and ffi.sizeof(ct)
            if size and size <= limit then
                pcall(ffi.new, ct)
                pcall(ffi.new, ct, {})
                pcall(ffi.new, ct, 0)
                ffi.alignof(ct)
                tostring(ct)
            end
            if known and pcall(ffi.typeof, name .. "[?]") then
                for _, n in ipairs(counts) do
                    local fits, bytes = pcall(ffi.sizeof, name .. "[?]", n)
                    if not fits or bytes == nil or bytes <= limit then
                        pcall(ffi.new, name .. "[?]", n)
                        pcall(ffi.new, name .. "[?]", n, 0)
                    end
                end
            end
        end
    end
end
)lua";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (luaL_loadstring(L, kHarness) != LUA_OK) {
        std::abort();
    }
    luaL_requiref(L, "ffi", &luaopen_ffi, 0);
    lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
    if (lua_pcall(L, 2, 0, 0) != LUA_OK) {
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        std::abort();
    }
    lua_close(L);
    return 0;
}
