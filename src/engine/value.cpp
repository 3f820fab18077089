#include "engine/value.h"

#include <fmt/format.h>

#include <cmath>

#include "engine/errors.h"
#include "engine/type_name.h"

namespace engine {

namespace {
[[noreturn]] void WrongKind(const Value& value, const char* wanted) {
    throw ArgumentError(fmt::format("expected a {0} value, got {1}", wanted, value.TypeName()));
}
}  // namespace

bool Value::AsBoolean() const {
    if (const auto* b = std::get_if<bool>(&m_data)) {
        return *b;
    }
    WrongKind(*this, "bool");
}

std::int64_t Value::AsInteger() const {
    if (const auto* i = std::get_if<std::int64_t>(&m_data)) {
        return *i;
    }
    if (const auto* d = std::get_if<double>(&m_data);
        d && std::floor(*d) == *d && std::fabs(*d) < 9.2233720368547758e18) {
        return static_cast<std::int64_t>(*d);
    }
    WrongKind(*this, "integer");
}

double Value::AsNumber() const {
    if (const auto* d = std::get_if<double>(&m_data)) {
        return *d;
    }
    if (const auto* i = std::get_if<std::int64_t>(&m_data)) {
        return static_cast<double>(*i);
    }
    WrongKind(*this, "number");
}

const std::string& Value::AsString() const {
    if (const auto* s = std::get_if<std::string>(&m_data)) {
        return *s;
    }
    WrongKind(*this, "string");
}

const ObjectBox& Value::AsObjectBox() const {
    if (const auto* o = std::get_if<ObjectBox>(&m_data)) {
        return *o;
    }
    WrongKind(*this, "object");
}

std::string Value::TypeName() const {
    switch (GetKind()) {
        case Kind::Null:
            return "null";
        case Kind::Boolean:
            return "bool";
        case Kind::Integer:
            return "long";
        case Kind::Number:
            return "double";
        case Kind::String:
            return "string";
        case Kind::Object:
            return ShortTypeName(*std::get<ObjectBox>(m_data).type);
    }
    return "null";
}

std::string Value::ToString() const {
    switch (GetKind()) {
        case Kind::Null:
            return "null";
        case Kind::Boolean:
            return std::get<bool>(m_data) ? "true" : "false";
        case Kind::Integer:
            return fmt::format("{0}", std::get<std::int64_t>(m_data));
        case Kind::Number:
            return fmt::format("{0}", std::get<double>(m_data));
        case Kind::String:
            return std::get<std::string>(m_data);
        case Kind::Object: {
            const auto& box = std::get<ObjectBox>(m_data);
            return fmt::format("{0}@{1}", ShortTypeName(*box.type), box.pointer.get());
        }
    }
    return "null";
}

}  // namespace engine
