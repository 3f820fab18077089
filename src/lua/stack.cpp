/*
 * Converts exceptions and engine::Value to and from Lua, builds type names for the script API and
 * raises argument errors. An engine::Value is pushed by a switch on its kind and read by one on
 * the Lua type. Tables, functions and Lua values without a host counterpart travel inside it as
 * reference objects, which Push must recognise to give back the original value, so the two
 * directions have to change together.
 */
#include "lua/stack.h"

#include <cstring>

#include "lua/function.h"
#include "lua/lua_error.h"

namespace lua {
namespace {

// Function types take parentheses before a suffix: "(fun(arg1: integer))?".
std::string Grouped(const std::string& type) {
    return type.starts_with("fun(") || type.ends_with('?') ? "(" + type + ")" : type;
}

// A table holds no nil: its elements' types without the "?".
std::string NonNil(const std::string& type) {
    if (!type.ends_with('?')) {
        return type;
    }
    const std::string bare = type.substr(0, type.size() - 1);
    // Parentheses go only if they also close the text: "(fun())[]?" becomes "(fun())[]", which
    // still needs its pair.
    return bare.starts_with('(') && bare.ends_with(')') ? bare.substr(1, bare.size() - 2) : bare;
}

}  // namespace

std::string NilableTypeName(const std::string& type) {
    if (type.ends_with('?') || type == "any") {
        return type;
    }
    return Grouped(type) + "?";
}

std::string ListTypeName(const std::string& element) {
    // "(fun(arg1: integer))?" first loses its mark and parentheses, then Grouped restores the
    // parentheses, giving "(fun(arg1: integer))[]".
    return Grouped(NonNil(element)) + "[]";
}

std::string MapTypeName(const std::string& key, const std::string& value) {
    return "table<" + NonNil(key) + ", " + NonNil(value) + ">";
}

std::string ClassTypeName(const ClassInfo& cls) {
    return cls.path.empty() ? cls.name : cls.path;
}

void ArgumentError(lua_State* L, int index, const char* message) {
    lua_Debug ar;
    // Level 0 is the running C function; "f" pushes it, so that its first upvalue can supply the
    // FunctionSet. A negative index cannot be turned into a parameter position and goes to
    // luaL_argerror.
    if (index > 0 && lua_getstack(L, 0, &ar) != 0 && lua_getinfo(L, "nf", &ar) != 0 &&
        lua_tocfunction(L, -1) == &CallFunctionSet && lua_getupvalue(L, -1, 1) != nullptr) {
        const auto* set = static_cast<const FunctionSet*>(lua_touserdata(L, -1));
        // With First() at 2, stack index 2 is reported as argument 1. With First() at 1 and a ':'
        // call, index 2 becomes 1 and index 1 becomes 0, the object itself.
        int position = index - set->First() + 1;
        // As Lua counts: a call with ':' does not count the object.
        if (ar.namewhat != nullptr && std::strcmp(ar.namewhat, "method") == 0 && --position == 0) {
            luaL_error(L, "calling '%s' on bad self (%s)", set->Name().c_str(), message);
        }
        luaL_error(L, "bad argument #%d to '%s' (%s)", position, set->Name().c_str(), message);
    }
    luaL_argerror(L, index, message);
    std::terminate();  // both raise a Lua error
}

// The number 1.5 gets the first message, while the text "1.5" gets "integer expected, got string".
// The formatted message stays on the Lua stack, which keeps its pointer valid until the error is
// raised.
void IntegerExpected(lua_State* L, int index) {
    ArgumentError(L, index,
                  lua_type(L, index) == LUA_TNUMBER
                      ? "number has no integer representation"
                      : lua_pushfstring(L, "integer expected, got %s", luaL_typename(L, index)));
}

void IntegerDoesNotFit(lua_State* L, int index, lua_Integer value, const char* type) {
    ArgumentError(
        L, index,
        lua_pushfstring(L, "number %I does not fit %s", static_cast<LUAI_UACINT>(value), type));
}

int Stack<std::exception_ptr>::Push(lua_State* L, const std::exception_ptr& error) {
    if (!error) {
        lua_pushnil(L);
        return 1;
    }
    // An exception_ptr gives no access to what it holds, so the error is rethrown here to reach
    // its text.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        lua_pushstring(L, e.what());
    } catch (...) {
        lua_pushliteral(L, "unknown error");
    }
    return 1;
}

std::exception_ptr Stack<std::exception_ptr>::Get(lua_State* L, int index) {
    if (lua_isnoneornil(L, index)) {
        return nullptr;
    }
    // A number is accepted as its text form; other non-string values raise a type error inside the
    // string conversion.
    return std::make_exception_ptr(engine::Error(Stack<std::string>::Get(L, index)));
}

int Stack<engine::Value>::Push(lua_State* L, const engine::Value& value) {
    using Kind = engine::Value::Kind;
    switch (value.GetKind()) {
        case Kind::Null:
            lua_pushnil(L);
            break;
        case Kind::Boolean:
            lua_pushboolean(L, value.AsBoolean());
            break;
        case Kind::Integer:
            lua_pushinteger(L, value.AsInteger());
            break;
        case Kind::Number:
            lua_pushnumber(L, value.AsNumber());
            break;
        case Kind::String:
            lua_pushlstring(L, value.AsString().data(), value.AsString().size());
            break;
        case Kind::Object: {
            const engine::ObjectBox& box = value.AsObjectBox();
            // These wrap values that came from Lua, so the original goes back instead of a
            // userdata around the wrapper. The cast from void* relies on LuaRef being the sole
            // base of the other two, at the same address.
            if (*box.type == typeid(LuaTable) || *box.type == typeid(LuaFunction) ||
                *box.type == typeid(LuaRef)) {
                static_cast<const LuaRef*>(box.pointer.get())->Push(L);
                break;
            }
            // As its class, the nearest base of it this VM binds, or an object without members.
            const ClassInfo* cls = engine::FindType(*box.type);
            void* object = box.pointer.get();
            if (cls != nullptr && cls->pushValue != nullptr) {
                cls->pushValue(L, object);
                break;
            }
            if (cls == nullptr) {
                cls = &OpaqueClass();
            } else if (const ClassInfo* bound = BoundClass(L, *cls, object)) {
                cls = bound;
            }
            const engine::Object* engineObject =
                cls->engineObject ? cls->engineObject(object) : nullptr;
            // An engine object is boxed without its shared pointer, so the box takes no ownership
            // from here; other objects hand theirs over.
            PushBox(L, object, *cls, engineObject ? nullptr : box.pointer, engineObject);
            break;
        }
    }
    return 1;
}

engine::Value Stack<engine::Value>::Get(lua_State* L, int index) {
    switch (lua_type(L, index)) {
        case LUA_TNONE:
        case LUA_TNIL:
            return {};
        case LUA_TBOOLEAN:
            return lua_toboolean(L, index) != 0;
        case LUA_TNUMBER:
            // The Lua subtype decides: 3 becomes an integer value, 3.0 stays a double.
            if (lua_isinteger(L, index)) {
                return static_cast<std::int64_t>(lua_tointeger(L, index));
            }
            return static_cast<double>(lua_tonumber(L, index));
        case LUA_TSTRING: {
            std::size_t length = 0;
            const char* text = lua_tolstring(L, index, &length);
            return std::string_view(text, length);
        }
        case LUA_TTABLE:
            return engine::Value(std::make_shared<LuaTable>(L, index));
        case LUA_TFUNCTION:
            return engine::Value(std::make_shared<LuaFunction>(L, index));
        default:
            break;
    }
    if (const Box* box = ToBox(L, index)) {
        void* object = box->Resolve();
        if (object == nullptr) {
            return {};  // a destroyed engine object reads as null
        }
        // A borrowed object is kept alive by the host, so its pointer owns nothing.
        std::shared_ptr<void> owner = box->keep;
        // The engine object's own shared pointer becomes the owner, so the resulting value keeps
        // it alive, unlike a weak handle.
        if (box->kind == Box::Kind::Engine) {
            owner = std::const_pointer_cast<engine::Object>(box->engineObject->shared_from_this());
        }
        // The aliasing constructor takes lifetime from the owner and address from the object. With
        // an empty owner the pointer is still usable but keeps nothing alive.
        return engine::Value::FromObject(std::shared_ptr<void>(owner, object), *box->cls->type);
    }
    // A value object whose class has no shareValue falls through to the LuaRef below, which holds
    // on to the userdata itself.
    if (const ValueHeader* header = ToValueHeader(L, index); header && header->cls->shareValue) {
        return engine::Value::FromObject(header->cls->shareValue(ValueData(header)),
                                         *header->cls->type);
    }
    return engine::Value(std::make_shared<LuaRef>(L, index));
}

}  // namespace lua
