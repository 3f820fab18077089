/*
 * Runs host functions called from Lua and carries Lua errors back to the host. CallFunctionSet
 * reaches FunctionSet::Call, which picks a candidate and invokes it under Guard. In the other
 * direction, KeepTraceback runs as the message handler and leaves a traceback in the registry,
 * where RaiseLuaError collects and clears it before throwing LuaError.
 */
#include "lua/function.h"

namespace lua {
namespace {
// Registry key of the traceback of the last failed host call.
const char tracebackKey = 0;
}  // namespace

int FunctionSet::Call(lua_State* L, int first) {
    if (m_candidates.size() == 1) {
        // A lone candidate skips the match, so surplus arguments are ignored and NoMatch is not
        // reached.
        const Candidate& only = m_candidates.front();
        return Guard(L, [&] { return only.invoke(L, only.function, first); });
    }
    // Order of registration decides: the first fit wins, even if a later overload is closer.
    for (const Candidate& candidate : m_candidates) {
        if (candidate.matches(L, first)) {
            return Guard(L, [&] { return candidate.invoke(L, candidate.function, first); });
        }
    }
    return NoMatch(L, first);
}

int FunctionSet::NoMatch(lua_State* L, int first) const {
    std::string given;
    for (int i = first; i <= lua_gettop(L); ++i) {
        given += i == first ? "" : ", ";
        given += TypeNameAt(L, i);
    }
    return luaL_error(L, "no overload of '%s' takes (%s)", m_name.c_str(), given.c_str());
}

int CallFunctionSet(lua_State* L) {
    return static_cast<FunctionSet*>(lua_touserdata(L, lua_upvalueindex(1)))->Call(L);
}

int KeepTraceback(lua_State* L) {
    if (lua_type(L, 1) != LUA_TSTRING) {
        // Tables with __tostring and other values: their text form is the message.
        if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) {
            lua_replace(L, 1);
        } else {
            lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
            lua_replace(L, 1);
        }
    }
    luaL_traceback(L, L, nullptr, 1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &tracebackKey);
    lua_settop(L, 1);
    return 1;
}

void RaiseLuaError(lua_State* L, int base) {
    std::size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    // Copied before lua_settop drops the Lua string that owns the bytes.
    std::string message = text ? std::string(text, length) : std::string("unknown Lua error");
    std::string traceback;
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &tracebackKey) == LUA_TSTRING) {
        traceback = lua_tostring(L, -1);
    }
    // Cleared so that a later error that leaves no traceback does not show this one.
    lua_pushnil(L);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &tracebackKey);
    lua_settop(L, base);
    throw LuaError(std::move(message), std::move(traceback));
}

std::string FunTypeName(const std::vector<std::string>& params,
                        const std::vector<std::string>& results, bool variadic) {
    std::string text = "fun(";
    // Parameters {"integer"}, results {"boolean"} and variadic give "fun(arg1: integer, ...: any):
    // boolean".
    for (std::size_t i = 0; i < params.size(); ++i) {
        text += (i == 0 ? "arg" : ", arg") + std::to_string(i + 1) + ": " + params[i];
    }
    if (variadic) {
        text += params.empty() ? "...: any" : ", ...: any";
    }
    text += ")";
    for (std::size_t i = 0; i < results.size(); ++i) {
        text += (i == 0 ? ": " : ", ") + results[i];
    }
    return text;
}

engine::DelegateKey LuaDelegateKey(lua_State* L, int index) {
    static const char tag = 0;
    engine::DelegateKey key;
    key.target = lua_topointer(L, index);
    // The tag's address sets these keys apart from other kinds of key, and the VmCore's address
    // from those of another VM.
    key.detail = {reinterpret_cast<std::uintptr_t>(&tag),
                  reinterpret_cast<std::uintptr_t>(&VmCore::Of(L))};
    return key;
}

}  // namespace lua
