#pragma once
// Value: the runtime's "any type" value (C#'s object). It carries null, a boolean, a 64-bit
// integer, a double, a text or a shared host object of any C++ type. C++ listeners receive it
// as is; the Lua bridge converts it to and from Lua values. Short texts and scalars never touch
// the heap.

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>

namespace engine {

// A host object held by a Value: shared ownership plus the exact dynamic type it was stored as.
struct ObjectBox {
    std::shared_ptr<void> pointer;
    const std::type_info* type = nullptr;

    bool operator==(const ObjectBox& other) const { return pointer == other.pointer; }
};

class Value {
public:
    enum class Kind : std::uint8_t { Null, Boolean, Integer, Number, String, Object };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : m_data(b) {}
    template <std::integral T>
    requires(!std::same_as<T, bool>) Value(T i) : m_data(static_cast<std::int64_t>(i)) {}
    template <std::floating_point T>
    Value(T d) : m_data(static_cast<double>(d)) {}
    Value(const char* s) : m_data(std::string(s)) {}
    Value(std::string_view s) : m_data(std::string(s)) {}
    Value(std::string s) : m_data(std::move(s)) {}
// GCC 12 with sanitizers reports the variant assignment below as a read of an uninitialised
// alternative (a false positive) wherever it is inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
    // A polymorphic object is held by its most-derived pointer and exact dynamic type.
    template <class T>
    Value(std::shared_ptr<T> object) {
        if (object) {
            using Mutable = std::remove_cv_t<T>;
            auto* pointer = const_cast<Mutable*>(object.get());
            if constexpr (std::is_polymorphic_v<T>) {
                m_data = ObjectBox{std::shared_ptr<void>(object, dynamic_cast<void*>(pointer)),
                                   &typeid(*object)};
            } else {
                m_data = ObjectBox{std::shared_ptr<void>(object, pointer), &typeid(T)};
            }
        }
    }
#pragma GCC diagnostic pop

    // A host object given by its pointer and exact type.
    static Value FromObject(std::shared_ptr<void> object, const std::type_info& type) {
        Value value;
        if (object) {
            value.m_data = ObjectBox{std::move(object), &type};
        }
        return value;
    }

    // Boxes a copy of any other value type as a host object.
    template <class T>
    static Value Box(T value) {
        return Value(std::make_shared<std::remove_cvref_t<T>>(std::move(value)));
    }

    Kind GetKind() const {
        return static_cast<Kind>(m_data.index());
    }
    bool IsNull() const {
        return GetKind() == Kind::Null;
    }
    bool IsBoolean() const {
        return GetKind() == Kind::Boolean;
    }
    bool IsInteger() const {
        return GetKind() == Kind::Integer;
    }
    bool IsNumber() const {
        return GetKind() == Kind::Integer || GetKind() == Kind::Number;
    }
    bool IsString() const {
        return GetKind() == Kind::String;
    }
    bool IsObject() const {
        return GetKind() == Kind::Object;
    }

    // Typed reads; each raises ArgumentError naming the actual kind when it does not match.
    bool AsBoolean() const;
    std::int64_t AsInteger() const;  // integers, and numbers with an integral value
    double AsNumber() const;         // integers widen
    const std::string& AsString() const;
    const ObjectBox& AsObjectBox() const;

    // The host object when it was stored as exactly T; null otherwise.
    template <class T>
    std::shared_ptr<T> AsObject() const {
        if (const auto* box = std::get_if<ObjectBox>(&m_data); box && *box->type == typeid(T)) {
            return std::static_pointer_cast<T>(box->pointer);
        }
        return nullptr;
    }

    // "null", "bool", "long", "double", "string" or the host object's type name.
    std::string TypeName() const;
    // A readable text form ("null", "true", "42", "1.5", the text, "Type@address").
    std::string ToString() const;

    bool operator==(const Value& other) const = default;

private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string, ObjectBox> m_data;
};

// Conversion of any argument type to a Value: direct where Value has a constructor, otherwise a
// boxed copy of the value as a host object.
template <class T>
Value ToValue(T&& arg) {
    if constexpr (std::is_constructible_v<Value, T&&>) {
        return Value(std::forward<T>(arg));
    } else {
        return Value::Box(std::forward<T>(arg));
    }
}

}  // namespace engine
