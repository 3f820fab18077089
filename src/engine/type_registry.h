#pragma once
// The type registry: one TypeInfo per C++ type that scripts, templates and generic methods can
// name. A TypeInfo carries the type's name, its base, for components a constructor and the
// components it requires, and its stored fields (read and written as Values, so templates can
// set them without Lua). The Lua bridge uses the same TypeInfo as its class descriptor: a
// lua::Class registration fills in its path and class table.
//
//   engine::RegisterType<Transform>("Transform")
//       .Base<Component>()
//       .Requires<Other>()                                 // added first when it is added
//       .Field("localPosition", &Transform::localPosition)
//       .Field("name", &Object::GetName, &Object::SetName)  // through a getter and a setter
//       .Method("OnLuaClick", &Other::OnLuaClick);         // callable by name (bound events)
//
// The engine's own types are registered on the registry's first use; other folders register
// theirs at start-up. Registration and look-up happen on the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/component.h"
#include "engine/errors.h"
#include "engine/math.h"
#include "engine/object.h"
#include "engine/type_name.h"
#include "engine/value.h"

struct lua_State;

namespace engine {

struct TypeInfo;

// A stored field: a member templates read and write by name.
struct FieldInfo {
    std::string name;
    const TypeInfo* owner = nullptr;      // the type that declares it
    const TypeInfo* reference = nullptr;  // object references: the referenced type
    std::string kind{};  // other values: "bool", "int", "float", "string", "Vector3"...
    // Both take the object as a pointer of `owner`. The setter raises ArgumentError for a value
    // of another kind.
    std::function<Value(const void*)> get{};
    std::function<void(void*, const Value&)> set{};
};

// A method callable by name with no parameter or one (of `parameterKind`, or of the referenced
// type `parameterReference`): what bound events in templates call.
struct MethodInfo {
    std::string name;
    const TypeInfo* owner = nullptr;
    bool hasParameter = false;
    const TypeInfo* parameterReference = nullptr;
    std::string parameterKind{};
    // Takes the object as a pointer of `owner` and the argument (ignored without a parameter);
    // raises ArgumentError for an argument of another kind.
    std::function<void(void*, const Value&)> call{};
};

struct TypeInfo {
    TypeInfo(std::string name, const std::type_info& type) : name(std::move(name)), type(&type) {}

    std::string name;  // the name scripts and templates use, e.g. "Transform"
    const std::type_info* type = nullptr;
    const TypeInfo* base = nullptr;
    void* (*toBase)(void*) = nullptr;  // this type's pointer to its base's pointer
    // For engine object types: the engine object of a pointer of this type, and an engine
    // object as a pointer of this type (null when it is not one, derived types included).
    const Object* (*engineObject)(void*) = nullptr;
    void* (*ofObject)(Object*) = nullptr;
    bool isComponent = false;
    // Components that can be added by type: makes one (null for abstract ones).
    std::shared_ptr<Component> (*construct)() = nullptr;
    // The Lua bridge's part: the path of its class table ("XNet.NetBuffer"; empty before), and
    // whether instance properties exist in this class or a base.
    std::string path{};
    bool hasGetters = false;
    // For value classes (lua/value_class.h): push a copy of a value, and copy one to the heap
    // (an engine::Value holds such a copy).
    void (*pushValue)(lua_State* L, const void* value) = nullptr;
    std::shared_ptr<void> (*shareValue)(const void* value) = nullptr;

    // Converts a pointer of this type to one of `target`, or null when it is not a base.
    void* CastTo(void* object, const TypeInfo& target) const;
    bool IsA(const TypeInfo& target) const;
    // Whether `object` is of this type (or derives from it).
    bool Matches(const Object& object) const;

    // The components added before this one when it is added.
    const std::vector<const TypeInfo*>& RequiredComponents() const;
    // The stored fields of this type, not those of its bases.
    const std::vector<FieldInfo>& Fields() const;
    // The field `name` of this type or a base, or null.
    const FieldInfo* FindField(std::string_view name) const;
    // Field `name` of `object` (a pointer of this type); an unknown name raises KeyNotFoundError.
    Value GetField(void* object, std::string_view name) const;
    void SetField(void* object, std::string_view name, const Value& value) const;
    // The method `name` of this type or a base (the nearest), or null.
    const MethodInfo* FindMethod(std::string_view name) const;

private:
    friend void AddRequiredComponent(TypeInfo& type, const TypeInfo& required);
    friend void AddField(TypeInfo& type, FieldInfo field);
    friend void AddMethod(TypeInfo& type, MethodInfo method);

    std::vector<const TypeInfo*> m_required;
    std::vector<FieldInfo> m_fields;
    std::vector<MethodInfo> m_methods;
};

// The TypeInfo of T, registered or not (its name is then the C++ name).
template <class T>
TypeInfo& TypeOf() {
    static TypeInfo info = [] {
        TypeInfo made(ShortTypeName(typeid(T)), typeid(T));
        if constexpr (std::is_base_of_v<Object, T>) {
            made.engineObject = [](void* p) -> const Object* { return static_cast<T*>(p); };
            made.ofObject = [](Object* object) -> void* { return dynamic_cast<T*>(object); };
        }
        if constexpr (std::is_base_of_v<Component, T>) {
            made.isComponent = true;
            if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>) {
                made.construct = []() -> std::shared_ptr<Component> {
                    return std::make_shared<T>();
                };
            }
        }
        return made;
    }();
    return info;
}

// The registered type of exactly `type`, or null.
const TypeInfo* FindType(const std::type_info& type);
// The registered type named `name`, or null.
const TypeInfo* FindType(std::string_view name);

// Registers `type` under `name`. A name taken by another type, or a type registered under
// another name, raises InvalidOperationError; registering again under the same name is allowed.
void AddType(TypeInfo& type, std::string name);
// The Lua bridge's registration of a class: a type the registry knows keeps its name; another
// one takes `name`, and is found by it unless another type holds that name already.
void AddBoundType(TypeInfo& type, std::string name);
void AddRequiredComponent(TypeInfo& type, const TypeInfo& required);
// Adds `field`, replacing a field of the same name.
void AddField(TypeInfo& type, FieldInfo field);
// Adds `method`, replacing a method of the same name.
void AddMethod(TypeInfo& type, MethodInfo method);

// The engine object a Value holds, or null when it holds none (or one of an unregistered type).
Object* ObjectOf(const Value& value);

// The engine's own types (engine_types.cpp); the registry registers them on its first use.
void RegisterEngineTypes();

// The names of field kinds that are not object references.
template <class M>
struct FieldKind {
    static std::string Name() { return TypeName<M>(); }
};
#define KILN_FIELD_KIND(M, text)                   \
    template <>                                    \
    struct FieldKind<M> {                          \
        static std::string Name() { return text; } \
    }
KILN_FIELD_KIND(Vector2, "Vector2");
KILN_FIELD_KIND(Vector2Int, "Vector2Int");
KILN_FIELD_KIND(Vector3, "Vector3");
KILN_FIELD_KIND(Vector4, "Vector4");
KILN_FIELD_KIND(Quaternion, "Quaternion");
KILN_FIELD_KIND(Color, "Color");
KILN_FIELD_KIND(Rect, "Rect");

// A stored field that templates give as any JSON value (a list or a record that its component
// reads itself); it travels as the value's compact JSON text.
struct JsonText {
    std::string text;
};
KILN_FIELD_KIND(JsonText, "json");
#undef KILN_FIELD_KIND

// How a field of type M travels as a Value: scalars and texts as themselves, any other value
// (math values) as a boxed copy of exactly M.
template <class M, class = void>
struct FieldValue {
    static Value Get(const M& value) { return Value::Box(value); }
    static M Set(const Value& value) {
        if (std::shared_ptr<M> boxed = value.AsObject<M>()) {
            return *boxed;
        }
        throw ArgumentError(FieldKind<M>::Name() + " expected, got " + value.TypeName());
    }
};
template <>
struct FieldValue<bool> {
    static Value Get(bool value) { return value; }
    static bool Set(const Value& value) { return value.AsBoolean(); }
};
template <>
struct FieldValue<std::string> {
    static Value Get(const std::string& value) { return value; }
    static std::string Set(const Value& value) { return value.AsString(); }
};
template <>
struct FieldValue<JsonText> {
    static Value Get(const JsonText& value) { return value.text; }
    static JsonText Set(const Value& value) { return {value.AsString()}; }
};
template <class M>
struct FieldValue<M, std::enable_if_t<std::is_floating_point_v<M>>> {
    static Value Get(M value) { return value; }
    static M Set(const Value& value) { return static_cast<M>(value.AsNumber()); }
};
template <class M>
struct FieldValue<M, std::enable_if_t<std::is_integral_v<M> && !std::is_same_v<M, bool>>> {
    static Value Get(M value) { return value; }
    static M Set(const Value& value) {
        const std::int64_t number = value.AsInteger();
        if (!std::in_range<M>(number)) {
            throw ArgumentError(std::to_string(number) + " does not fit " + TypeName<M>());
        }
        return static_cast<M>(number);
    }
};
template <class M>
struct FieldValue<M, std::enable_if_t<std::is_enum_v<M>>> {
    using Number = FieldValue<std::underlying_type_t<M>>;
    static Value Get(M value) { return Number::Get(static_cast<std::underlying_type_t<M>>(value)); }
    static M Set(const Value& value) { return static_cast<M>(Number::Set(value)); }
};

// Object references (ObjectRef<U> and U*) travel as the object's shared pointer.
template <class M>
struct ReferenceField {
    static constexpr bool value = false;
};
template <class U>
struct ReferenceField<ObjectRef<U>> {
    static constexpr bool value = true;
    using Target = U;
};
template <class U>
requires std::is_base_of_v<Object, U>
struct ReferenceField<U*> {
    static constexpr bool value = true;
    using Target = U;
};
template <class M>
requires ReferenceField<M>::value struct FieldValue<M> {
    using U = typename ReferenceField<M>::Target;
    static Value Get(const M& reference) {
        const U* object = ObjectRef<U>(reference).Get();
        if (object == nullptr) {
            return {};
        }
        return Value(std::static_pointer_cast<const U>(object->shared_from_this()));
    }
    static M Set(const Value& value) {
        if (value.IsNull()) {
            return nullptr;
        }
        auto* object = dynamic_cast<U*>(ObjectOf(value));
        if (object == nullptr) {
            throw ArgumentError(TypeOf<U>().name + " expected, got " + value.TypeName());
        }
        return object;
    }
};

template <class T>
class TypeRegistration {
public:
    explicit TypeRegistration(std::string name) : m_type(TypeOf<T>()) {
        AddType(m_type, std::move(name));
    }

    template <class B>
    TypeRegistration& Base() {
        static_assert(std::is_base_of_v<B, T>);
        m_type.toBase = [](void* p) -> void* { return static_cast<B*>(static_cast<T*>(p)); };
        m_type.base = &TypeOf<B>();
        return *this;
    }

    // Components added before T when T is added (each one once).
    template <class... R>
    TypeRegistration& Requires() {
        static_assert(std::is_base_of_v<Component, T> && (std::is_base_of_v<Component, R> && ...));
        (AddRequiredComponent(m_type, TypeOf<R>()), ...);
        return *this;
    }

    template <class M>
    TypeRegistration& Field(const char* name, M T::*field) {
        return Add<M>(
            name, [field](const T& self) -> const M& { return self.*field; },
            [field](T& self, M value) { self.*field = std::move(value); });
    }
    // A stored field read and written through member functions (those of a base too).
    template <class G, class S>
    TypeRegistration& Field(const char* name, G getter, S setter) {
        using M = std::remove_cvref_t<std::invoke_result_t<G, const T&>>;
        return Add<M>(
            name, [getter](const T& self) -> M { return std::invoke(getter, self); },
            [setter](T& self, M value) { std::invoke(setter, self, std::move(value)); });
    }

    // A method callable by name: a member function (of T or a base) taking nothing or one
    // argument of a stored-field kind (a scalar, a text, a math value or an object reference).
    template <class C>
    TypeRegistration& Method(const char* name, void (C::*method)()) {
        static_assert(std::is_base_of_v<C, T>);
        MethodInfo info{name, &m_type};
        info.call = [method](void* object, const Value&) { (static_cast<T*>(object)->*method)(); };
        AddMethod(m_type, std::move(info));
        return *this;
    }
    template <class C, class P>
    TypeRegistration& Method(const char* name, void (C::*method)(P)) {
        static_assert(std::is_base_of_v<C, T>);
        using M = std::remove_cvref_t<P>;
        MethodInfo info{name, &m_type, true};
        if constexpr (ReferenceField<M>::value) {
            info.parameterReference = &TypeOf<typename ReferenceField<M>::Target>();
        } else {
            info.parameterKind = FieldKind<M>::Name();
        }
        info.call = [method](void* object, const Value& argument) {
            (static_cast<T*>(object)->*method)(FieldValue<M>::Set(argument));
        };
        AddMethod(m_type, std::move(info));
        return *this;
    }

private:
    template <class M, class G, class S>
    TypeRegistration& Add(const char* name, G get, S set) {
        FieldInfo field{name, &m_type};
        if constexpr (ReferenceField<M>::value) {
            field.reference = &TypeOf<typename ReferenceField<M>::Target>();
        } else {
            field.kind = FieldKind<M>::Name();
        }
        field.get = [get](const void* object) {
            return FieldValue<M>::Get(get(*static_cast<const T*>(object)));
        };
        field.set = [set](void* object, const Value& value) {
            set(*static_cast<T*>(object), FieldValue<M>::Set(value));
        };
        AddField(m_type, std::move(field));
        return *this;
    }

    TypeInfo& m_type;
};

template <class T>
TypeRegistration<T> RegisterType(std::string name) {
    return TypeRegistration<T>(std::move(name));
}

}  // namespace engine
