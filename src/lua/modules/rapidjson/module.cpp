// The "rapidjson" module table. Like the module it follows, decode, load, encode and dump report
// malformed input and values that cannot be encoded by returning nil (false for dump) and a
// message; wrong argument types raise errors. A C++ exception never leaves a module function:
// it becomes a Lua error.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "lua/modules/rapidjson/codec.h"
#include "lua/modules/rapidjson/lua_rapidjson.h"

namespace lua::rapidjson_module {
namespace {

constexpr const char* Version = "scm";

template <int (*F)(lua_State*)>
int Guarded(lua_State* L) {
    std::string message;
    try {
        return F(L);
    } catch (const std::exception& e) {
        message = e.what();
    }
    return luaL_error(L, "rapidjson: %s", message.c_str());
}

EncodeOptions ReadOptions(lua_State* L, int index) {
    EncodeOptions options;
    if (lua_isnoneornil(L, index)) {
        return options;
    }
    luaL_checktype(L, index, LUA_TTABLE);
    const auto flag = [&](const char* name) {
        lua_getfield(L, index, name);
        const bool set = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        return set;
    };
    options.pretty = flag("pretty");
    options.sortKeys = flag("sort_keys");
    options.emptyTableAsArray = flag("empty_table_as_array");
    return options;
}

// The failed result: nil (or false) and the message.
enum class Fail { Nil, False };
int Failure(lua_State* L, Fail first, const std::string& message) {
    if (first == Fail::Nil) {
        lua_pushnil(L);
    } else {
        lua_pushboolean(L, 0);
    }
    lua_pushlstring(L, message.data(), message.size());
    return 2;
}

// decode(text): the value, or nil and a message with the position.
int DecodeText(lua_State* L) {
    std::size_t size = 0;
    const char* text = luaL_checklstring(L, 1, &size);
    std::string error;
    if (!Decode(L, text, size, error)) {
        return Failure(L, Fail::Nil, error);
    }
    return 1;
}

// encode(value [, options]): the text, or nil and a message.
int EncodeValue(lua_State* L) {
    luaL_checkany(L, 1);
    const EncodeOptions options = ReadOptions(L, 2);
    try {
        Encode(L, 1, options);
    } catch (const EncodeError& error) {
        return Failure(L, Fail::Nil, error.what());
    }
    return 1;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string FileError(const char* verb, const char* path) {
    return std::string("cannot ") + verb + " " + path + ": " + std::strerror(errno);
}

// load(filename): the file's value, or nil and a message. A UTF-8 byte order mark is skipped.
int Load(lua_State* L) {
    const char* path = luaL_checkstring(L, 1);
    const File file(std::fopen(path, "rb"));
    if (!file) {
        return Failure(L, Fail::Nil, FileError("open", path));
    }
    std::string text;
    char chunk[65536];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
        text.append(chunk, got);
    }
    if (std::ferror(file.get())) {
        return Failure(L, Fail::Nil, FileError("read", path));
    }
    std::size_t start = 0;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        start = 3;
    }
    std::string error;
    if (!Decode(L, text.c_str() + start, text.size() - start, error)) {
        return Failure(L, Fail::Nil, std::string(path) + ": " + error);
    }
    return 1;
}

// dump(value, filename [, options]): true, or false and a message.
int Dump(lua_State* L) {
    luaL_checkany(L, 1);
    const char* path = luaL_checkstring(L, 2);
    const EncodeOptions options = ReadOptions(L, 3);
    try {
        Encode(L, 1, options);
    } catch (const EncodeError& error) {
        return Failure(L, Fail::False, error.what());
    }
    std::size_t size = 0;
    const char* text = lua_tolstring(L, -1, &size);
    File file(std::fopen(path, "wb"));
    if (!file) {
        return Failure(L, Fail::False, FileError("open", path));
    }
    if (std::fwrite(text, 1, size, file.get()) != size || std::fclose(file.release()) != 0) {
        return Failure(L, Fail::False, FileError("write", path));
    }
    lua_pushboolean(L, 1);
    return 1;
}

// object([t]) and array([t]): marks t (or a new table) with the kind encode writes it as. A
// table without a metatable gets the shared marker; one with a metatable gets __jsontype set
// in it.
int Mark(lua_State* L, int markerUpvalue, const char* kind) {
    if (lua_isnoneornil(L, 1)) {
        lua_settop(L, 0);
        lua_newtable(L);
    } else {
        luaL_checktype(L, 1, LUA_TTABLE);
        lua_settop(L, 1);
    }
    if (lua_getmetatable(L, 1)) {
        lua_pushstring(L, kind);
        lua_setfield(L, -2, "__jsontype");
        lua_pop(L, 1);
    } else {
        lua_pushvalue(L, lua_upvalueindex(markerUpvalue));
        lua_setmetatable(L, 1);
    }
    return 1;
}
int Object(lua_State* L) {
    return Mark(L, ObjectMetaUpvalue, "object");
}
int Array(lua_State* L) {
    return Mark(L, ArrayMetaUpvalue, "array");
}

void PushMarker(lua_State* L, const char* kind) {
    lua_createtable(L, 0, 1);
    lua_pushstring(L, kind);
    lua_setfield(L, -2, "__jsontype");
}

}  // namespace

int Null(lua_State*) {
    return 0;
}

bool IsNull(lua_State* L, int index) {
    return lua_tocfunction(L, index) == &Null;
}

}  // namespace lua::rapidjson_module

extern "C" int luaopen_rapidjson(lua_State* L) {
    using namespace lua::rapidjson_module;
    static const luaL_Reg functions[] = {
        {"decode", &Guarded<&DecodeText>},
        {"encode", &Guarded<&EncodeValue>},
        {"load", &Guarded<&Load>},
        {"dump", &Guarded<&Dump>},
        {"object", &Guarded<&Object>},
        {"array", &Guarded<&Array>},
        {nullptr, nullptr},
    };
    luaL_newlibtable(L, functions);
    PushMarker(L, "object");  // ObjectMetaUpvalue
    PushMarker(L, "array");   // ArrayMetaUpvalue
    luaL_setfuncs(L, functions, 2);
    lua_pushcfunction(L, &Null);
    lua_setfield(L, -2, "null");
    lua_pushstring(L, "rapidjson");
    lua_setfield(L, -2, "_NAME");
    lua_pushstring(L, Version);
    lua_setfield(L, -2, "_VERSION");
    return 1;
}
