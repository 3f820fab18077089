#pragma once
// Conversion between Lua tables and the protobuf wire format, driven by the loaded descriptors.
// Errors (malformed bytes, values of the wrong kind) are raised as Lua errors.

#include <lua.hpp>

#include <string>
#include <string_view>

#include "lua/modules/pb/schema.h"

namespace lua::pb {

struct Options {
    enum class Int64 { Number, String, HexString };
    // Auto: Copy for proto3 messages, None for the others.
    enum class Defaults { Auto, None, Copy, Metatable };

    bool enumAsValue = false;
    Int64 int64 = Int64::Number;
    Defaults defaults = Defaults::Auto;
    bool encodeDefaults = false;
    bool decodeDefaultArray = false;
};

// The Lua-side caches a codec shares with the module: a table at `cacheIndex` holding
// "user" (defaults tables set by scripts), "computed" (defaults built from descriptors) and
// "meta" (metatables whose __index is a defaults table), each keyed by full type name.
struct Context {
    lua_State* L;
    Schema& schema;
    const Options& options;
    int cacheIndex;
};

// Encodes the table at `index` as a message of `type`.
std::string Encode(const Context& ctx, const gpb::Descriptor* type, int index);
// Decodes `bytes` as a message of `type` into the table at `index`.
void Decode(const Context& ctx, const gpb::Descriptor* type, std::string_view bytes, int index);
// Pushes the defaults table of `type`: one entry per singular scalar or enum field outside
// oneofs, with its declared default or the zero value of its type.
void PushDefaults(const Context& ctx, const gpb::Descriptor* type);
// Pushes a field's default value as decoding would present it.
void PushDefault(const Context& ctx, const gpb::FieldDescriptor* field);

}  // namespace lua::pb
