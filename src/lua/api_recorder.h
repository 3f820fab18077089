#pragma once
// What the class registrations of one VM export, for the script API reference (`kiln api`).
// While an ApiRecorder is installed on a VM, lua::Class and lua::RegisterEnum note every class,
// member and enumeration they register there; without one they note nothing. Calls from Lua
// never touch it: per function the record keeps a pointer to a describer that names the Lua
// types of its parameters and results when the reference is written.

#include <lua.hpp>

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "lua/function.h"

namespace lua {

class VmCore;

// The Lua types of one overload.
struct ApiSignature {
    std::vector<std::string> params;   // what scripts pass (a method's object left out)
    bool variadic = false;             // any further arguments follow (a last lua::Rest)
    std::vector<std::string> results;  // several for tuples and out parameters
};
using ApiDescriber = ApiSignature (*)();

// Member kinds, in the order the reference lists them.
enum class ApiKind {
    Constructor,
    Constant,
    Enum,
    StaticField,
    StaticProperty,
    StaticFunction,
    StaticEvent,
    Field,
    Property,
    Method,
    Event,
    Operator,  // a metamethod of the instances ("__add")
};

using ApiEntries = std::vector<std::pair<std::string, lua_Integer>>;

struct ApiMember {
    ApiKind kind;
    std::string name;  // empty for constructors
    // Functions: one per overload, in registration order. Properties and fields: the reader,
    // then the writer when there is one. Events: their add_ and remove_ functions.
    std::vector<ApiDescriber> signatures;
    std::string value;   // constants: the value as Lua source
    std::string type;    // constants: the value's Lua type
    ApiEntries entries;  // enumerations

    bool Writable() const { return signatures.size() > 1; }
};

struct ApiClass {
    std::string path;                // "XNet.NetBuffer"
    std::string base;                // the base class's path, or empty
    std::vector<ApiMember> members;  // in registration order
};

class ApiRecorder {
public:
    // Installs the recorder on the VM of `L` (a LuaVm) until it is destroyed.
    explicit ApiRecorder(lua_State* L);
    ~ApiRecorder();
    ApiRecorder(const ApiRecorder&) = delete;
    ApiRecorder& operator=(const ApiRecorder&) = delete;

    // The recorder installed on the VM of `L`, or null.
    static ApiRecorder* Of(lua_State* L);

    // The record of the class at `path`, added when new (a class may be registered in parts).
    ApiClass& Class(const std::string& path);
    // A stand-alone enumeration (RegisterEnum).
    void Enum(const std::string& path, ApiEntries entries);

    const std::map<std::string, ApiClass>& Classes() const { return m_classes; }
    const std::map<std::string, ApiEntries>& Enums() const { return m_enums; }

private:
    std::shared_ptr<VmCore> m_core;
    std::map<std::string, ApiClass> m_classes;
    std::map<std::string, ApiEntries> m_enums;
};

// Notes a member of `cls`. Functions add an overload to a member of the same kind and name;
// properties and fields replace one.
void RecordMember(ApiClass& cls, ApiKind kind, const char* name, ApiDescriber reader,
                  ApiDescriber writer);
// Notes the constant `name` whose value is on top of the stack.
void RecordConstant(lua_State* L, ApiClass& cls, const char* name);

template <class R>
struct ApiResults {
    static void Add(std::vector<std::string>& results) {
        if constexpr (!std::is_void_v<R>) {
            results.push_back(LuaTypeName<R>());
        }
    }
};
template <class... T>
struct ApiResults<std::tuple<T...>> {
    static void Add(std::vector<std::string>& results) {
        (results.push_back(LuaTypeName<T>()), ...);
    }
};

template <std::size_t Hidden, std::size_t I, class A>
void AddApiParam(ApiSignature& signature) {
    if constexpr (I < Hidden) {
        return;
    } else if constexpr (std::is_same_v<std::remove_cvref_t<A>, Rest>) {
        signature.variadic = true;
    } else {
        signature.params.push_back(StackName<ArgStack<A>>());
    }
}

template <std::size_t Hidden, class... A, std::size_t... I>
void AddApiParams(ApiSignature& signature, std::tuple<A...>*, std::index_sequence<I...>) {
    (AddApiParam<Hidden, I, A>(signature), ...);
}

// The Lua types of callable F, whose first `Hidden` parameters scripts do not pass (the object
// of a method or property).
template <class F, std::size_t Hidden>
ApiSignature DescribeApi() {
    using Args = typename Signature<F>::Args;
    ApiSignature signature;
    AddApiParams<Hidden>(signature, static_cast<Args*>(nullptr),
                         std::make_index_sequence<std::tuple_size_v<Args>>());
    ApiResults<std::remove_cvref_t<typename Signature<F>::Result>>::Add(signature.results);
    return signature;
}

}  // namespace lua
