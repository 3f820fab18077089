#pragma once
// The chunk runs shared by the game VM and the editor VM.

#include <optional>
#include <string>

#include "lua/ref.h"
#include "lua/stack.h"

namespace lua {
class LuaVm;
}

// Runs a chunk named "chunk"; a script error is logged as "Vessa exception : {0}\n {1}"
// (message, stack trace) and goes no further. Nothing happens without a VM.
void RunGuardedChunk(lua::LuaVm* vm, const std::string& chunk);
// The same for `require` of module `name`, given as an argument so that no name can change what
// the chunk does.
void RequireGuarded(lua::LuaVm* vm, const std::string& name);
// Requires module `path`, calls the function it returns and gives its result when that is a
// table, else an empty reference. A script error reaches the caller.
lua::LuaTable TableOfModule(lua::LuaVm* vm, const std::string& path);
// The bytes of a file, or nothing when it cannot be read.
std::optional<lua::Bytes> ReadFileBytes(const std::string& path);
