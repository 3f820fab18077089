#include "engine/persistent_call.h"

#include "engine/scene_object.h"
#include "engine/type_registry.h"

namespace engine {
namespace {

struct Found {
    void* self = nullptr;  // as a pointer of the method's owner
    const MethodInfo* method = nullptr;
};

// `name` on the most-derived registered type of `object`.
Found FindOn(Object& object, const std::string& name) {
    const TypeInfo* type = FindType(typeid(object));
    const MethodInfo* method = type != nullptr ? type->FindMethod(name) : nullptr;
    if (method == nullptr) {
        return {};
    }
    return {type->CastTo(type->ofObject(&object), *method->owner), method};
}

}  // namespace

void PersistentCall::Invoke(const Value& eventValue) const {
    Object* object = target.Get();
    if (object == nullptr) {
        return;
    }
    Found found = FindOn(*object, method);
    if (found.method == nullptr) {
        if (auto* sceneObject = dynamic_cast<SceneObject*>(object)) {
            for (const auto& component : sceneObject->GetAllComponents()) {
                found = FindOn(*component, method);
                if (found.method != nullptr) {
                    break;
                }
            }
        }
    }
    if (found.method == nullptr) {
        throw KeyNotFoundError("bound event: " + object->GetName() + " has no method '" + method +
                               "'");
    }
    if (!hasArgument) {
        found.method->call(found.self, eventValue);
    } else if (Object* held = objectArgument.Get()) {
        found.method->call(found.self, Value(held->shared_from_this()));
    } else {
        found.method->call(found.self, argument);
    }
}

void PersistentCall::SetArgument(const Value& value) {
    hasArgument = true;
    if (Object* object = ObjectOf(value)) {
        objectArgument = object;
        argument = {};
    } else {
        objectArgument = nullptr;
        argument = value;
    }
}

}  // namespace engine
