// The script face of KilnExtendtions. A type argument is a class table (or a registered type
// name); a transform argument may also be given as its scene object, as the helpers' overloads
// for scene objects do.

#include <optional>
#include <string>

#include "engine/errors.h"
#include "lua/class.h"
#include "lua/class_table.h"
#include "util/kiln_extendtions.h"
#include "util/lua_util.h"

namespace {

using engine::Component;
using engine::Object;
using engine::RectTransform;
using engine::SceneObject;
using engine::Transform;

// The transform of a scene object, a transform itself, or the transform of a component's object.
Transform* TransformOf(Object* object) {
    // dynamic_cast on a null pointer gives null, so a null object falls through all three tests
    // and needs no check of its own.
    if (auto* transform = dynamic_cast<Transform*>(object)) {
        return transform;
    }
    if (auto* sceneObject = dynamic_cast<SceneObject*>(object)) {
        return sceneObject->GetTransform();
    }
    if (auto* component = dynamic_cast<Component*>(object)) {
        return component->GetTransform();
    }
    // Reached for null and for an object that is none of the three kinds; the helper that receives
    // the result cannot tell the two apart.
    return nullptr;
}

// The counterpart of TransformOf for helpers that work on scene objects. A component stands for
// the object it sits on, and null or any other kind of object gives null.
SceneObject* SceneObjectOf(Object* object) {
    if (auto* sceneObject = dynamic_cast<SceneObject*>(object)) {
        return sceneObject;
    }
    if (auto* component = dynamic_cast<Component*>(object)) {
        return component->GetSceneObject();
    }
    return nullptr;
}

// Turns the possibly null class pointer into a reference, so the helpers taking a TypeInfo never
// see an unknown type. The error quotes the name as the script gave it.
const engine::TypeInfo& KnownType(const lua::TypeArgument& type) {
    if (type.cls == nullptr) {
        throw engine::ArgumentError("no type is registered as '" + std::string(type.name) + "'");
    }
    return *type.cls;
}

}  // namespace

void ExportKilnExtendtions(lua_State* L) {
    using K = KilnExtendtions;
    using lua::TypeArgument;
    // Most entries take a plain Object* and convert it with TransformOf or SceneObjectOf, which is
    // what lets a script pass a scene object, a transform or another component alike. The entries
    // registered by address, IsNull and the Set functions, skip that conversion and accept just
    // what the C++ function declares.
    lua::Class<K>(L, "KilnExtendtions")
        .StaticFunction("IsNull", &K::IsNull)
        .StaticFunction("AddEmptyChild",
                        [](Object* parent, const std::string& name) {
                            return K::AddEmptyChild(TransformOf(parent), name);
                        })
        .StaticFunction("AddChild",
                        [](Object* parent, Object* child, std::optional<bool> worldPositionStays) {
                            // A flag the script leaves out arrives as an empty optional and counts
                            // as false. Parent and child are converted separately, so they may be
                            // of different kinds, for example a scene object and a component.
                            K::AddChild(TransformOf(parent), TransformOf(child),
                                        worldPositionStays.value_or(false));
                        })
        .StaticFunction("AddToParent",
                        [](Object* parent, Object* child, std::optional<bool> worldPositionStays) {
                            K::AddToParent(TransformOf(parent), TransformOf(child),
                                           worldPositionStays.value_or(false));
                        })
        .StaticFunction("ResetTransform",
                        [](Object* transform) { K::ResetTransform(TransformOf(transform)); })
        .StaticFunction("GetLastChild",
                        [](Object* transform) { return K::GetLastChild(TransformOf(transform)); })
        .StaticFunction("FindChildIf",
                        [](Object* transform, const std::string& name) {
                            return K::FindChildIf(TransformOf(transform), name);
                        })
        .StaticFunction("FindChildComponentIf",
                        [](TypeArgument type, Object* transform, const std::string& childName) {
                            // The type comes first in the script call. KnownType raises for an
                            // unregistered type before the helper runs, so a misspelt name is an
                            // error and not a failed search.
                            return K::FindChildComponentIf(KnownType(type), TransformOf(transform),
                                                           childName);
                        })
        .StaticFunction("GetComponentIf",
                        [](TypeArgument type, Object* object) {
                            return K::GetComponentIf(KnownType(type), SceneObjectOf(object));
                        })
        // GetComponentIf(obj, comp): the type of `comp`.
        .StaticFunction("GetComponentIf",
                        [](Object* object, Component* comp) {
                            // typeid on the dereferenced pointer gives the class of the actual
                            // object and not just Component, so a derived component is looked up
                            // as its own type. The null test must come first, because typeid of a
                            // dereferenced null pointer throws std::bad_typeid.
                            const engine::TypeInfo* type =
                                comp ? engine::FindType(typeid(*comp)) : nullptr;
                            // Both a null comp and a class for which FindType returns null end
                            // here, which keeps the dereference below valid.
                            if (type == nullptr) {
                                throw engine::ArgumentNullError("comp");
                            }
                            return K::GetComponentIf(*type, SceneObjectOf(object));
                        })
        .StaticFunction("Must",
                        [](TypeArgument type, Object* object) {
                            return K::Must(KnownType(type), SceneObjectOf(object));
                        })
        .StaticFunction(
            "RemoveComponent",
            [](TypeArgument type, Object* object, std::optional<bool> allowDestroyingAssets) {
                // The flag defaults to false, so a script has to pass true explicitly to allow
                // assets to be destroyed.
                K::RemoveComponent(KnownType(type), SceneObjectOf(object),
                                   allowDestroyingAssets.value_or(false));
            })
        .StaticFunction("SetLeft", &K::SetLeft)
        .StaticFunction("SetRight", &K::SetRight)
        .StaticFunction("SetTop", &K::SetTop)
        .StaticFunction("SetBottom", &K::SetBottom)
        .StaticFunction("SetWidth", &K::SetWidth)
        .StaticFunction("SetHeight", &K::SetHeight);
}
