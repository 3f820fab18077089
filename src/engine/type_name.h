#pragma once
// Readable type names: the runtime's names for the value types scripts know ("int", "string",
// "object"), otherwise the demangled C++ name. Used in error messages and to name scene objects.

#include <cstdint>
#include <string>
#include <string_view>
#include <typeinfo>

namespace engine {

class Value;

// Demangled C++ name, e.g. "XNet::NetBuffer".
std::string DemangledName(const std::type_info& type);

// The name without namespaces or template arguments' namespaces stripped: "NetBuffer".
std::string ShortTypeName(const std::type_info& type);

template <class T>
struct TypeNameOf {
    static std::string Get() { return ShortTypeName(typeid(T)); }
};
#define KILN_TYPE_NAME(T, text)                   \
    template <>                                   \
    struct TypeNameOf<T> {                        \
        static std::string Get() { return text; } \
    }
KILN_TYPE_NAME(bool, "bool");
KILN_TYPE_NAME(int, "int");
KILN_TYPE_NAME(unsigned, "uint");
KILN_TYPE_NAME(std::int64_t, "long");
KILN_TYPE_NAME(std::uint64_t, "ulong");
KILN_TYPE_NAME(float, "float");
KILN_TYPE_NAME(double, "double");
KILN_TYPE_NAME(std::string, "string");
KILN_TYPE_NAME(Value, "object");
#undef KILN_TYPE_NAME

template <class T>
std::string TypeName() {
    return TypeNameOf<std::remove_cvref_t<T>>::Get();
}

}  // namespace engine
