/*
 * Builds the Lua tables of a bound C++ class: a global class table whose metatable serves static
 * properties, and an instance metatable kept in the registry under the address of its ClassInfo.
 * The ClassRegistration constructor pushes these tables and remembers their stack indexes, the
 * protected methods fill them, and the destructor picks the final __index and restores the stack.
 * Methods are stored as closures and properties as bare FunctionSet userdata; the index functions
 * tell them apart by that Lua type. SetBase links a class to its base, whose metatable must
 * already be in the registry.
 */
#include "lua/class.h"

#include <string_view>

#include "engine/errors.h"
#include "lua/class_table.h"

namespace lua {
namespace {

// The table in field `name` of the table at `owner`, created when absent; left on the stack.
int FieldTable(lua_State* L, int owner, const char* name) {
    // `owner` must be an absolute index, because it is used after this push; -1 would then name
    // the key.
    lua_pushstring(L, name);
    if (lua_rawget(L, owner) != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushstring(L, name);
        lua_pushvalue(L, -2);
        lua_rawset(L, owner);
    }
    return lua_gettop(L);
}

FunctionSet* SetAt(lua_State* L, int index) {
    return static_cast<FunctionSet*>(lua_touserdata(L, index));
}

// Instances: (object, key). Members are methods (functions) and property readers (FunctionSet
// userdata); anything else is nil.
int InstanceIndex(lua_State* L) {
    lua_pushvalue(L, 2);
    // Not a raw get: the __index chain set up by SetBase has to find the members of base classes.
    if (lua_gettable(L, lua_upvalueindex(1)) == LUA_TUSERDATA) {
        return SetAt(L, -1)->Call(L, 1);
    }
    return 1;
}

// Instances: (object, key, value).
int InstanceNewIndex(lua_State* L) {
    lua_pushvalue(L, 2);
    if (lua_gettable(L, lua_upvalueindex(1)) == LUA_TUSERDATA) {
        FunctionSet* writer = SetAt(L, -1);  // kept alive by the writers table
        // (object, key, value, writer) becomes (object, value, value) and then (object, value).
        // The spare slot has to go because Matches counts arguments up to the stack top.
        lua_settop(L, 3);
        lua_copy(L, 3, 2);  // the writer takes (object, value)
        lua_settop(L, 2);
        return writer->Call(L, 1);
    }
    const char* key = lua_tostring(L, 2);
    lua_pushvalue(L, 2);
    // Upvalue 2 is the members table. A reader without a writer means read-only; a method is a
    // function there, so it gets the other message.
    const bool readable = lua_gettable(L, lua_upvalueindex(2)) == LUA_TUSERDATA;
    return luaL_error(L, readable ? "property '%s' of %s is read-only" : "%s is not a member of %s",
                      key ? key : "?", lua_tostring(L, lua_upvalueindex(3)));
}

// Class tables: (class, key) for static properties.
int StaticIndex(lua_State* L) {
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(1)) == LUA_TUSERDATA) {
        // Slot 3 holds the set itself; a getter without parameters reads nothing from it.
        return SetAt(L, -1)->Call(L, 3);
    }
    lua_pushnil(L);
    return 1;
}

// Class tables: (class, key, value); keys that are not static properties are set as they are.
int StaticNewIndex(lua_State* L) {
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(1)) == LUA_TUSERDATA) {
        return SetAt(L, -1)->Call(L, 3);
    }
    lua_pop(L, 1);
    // Key and value are on top again after the pop, and a raw set does not re-enter this function.
    lua_rawset(L, 1);
    return 0;
}

// "XNet.NetBuffer" gives "XNet" and "NetBuffer". Without a dot the parent is empty, and
// PushNamespace then leaves the globals table.
void SplitPath(const char* path, std::string& parent, std::string& last) {
    const std::string_view text(path);
    const auto dot = text.rfind('.');
    parent = dot == std::string_view::npos ? "" : std::string(text.substr(0, dot));
    last = std::string(dot == std::string_view::npos ? text : text.substr(dot + 1));
}

// The whole base chain counts, because an inherited reader is also found as userdata and needs
// InstanceIndex to call it.
bool HasGetters(const ClassInfo& cls) {
    for (const ClassInfo* c = &cls; c != nullptr; c = c->base) {
        if (c->hasGetters) {
            return true;
        }
    }
    return false;
}

}  // namespace

void PushNamespace(lua_State* L, const char* path) {
    lua_pushglobaltable(L);
    std::string_view rest(path);
    // Each pass swaps the table on top for its child, so exactly one value is left at the end.
    while (!rest.empty()) {
        const auto dot = rest.find('.');
        const std::string name(rest.substr(0, dot));
        rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
        if (lua_getfield(L, -1, name.c_str()) != LUA_TTABLE) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushvalue(L, -1);
            lua_setfield(L, -3, name.c_str());
        }
        lua_remove(L, -2);
    }
}

void RegisterEnum(lua_State* L, const char* path,
                  std::initializer_list<std::pair<const char*, lua_Integer>> values) {
    std::string parent, last;
    SplitPath(path, parent, last);
    PushNamespace(L, parent.c_str());
    lua_createtable(L, 0, static_cast<int>(values.size()));
    for (const auto& [name, value] : values) {
        lua_pushinteger(L, value);
        lua_setfield(L, -2, name);
    }
    lua_setfield(L, -2, last.c_str());
    lua_pop(L, 1);
    if (ApiRecorder* recorder = ApiRecorder::Of(L)) {
        recorder->Enum(path, ApiEntries(values.begin(), values.end()));
    }
}

ClassRegistration::ClassRegistration(lua_State* L, const char* path, ClassInfo& cls)
    : m_L(L), m_cls(cls), m_record(nullptr), m_top(lua_gettop(L)) {
    std::string parent, last;
    SplitPath(path, parent, last);
    engine::AddBoundType(cls, last);
    cls.path = path;
    if (ApiRecorder* recorder = ApiRecorder::Of(L)) {
        m_record = &recorder->Class(path);
    }

    PushNamespace(L, parent.c_str());
    const int owner = lua_gettop(L);
    lua_pushstring(L, last.c_str());
    // An existing table is kept: registering "GameTimer.METHOD" first creates GameTimer through
    // PushNamespace, and a later registration of GameTimer then adds to it.
    if (lua_rawget(L, owner) != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushstring(L, last.c_str());
        lua_pushvalue(L, -2);
        lua_rawset(L, owner);
    }
    m_classTable = lua_gettop(L);
    if (!lua_getmetatable(L, m_classTable)) {
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setmetatable(L, m_classTable);
    }
    m_classMeta = lua_gettop(L);
    MarkClassTable(L, m_classMeta, cls);
    m_staticGetters = FieldTable(L, m_classMeta, "__getters");
    m_staticSetters = FieldTable(L, m_classMeta, "__setters");
    lua_pushvalue(L, m_staticGetters);
    lua_pushcclosure(L, &StaticIndex, 1);
    lua_setfield(L, m_classMeta, "__index");
    lua_pushvalue(L, m_staticSetters);
    lua_pushcclosure(L, &StaticNewIndex, 1);
    lua_setfield(L, m_classMeta, "__newindex");

    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &cls) != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &cls);
    }
    m_metatable = lua_gettop(L);
    InitClassMetatable(L, m_metatable, cls);
    m_members = FieldTable(L, m_metatable, "__members");
    m_setters = FieldTable(L, m_metatable, "__setters");
    // The push order fixes the upvalue numbers that InstanceNewIndex reads: 1 setters, 2 members,
    // 3 class name.
    lua_pushvalue(L, m_setters);
    lua_pushvalue(L, m_members);
    lua_pushstring(L, last.c_str());
    lua_pushcclosure(L, &InstanceNewIndex, 3);
    lua_setfield(L, m_metatable, "__newindex");
}

// The choice of __index waits until here because chained calls can add a getter or a base after
// the constructor. A base needs its properties registered before this runs, or HasGetters does not
// see them.
ClassRegistration::~ClassRegistration() {
    // Without properties the members table is the __index itself: Lua finds methods without a
    // call into the host.
    lua_pushvalue(m_L, m_members);
    if (HasGetters(m_cls)) {
        lua_pushcclosure(m_L, &InstanceIndex, 1);
    }
    lua_setfield(m_L, m_metatable, "__index");
    lua_settop(m_L, m_top);
}

void ClassRegistration::SetBase(ClassInfo& base) {
    if (lua_rawgetp(m_L, LUA_REGISTRYINDEX, &base) != LUA_TTABLE) {
        lua_pop(m_L, 1);
        throw engine::InvalidOperationError("base class " + base.name +
                                            " must be registered before " + m_cls.name);
    }
    const int baseMeta = lua_gettop(m_L);
    m_cls.base = &base;
    if (m_record != nullptr) {
        m_record->base = base.path;
    }
    const std::pair<int, const char*> chains[] = {{m_members, "__members"},
                                                  {m_setters, "__setters"}};
    // Each table gets a metatable whose __index is the base's matching table. That one may be
    // linked in the same way, so lookups climb several levels.
    for (const auto& [table, field] : chains) {
        lua_createtable(m_L, 0, 1);
        lua_getfield(m_L, baseMeta, field);
        lua_setfield(m_L, -2, "__index");
        lua_setmetatable(m_L, table);
    }
    lua_pop(m_L, 1);
}

void ClassRegistration::SetConstant(const char* name) {
    if (m_record != nullptr) {
        RecordConstant(m_L, *m_record, name);
    }
    lua_pushstring(m_L, name);
    lua_insert(m_L, -2);
    lua_rawset(m_L, m_classTable);
}

void ClassRegistration::SetEnum(const char* name,
                                std::initializer_list<std::pair<const char*, lua_Integer>> values) {
    if (m_record != nullptr) {
        ApiMember& member = m_record->members.emplace_back();
        member.kind = ApiKind::Enum;
        member.name = name;
        member.entries.assign(values.begin(), values.end());
    }
    lua_pushstring(m_L, name);
    lua_createtable(m_L, 0, static_cast<int>(values.size()));
    for (const auto& [entry, value] : values) {
        lua_pushinteger(m_L, value);
        lua_setfield(m_L, -2, entry);
    }
    lua_rawset(m_L, m_classTable);
}

// Returns null when nothing of the requested form is stored under `name`; AddTo then stores a new
// set over whatever is there.
FunctionSet* ClassRegistration::FindSet(int table, const char* name, bool asClosure) {
    lua_pushstring(m_L, name);
    // Raw, so a base's set of the same name is not found: the derived class gets its own set,
    // which hides the base's overloads.
    const int type = lua_rawget(m_L, table);
    FunctionSet* set = nullptr;
    if (asClosure && type == LUA_TFUNCTION && lua_tocfunction(m_L, -1) == &CallFunctionSet) {
        lua_getupvalue(m_L, -1, 1);
        set = SetAt(m_L, -1);
        lua_pop(m_L, 1);
    } else if (!asClosure && type == LUA_TUSERDATA) {
        set = SetAt(m_L, -1);
    }
    lua_pop(m_L, 1);
    return set;
}

// Consumes the FunctionSet userdata on top of the stack.
void ClassRegistration::StoreSet(int table, const char* name, bool asClosure) {
    if (asClosure) {
        lua_pushcclosure(m_L, &CallFunctionSet, 1);
    }
    lua_pushstring(m_L, name);
    lua_insert(m_L, -2);
    lua_rawset(m_L, table);
}

}  // namespace lua
