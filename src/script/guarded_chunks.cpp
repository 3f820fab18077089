#include "script/guarded_chunks.h"

#include <fstream>
#include <iterator>

#include "engine/caught_errors.h"
#include "engine/log.h"
#include "lua/lua_error.h"
#include "lua/vm.h"

namespace {

template <class... A>
void Guarded(lua::LuaVm* vm, const char* chunk, const A&... args) {
    if (vm == nullptr) {
        return;
    }
    try {
        vm->DoString(chunk, "chunk", args...);
    } catch (const lua::LuaError& e) {
        engine::CaughtErrors::RecordCurrent();
        engine::Log::Error("Vessa exception : {0}\n {1}", e.what(), e.Traceback());
    } catch (const std::exception& e) {
        engine::CaughtErrors::RecordCurrent();
        engine::Log::Error("Vessa exception : {0}\n {1}", e.what(), "");
    }
}

}  // namespace

void RunGuardedChunk(lua::LuaVm* vm, const std::string& chunk) {
    Guarded(vm, chunk.c_str());
}

void RequireGuarded(lua::LuaVm* vm, const std::string& name) {
    Guarded(vm, "require(...)", name);
}

lua::LuaTable TableOfModule(lua::LuaVm* vm, const std::string& path) {
    if (vm == nullptr) {
        return {};
    }
    const engine::Value result =
        vm->DoString<engine::Value>("local func = require(...) return func()", "chunk", path);
    if (auto table = result.AsObject<lua::LuaTable>()) {
        return *table;
    }
    return {};
}

std::optional<lua::Bytes> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return lua::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
