/*
 * Binds the schema store and the codec to Lua as a table of functions. luaopen_pb creates one
 * State userdata and one table of caches and attaches both as upvalues to the module's functions,
 * so loading, options and defaults set by one call are seen by the next. A typical call checks its
 * Lua arguments, resolves the type name through the schema and passes a Context to the codec,
 * which does the conversion. Listing functions instead copy their results into Lua tables and
 * return a closure that walks them. The functions are registered through Guarded, which turns C++
 * exceptions into Lua errors.
 */
#include "lua/modules/pb/pb.h"

#include <google/protobuf/descriptor.pb.h>
#include <lua.hpp>

#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "lua/modules/pb/codec.h"
#include "lua/modules/pb/schema.h"

namespace lua::pb {

namespace {

// The module's state, the first upvalue of every function. An operation holds its own
// reference to the schema, so a pb.clear() from Lua code that runs meanwhile (a finalizer)
// cannot pull descriptors from under it.
struct State {
    // Not null at any point: clearing swaps in a new Schema instead of resetting the pointer, so
    // callers dereference it unchecked.
    std::shared_ptr<Schema> schema = std::make_shared<Schema>();
    Options options;
};

// These numbers follow the order in which luaopen_pb pushes the two values before luaL_setfuncs.
constexpr int kStateUpvalue = 1;
constexpr int kCacheUpvalue = 2;  // the caches described in codec.h

// Works only inside functions registered with the module's upvalues. NextTuple has different
// upvalues and CollectState has none, so neither may call this.
State& GetState(lua_State* L) {
    return *static_cast<State*>(lua_touserdata(L, lua_upvalueindex(kStateUpvalue)));
}

// The result borrows everything: the schema must be kept alive by the caller, options are the live
// ones in State, and the cache index is a pseudo-index. That index stays valid as the stack grows
// but means something only within the running C function.
Context MakeContext(lua_State* L, Schema& schema) {
    return Context{L, schema, GetState(L).options, lua_upvalueindex(kCacheUpvalue)};
}

// Replaces the cache tables with empty ones. keepUser spares the tables set by scripts, which
// cannot be rebuilt from descriptors as the other two can.
void ResetCaches(lua_State* L, bool keepUser) {
    for (const char* name : {"user", "computed", "meta"}) {
        if (!(keepUser && std::strcmp(name, "user") == 0)) {
            lua_newtable(L);
            lua_setfield(L, lua_upvalueindex(kCacheUpvalue), name);
        }
    }
}

// Assigning nil removes the entry, and does nothing if there is none. The name must come without a
// leading dot, the form full_name() gives.
void ForgetType(lua_State* L, const std::string& fullName) {
    for (const char* name : {"user", "computed", "meta"}) {
        lua_getfield(L, lua_upvalueindex(kCacheUpvalue), name);
        lua_pushnil(L);
        lua_setfield(L, -2, fullName.c_str());
        lua_pop(L, 1);
    }
}

// Does not return null: an unknown name raises a Lua error, so callers use the result directly.
const gpb::Descriptor* CheckMessage(lua_State* L, Schema& schema, int arg) {
    const char* name = luaL_checkstring(L, arg);
    const gpb::Descriptor* type = schema.FindMessage(name);
    if (!type) {
        luaL_error(L, "type '%s' does not exist", name);
    }
    return type;
}

// Passes the length explicitly, so strings with embedded zero bytes, such as encoded messages,
// arrive whole.
void PushString(lua_State* L, const std::string& s) {
    lua_pushlstring(L, s.data(), s.size());
}

// Gives the absolute form of a name: "a.B" is pushed as ".a.B".
void PushDottedName(lua_State* L, const std::string& fullName) {
    lua_pushliteral(L, ".");
    PushString(L, fullName);
    lua_concat(L, 2);
}

// pb.load(bytes) -> true, #bytes | false, 0, message
int Load(lua_State* L) {
    size_t len = 0;
    const char* data = luaL_checklstring(L, 1, &len);
    // An empty error string means success; otherwise it becomes the third result rather than a
    // raised error.
    const std::string error = GetState(L).schema->Load({data, len});
    if (!error.empty()) {
        lua_pushboolean(L, 0);
        lua_pushinteger(L, 0);
        PushString(L, error);
        return 3;
    }
    lua_pushboolean(L, 1);
    lua_pushinteger(L, static_cast<lua_Integer>(len));
    return 2;
}

// pb.clear() drops every type; pb.clear(type) one type.
int Clear(lua_State* L) {
    State& state = GetState(L);
    if (lua_isnoneornil(L, 1)) {
        // Operations still holding the old pointer keep the old schema alive until they finish.
        // The caches go with it, user tables included, since they are keyed by names that belonged
        // to the dropped types.
        state.schema = std::make_shared<Schema>();
        ResetCaches(L, false);
        return 0;
    }
    const char* name = luaL_checkstring(L, 1);
    // Drops one leading dot, so ".a.B" and "a.B" reach the same schema entry and the same cache
    // keys.
    std::string full = name[0] == '.' ? name + 1 : name;
    state.schema->Remove(full);
    ForgetType(L, full);
    return 0;
}

int Encode(lua_State* L) {
    // A copy of the pointer, not a reference to the State member, which Clear may reassign while
    // the codec is running.
    const std::shared_ptr<Schema> schema = GetState(L).schema;
    const gpb::Descriptor* type = CheckMessage(L, *schema, 1);
    luaL_checktype(L, 2, LUA_TTABLE);
    // The qualified name selects the codec function rather than this binding of the same name.
    const std::string bytes = lua::pb::Encode(MakeContext(L, *schema), type, 2);
    PushString(L, bytes);
    return 1;
}

// pb.decode(type [, bytes [, table]]) -> table
int Decode(lua_State* L) {
    const std::shared_ptr<Schema> schema = GetState(L).schema;
    const gpb::Descriptor* type = CheckMessage(L, *schema, 1);
    size_t len = 0;
    const char* data = luaL_optlstring(L, 2, "", &len);
    if (lua_isnoneornil(L, 3)) {
        // Pads a missing second argument with nil or cuts off a nil third one, so the new table
        // lands exactly at index 3.
        lua_settop(L, 2);
        lua_newtable(L);
    } else {
        luaL_checktype(L, 3, LUA_TTABLE);
        // Removes surplus arguments so that the target table is on top, where the single return
        // value is taken from.
        lua_settop(L, 3);
    }
    lua::pb::Decode(MakeContext(L, *schema), type, {data, len}, 3);
    return 1;
}

// Pushes name, basename and kind of a type; nothing when unknown.
int PushType(lua_State* L, Schema& schema, const char* name) {
    // Map entries are messages to protobuf, so they are found here too and only the option tells
    // them apart.
    if (const gpb::Descriptor* type = schema.FindMessage(name)) {
        PushDottedName(L, type->full_name());
        PushString(L, type->name());
        lua_pushstring(L, type->options().map_entry() ? "map" : "message");
        return 3;
    }
    if (const gpb::EnumDescriptor* type = schema.FindEnum(name)) {
        PushDottedName(L, type->full_name());
        PushString(L, type->name());
        lua_pushliteral(L, "enum");
        return 3;
    }
    return 0;
}

int Type(lua_State* L) {
    return PushType(L, *GetState(L).schema, luaL_checkstring(L, 1));
}

// Iterator over a list of tuples (tables with their length in "n"), returning each tuple's
// values.
int NextTuple(lua_State* L) {
    // Upvalue 2 holds the position of the last tuple returned. The closure keeps its own place,
    // and the loop's control value is ignored.
    const lua_Integer i = lua_tointeger(L, lua_upvalueindex(2)) + 1;
    // Reading past the end yields nil; returning no values then ends a generic for loop.
    if (lua_rawgeti(L, lua_upvalueindex(1), i) != LUA_TTABLE) {
        return 0;
    }
    lua_pushinteger(L, i);
    lua_replace(L, lua_upvalueindex(2));
    const int tuple = lua_gettop(L);
    // The length operator would be unreliable here, because a tuple may have nil in the middle.
    lua_getfield(L, tuple, "n");
    const auto count = static_cast<int>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    luaL_checkstack(L, count, "pb");
    for (int k = 1; k <= count; ++k) {
        lua_rawgeti(L, tuple, k);
    }
    return count;
}

// Turns the list on top of the stack into an iterator. Lists are taken whole up front, so
// a pb.clear() during the loop cannot leave the iterator on freed descriptors.
int PushTupleIterator(lua_State* L) {
    // The list already on the stack becomes upvalue 1 and this zero upvalue 2, so the first call
    // reads element 1.
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, NextTuple, 2);
    return 1;
}

int Types(lua_State* L) {
    const auto types = GetState(L).schema->Types();
    lua_createtable(L, static_cast<int>(types.size()), 0);
    lua_Integer i = 0;
    for (const Schema::TypeInfo& info : types) {
        lua_createtable(L, 3, 0);
        PushString(L, info.name);
        lua_rawseti(L, -2, 1);
        PushString(L, info.basename);
        lua_rawseti(L, -2, 2);
        lua_pushstring(L, info.kind);
        lua_rawseti(L, -2, 3);
        lua_pushinteger(L, 3);
        lua_setfield(L, -2, "n");
        lua_rawseti(L, -2, ++i);
    }
    return PushTupleIterator(L);
}

// Pushes name, number, type, default, label and, for oneof members, the oneof's name and
// index.
int PushField(lua_State* L, const Context& ctx, const gpb::FieldDescriptor* field) {
    // At most seven values are returned, which leaves one slot for the tuple table Fields pushes
    // on top of them.
    luaL_checkstack(L, 8, "pb");
    PushString(L, field->name());
    lua_pushinteger(L, field->number());
    if (field->message_type()) {
        PushDottedName(L, field->message_type()->full_name());
    } else if (field->enum_type()) {
        PushDottedName(L, field->enum_type()->full_name());
    } else {
        lua_pushstring(L, field->type_name());
    }
    // True only for a default declared in the schema. The nil otherwise pushed keeps the label in
    // fifth place.
    if (field->has_default_value()) {
        PushDefault(ctx, field);
    } else {
        lua_pushnil(L);
    }
    // Packed fields are repeated as well, so that test must come first. Whatever is not repeated
    // is reported as optional, required fields included.
    lua_pushstring(L, field->is_packed()     ? "packed"
                      : field->is_repeated() ? "repeated"
                                             : "optional");
    // Skips the synthetic oneof that protobuf creates around a proto3 optional field; such a field
    // returns five values.
    if (const gpb::OneofDescriptor* oneof = field->real_containing_oneof()) {
        PushString(L, oneof->name());
        lua_pushinteger(L, oneof->index());
        return 7;
    }
    return 5;
}

// An unknown type or field returns nothing, whereas Fields raises an error for an unknown type.
int FieldInfo(lua_State* L) {
    const std::shared_ptr<Schema> schema = GetState(L).schema;
    const gpb::Descriptor* type = schema->FindMessage(luaL_checkstring(L, 1));
    if (!type) {
        return 0;
    }
    const gpb::FieldDescriptor* field = nullptr;
    // Tests the actual Lua type, so the string "1" is looked up as a name and not as a number.
    if (lua_type(L, 2) == LUA_TNUMBER) {
        field = type->FindFieldByNumber(static_cast<int>(luaL_checkinteger(L, 2)));
    } else {
        field = type->FindFieldByName(luaL_checkstring(L, 2));
    }
    return field ? PushField(L, MakeContext(L, *schema), field) : 0;
}

int Fields(lua_State* L) {
    const std::shared_ptr<Schema> schema = GetState(L).schema;
    const gpb::Descriptor* type = CheckMessage(L, *schema, 1);
    const Context ctx = MakeContext(L, *schema);
    const auto& fields = schema->Fields(type);
    lua_createtable(L, static_cast<int>(fields.size()), 0);
    lua_Integer i = 0;
    for (const gpb::FieldDescriptor* field : fields) {
        const int base = lua_gettop(L);
        const int count = PushField(L, ctx, field);
        // Packs the values just pushed into a tuple. With five values at base+1 to base+5,
        // inserting the table at base+1 moves them up to base+6; the loop then pops from the top,
        // storing value 5 first and value 1 last. PushField must therefore return exactly the
        // number it pushed.
        lua_createtable(L, count, 0);
        lua_insert(L, base + 1);
        for (int k = count; k >= 1; --k) {
            lua_rawseti(L, base + 1, k);
        }
        lua_pushinteger(L, count);  // the tuple may hold nils (no default value)
        lua_setfield(L, base + 1, "n");
        lua_rawseti(L, base, ++i);
    }
    return PushTupleIterator(L);
}

// pb.enum(type, name) -> number; pb.enum(type, number) -> name; nil when unknown.
int Enum(lua_State* L) {
    const gpb::EnumDescriptor* type = GetState(L).schema->FindEnum(luaL_checkstring(L, 1));
    if (!type) {
        return 0;
    }
    if (lua_type(L, 2) == LUA_TNUMBER) {
        int exact = 0;
        const lua_Integer number = lua_tointegerx(L, 2, &exact);
        // Rejects numbers without an exact 32-bit form before narrowing. 1.5 is not exact, and
        // 4294967297 would otherwise be cut down to 1 and match the wrong value. If several names
        // share a number, the first one defined is returned.
        const gpb::EnumValueDescriptor* value =
            exact && number == static_cast<int32_t>(number)
                ? type->FindValueByNumber(static_cast<int>(number))
                : nullptr;
        if (!value) {
            return 0;
        }
        PushString(L, value->name());
        return 1;
    }
    const gpb::EnumValueDescriptor* value = type->FindValueByName(luaL_checkstring(L, 2));
    if (!value) {
        return 0;
    }
    lua_pushinteger(L, value->number());
    return 1;
}

// pb.defaults(type) -> table; pb.defaults(type, table) replaces it, pb.defaults(type, nil)
// goes back to the one built from the schema. Both forms return the table in use before.
int Defaults(lua_State* L) {
    const std::shared_ptr<Schema> schema = GetState(L).schema;
    const gpb::Descriptor* type = CheckMessage(L, *schema, 1);
    const Context ctx = MakeContext(L, *schema);
    // Counts arguments rather than testing for nil, because an explicit nil is the request to
    // restore the built defaults.
    if (lua_gettop(L) < 2) {
        lua::pb::PushDefaults(ctx, type);
        return 1;
    }
    if (!lua_isnil(L, 2)) {
        luaL_checktype(L, 2, LUA_TTABLE);
    }
    lua_settop(L, 2);
    // Must come before ForgetType: it fetches the table in use until now, which stays on the stack
    // as the return value.
    lua::pb::PushDefaults(ctx, type);
    // Clears the computed table and the metatable too, so neither outlives the defaults it was
    // made from.
    ForgetType(L, type->full_name());
    lua_getfield(L, lua_upvalueindex(kCacheUpvalue), "user");
    lua_pushvalue(L, 2);
    // With nil at index 2 this stores nothing, leaving the type without a user table.
    lua_setfield(L, -2, type->full_name().c_str());
    lua_pop(L, 1);
    return 1;
}

int Option(lua_State* L) {
    State& state = GetState(L);
    Options& o = state.options;
    const std::string name = luaL_checkstring(L, 1);
    // Kept to detect, once the name has been handled, whether the form of cached values has
    // changed.
    const Options before = o;
    if (name == "enum_as_name") {
        o.enumAsValue = false;
    } else if (name == "enum_as_value") {
        o.enumAsValue = true;
    } else if (name == "int64_as_number") {
        o.int64 = Options::Int64::Number;
    } else if (name == "int64_as_string") {
        o.int64 = Options::Int64::String;
    } else if (name == "int64_as_hexstring") {
        o.int64 = Options::Int64::HexString;
    } else if (name == "auto_default_values") {
        o.defaults = Options::Defaults::Auto;
    } else if (name == "no_default_values") {
        o.defaults = Options::Defaults::None;
    } else if (name == "use_default_values") {
        o.defaults = Options::Defaults::Copy;
    } else if (name == "use_default_metatable") {
        o.defaults = Options::Defaults::Metatable;
    } else if (name == "encode_default_values") {
        o.encodeDefaults = true;
    } else if (name == "no_encode_default_values") {
        o.encodeDefaults = false;
    } else if (name == "decode_default_array") {
        o.decodeDefaultArray = true;
    } else if (name == "no_decode_default_array") {
        o.decodeDefaultArray = false;
    } else if (name == "encode_order" || name == "no_encode_order" || name == "disable_hooks" ||
               name == "disable_enchooks" || name == "no_decode_default_message") {
        // Encoding is always in field-number order, and hooks and default messages are never
        // on, so these ask for what already holds.
    } else {
        return luaL_error(L, "pb.option: unsupported option '%s'", name.c_str());
    }
    // Defaults tables hold values in the enum and 64-bit forms of their time.
    if (o.enumAsValue != before.enumAsValue || o.int64 != before.int64) {
        // User tables stay as the script wrote them. Metatables must go along with the computed
        // tables, since their __index refers to a defaults table.
        ResetCaches(L, true);
    }
    return 0;
}

// Writes two uppercase digits per byte, separated by spaces: the bytes 10 and 255 give "0A FF".
int ToHex(lua_State* L) {
    size_t len = 0;
    // Bytes must be unsigned, or values from 128 up could turn negative and index outside the
    // digits.
    const auto* s = reinterpret_cast<const unsigned char*>(luaL_checklstring(L, 1, &len));
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    static const char digits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < len; ++i) {
        if (i > 0) {
            luaL_addchar(&b, ' ');
        }
        luaL_addchar(&b, digits[s[i] >> 4]);
        luaL_addchar(&b, digits[s[i] & 15]);
    }
    luaL_pushresult(&b);
    return 1;
}

// No C++ exception may cross into Lua (libprotobuf may throw std::bad_alloc): it becomes a
// Lua error. Lua's own errors pass through, they are not std::exception.
template <lua_CFunction F>
int Guarded(lua_State* L) {
    // Declared outside the try block so the text outlives the exception. luaL_error does not
    // return, so it is called only after the handler has ended and the exception object is
    // released.
    char message[256];
    try {
        return F(L);
    } catch (const std::exception& e) {
        std::strncpy(message, e.what(), sizeof message - 1);
        // strncpy writes no terminator when the text fills the space; longer messages are cut to
        // 255 characters.
        message[sizeof message - 1] = '\0';
    }
    return luaL_error(L, "pb: %s", message);
}

// Runs the destructor only, as Lua itself frees the userdata block. The state comes as the
// argument because this function has no upvalues.
int CollectState(lua_State* L) {
    static_cast<State*>(lua_touserdata(L, 1))->~State();
    return 0;
}

}  // namespace

}  // namespace lua::pb

int luaopen_pb(lua_State* L) {
    using namespace lua::pb;
    static const luaL_Reg functions[] = {
        {"load", Guarded<Load>},
        {"clear", Guarded<Clear>},
        {"encode", Guarded<Encode>},
        {"decode", Guarded<Decode>},
        {"type", Guarded<Type>},
        {"types", Guarded<Types>},
        {"field", Guarded<FieldInfo>},
        {"fields", Guarded<Fields>},
        {"enum", Guarded<Enum>},
        {"defaults", Guarded<Defaults>},
        {"option", Guarded<Option>},
        {"tohex", Guarded<ToHex>},
        {nullptr, nullptr},
    };
    // Only creates the table, sized for the list; the functions are added at the end, once their
    // upvalues exist.
    luaL_newlibtable(L, functions);
    void* memory = lua_newuserdatauv(L, sizeof(State), 0);
    try {
        new (memory) State();
    } catch (const std::exception& e) {
        return luaL_error(L, "pb: %s", e.what());
    }
    // The metatable is attached after construction, so __gc cannot run on memory that holds no
    // State.
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, CollectState);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_createtable(L, 0, 3);
    for (const char* name : {"user", "computed", "meta"}) {
        lua_newtable(L);
        lua_setfield(L, -2, name);
    }
    // Pops the state and the caches after giving both to each function, leaving the module table
    // on top.
    luaL_setfuncs(L, functions, 2);
    return 1;
}
