#include "lua/api_recorder.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "lua/vm_core.h"

namespace lua {
namespace {

// Registry key of the installed recorder (a light userdata).
const char recorderKey = 0;

bool IsFunction(ApiKind kind) {
    return kind == ApiKind::Constructor || kind == ApiKind::Method ||
           kind == ApiKind::StaticFunction || kind == ApiKind::Operator;
}

// A text as a Lua string literal.
std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\%03u", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace

ApiRecorder::ApiRecorder(lua_State* L) : m_core(VmCore::SharedOf(L)) {
    lua_pushlightuserdata(L, this);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &recorderKey);
}

ApiRecorder::~ApiRecorder() {
    if (!m_core->IsClosed()) {
        lua_pushnil(m_core->State());
        lua_rawsetp(m_core->State(), LUA_REGISTRYINDEX, &recorderKey);
    }
}

ApiRecorder* ApiRecorder::Of(lua_State* L) {
    lua_rawgetp(L, LUA_REGISTRYINDEX, &recorderKey);
    auto* recorder = static_cast<ApiRecorder*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return recorder;
}

ApiClass& ApiRecorder::Class(const std::string& path) {
    ApiClass& cls = m_classes[path];
    cls.path = path;
    return cls;
}

void ApiRecorder::Enum(const std::string& path, ApiEntries entries) {
    m_enums[path] = std::move(entries);
}

void RecordMember(ApiClass& cls, ApiKind kind, const char* name, ApiDescriber reader,
                  ApiDescriber writer) {
    const auto same = std::find_if(cls.members.begin(), cls.members.end(), [&](const ApiMember& m) {
        return m.name == name && (m.kind == kind || !IsFunction(kind));
    });
    ApiMember* member = same == cls.members.end() ? &cls.members.emplace_back() : &*same;
    if (!IsFunction(kind)) {
        member->signatures.clear();
    }
    member->kind = kind;
    member->name = name;
    member->signatures.push_back(reader);
    if (writer != nullptr) {
        member->signatures.push_back(writer);
    }
}

void RecordConstant(lua_State* L, ApiClass& cls, const char* name) {
    ApiMember member{ApiKind::Constant, name, {}, {}, luaL_typename(L, -1), {}};
    switch (lua_type(L, -1)) {
        case LUA_TBOOLEAN:
            member.value = lua_toboolean(L, -1) ? "true" : "false";
            break;
        case LUA_TNUMBER:
            if (lua_isinteger(L, -1)) {
                member.type = "integer";
                member.value = std::to_string(lua_tointeger(L, -1));
            } else {
                lua_pushvalue(L, -1);  // lua_tostring converts in place: convert a copy
                member.value = lua_tostring(L, -1);
                lua_pop(L, 1);
            }
            break;
        case LUA_TSTRING: {
            std::size_t length = 0;
            const char* text = lua_tolstring(L, -1, &length);
            member.value = Quoted(std::string_view(text, length));
            break;
        }
        default:
            break;
    }
    const auto same = std::find_if(cls.members.begin(), cls.members.end(),
                                   [&](const ApiMember& m) { return m.name == name; });
    if (same == cls.members.end()) {
        cls.members.push_back(std::move(member));
    } else {
        *same = std::move(member);
    }
}

}  // namespace lua
