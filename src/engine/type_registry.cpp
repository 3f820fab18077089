#include "engine/type_registry.h"

#include <algorithm>
#include <map>
#include <typeindex>
#include <unordered_map>

namespace engine {
namespace {

struct Registry {
    std::unordered_map<std::type_index, TypeInfo*> byType;
    std::map<std::string, TypeInfo*, std::less<>> byName;
};

// The registry, with the engine's own types registered before anything reads it.
Registry& State() {
    static Registry registry;
    static bool engineTypes = false;
    if (!engineTypes) {
        engineTypes = true;
        RegisterEngineTypes();
    }
    return registry;
}

bool IsRegistered(const TypeInfo& type) {
    const auto found = State().byType.find(*type.type);
    return found != State().byType.end() && found->second == &type;
}

const FieldInfo& CheckField(const TypeInfo& type, std::string_view name) {
    const FieldInfo* field = type.FindField(name);
    if (field == nullptr) {
        throw KeyNotFoundError(type.name + " has no stored field '" + std::string(name) + "'");
    }
    return *field;
}

// Whether `type` is `target`, one of its kinds, or requires such a type directly or through
// other requirements.
bool Requires(const TypeInfo& type, const TypeInfo& target) {
    if (type.IsA(target) || target.IsA(type)) {
        return true;
    }
    const auto& required = type.RequiredComponents();
    return std::any_of(required.begin(), required.end(),
                       [&](const TypeInfo* r) { return Requires(*r, target); });
}

}  // namespace

void* TypeInfo::CastTo(void* object, const TypeInfo& target) const {
    const TypeInfo* cls = this;
    while (cls != &target) {
        if (cls->base == nullptr) {
            return nullptr;
        }
        object = cls->toBase(object);
        cls = cls->base;
    }
    return object;
}

bool TypeInfo::IsA(const TypeInfo& target) const {
    for (const TypeInfo* cls = this; cls != nullptr; cls = cls->base) {
        if (cls == &target) {
            return true;
        }
    }
    return false;
}

bool TypeInfo::Matches(const Object& object) const {
    return ofObject != nullptr && ofObject(const_cast<Object*>(&object)) != nullptr;
}

const std::vector<const TypeInfo*>& TypeInfo::RequiredComponents() const {
    State();
    return m_required;
}

const std::vector<FieldInfo>& TypeInfo::Fields() const {
    State();
    return m_fields;
}

const FieldInfo* TypeInfo::FindField(std::string_view fieldName) const {
    for (const TypeInfo* cls = this; cls != nullptr; cls = cls->base) {
        for (const FieldInfo& field : cls->Fields()) {
            if (field.name == fieldName) {
                return &field;
            }
        }
    }
    return nullptr;
}

Value TypeInfo::GetField(void* object, std::string_view fieldName) const {
    const FieldInfo& field = CheckField(*this, fieldName);
    return field.get(CastTo(object, *field.owner));
}

void TypeInfo::SetField(void* object, std::string_view fieldName, const Value& value) const {
    const FieldInfo& field = CheckField(*this, fieldName);
    try {
        field.set(CastTo(object, *field.owner), value);
    } catch (const ArgumentError& e) {
        throw ArgumentError(name + "." + field.name + ": " + e.what());
    }
}

const MethodInfo* TypeInfo::FindMethod(std::string_view methodName) const {
    State();
    for (const TypeInfo* cls = this; cls != nullptr; cls = cls->base) {
        for (const MethodInfo& method : cls->m_methods) {
            if (method.name == methodName) {
                return &method;
            }
        }
    }
    return nullptr;
}

const TypeInfo* FindType(const std::type_info& type) {
    const auto found = State().byType.find(type);
    return found == State().byType.end() ? nullptr : found->second;
}

const TypeInfo* FindType(std::string_view name) {
    const auto found = State().byName.find(name);
    return found == State().byName.end() ? nullptr : found->second;
}

void AddType(TypeInfo& type, std::string name) {
    Registry& registry = State();
    if (IsRegistered(type) && type.name != name) {
        throw InvalidOperationError("type " + type.name + " cannot be registered again as " + name);
    }
    if (const TypeInfo* holder = FindType(name); holder != nullptr && holder != &type) {
        throw InvalidOperationError("type name " + name + " is taken by another type");
    }
    type.name = name;
    registry.byType[*type.type] = &type;
    registry.byName[std::move(name)] = &type;
}

void AddBoundType(TypeInfo& type, std::string name) {
    Registry& registry = State();
    if (IsRegistered(type)) {
        return;
    }
    type.name = name;
    registry.byType[*type.type] = &type;
    registry.byName.try_emplace(std::move(name), &type);
}

void AddRequiredComponent(TypeInfo& type, const TypeInfo& required) {
    // A requirement that leads back to the type would add components without end.
    if (Requires(required, type)) {
        throw InvalidOperationError(type.name + " cannot require " + required.name +
                                    ": that requires " + type.name + " in turn");
    }
    auto& list = type.m_required;
    if (std::find(list.begin(), list.end(), &required) == list.end()) {
        list.push_back(&required);
    }
}

void AddField(TypeInfo& type, FieldInfo field) {
    auto& fields = type.m_fields;
    auto same = std::find_if(fields.begin(), fields.end(),
                             [&](const FieldInfo& f) { return f.name == field.name; });
    if (same != fields.end()) {
        *same = std::move(field);
    } else {
        fields.push_back(std::move(field));
    }
}

void AddMethod(TypeInfo& type, MethodInfo method) {
    auto& methods = type.m_methods;
    auto same = std::find_if(methods.begin(), methods.end(),
                             [&](const MethodInfo& m) { return m.name == method.name; });
    if (same != methods.end()) {
        *same = std::move(method);
    } else {
        methods.push_back(std::move(method));
    }
}

Object* ObjectOf(const Value& value) {
    if (!value.IsObject()) {
        return nullptr;
    }
    const ObjectBox& box = value.AsObjectBox();
    const TypeInfo* type = FindType(*box.type);
    if (type == nullptr || type->engineObject == nullptr) {
        return nullptr;
    }
    return const_cast<Object*>(type->engineObject(box.pointer.get()));
}

}  // namespace engine
