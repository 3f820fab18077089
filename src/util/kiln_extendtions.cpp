/*
 * Wraps scene-graph, component and rect-transform calls, with null checks done by Required. The
 * find-or-create helpers build on one another: FindChildComponentIf gets its child from
 * FindChildIf, which falls back to AddEmptyChild, and hands that child's scene object to
 * GetComponentIf, which adds the component when it is absent. Nothing is kept between calls; the
 * state lives in the engine objects passed in.
 */
#include "util/kiln_extendtions.h"

#include "engine/engine.h"
#include "engine/errors.h"

namespace {

template <class T>
T* Required(T* object, const char* name) {
    // Returns the pointer unchanged, so the check can sit inside the call expression that uses it.
    if (object == nullptr) {
        throw engine::ArgumentNullError(name);
    }
    return object;
}

}  // namespace

bool KilnExtendtions::IsNull(const engine::Value& o) {
    if (o.IsNull()) {
        return true;
    }
    if (!o.IsObject()) {
        return false;
    }
    const engine::Object* object = engine::ObjectOf(o);
    // A value for which ObjectOf yields no engine object counts as present.
    return object != nullptr && object->IsDestroyed();
}

engine::Transform* KilnExtendtions::AddEmptyChild(engine::Transform* parent,
                                                  const std::string& name) {
    Required(parent, "parent");
    engine::SceneObject* child = engine::SceneObject::Create(name);
    engine::Transform* transform = child->GetTransform();
    transform->SetParent(parent, true);
    // The reset must follow SetParent, which with true rewrites the local values to hold the world
    // placement; the other way round the child would keep an offset from its parent.
    ResetTransform(transform);
    child->SetLayer(parent->GetSceneObject()->GetLayer());
    return transform;
}

void KilnExtendtions::AddChild(engine::Transform* parent, engine::Transform* child,
                               bool worldPositionStays) {
    Required(child, "child")->SetParent(Required(parent, "parent"), worldPositionStays);
    // These overwrite what SetParent computed, so worldPositionStays can only still show in the
    // rotation.
    child->localPosition = engine::Vector3(0.0f);
    child->localScale = engine::Vector3(1.0f);
}

void KilnExtendtions::AddToParent(engine::Transform* parent, engine::Transform* child,
                                  bool worldPositionStays) {
    Required(parent, "parent");
    // GetParent may return null for a root, and that null goes to SetParent on purpose, unchecked.
    Required(child, "child")->SetParent(parent->GetParent(), worldPositionStays);
    child->localPosition = parent->localPosition;
    child->localScale = engine::Vector3(1.0f);
}

void KilnExtendtions::ResetTransform(engine::Transform* transform) {
    Required(transform, "transform");
    transform->localPosition = engine::Vector3(0.0f);
    // The w component comes first, so this is no rotation.
    transform->localRotation = engine::Quaternion(1.0f, 0.0f, 0.0f, 0.0f);
    transform->localScale = engine::Vector3(1.0f);
}

engine::Transform* KilnExtendtions::GetLastChild(engine::Transform* transform) {
    const int count = Required(transform, "transform")->GetChildCount();
    return count > 0 ? transform->GetChild(count - 1) : nullptr;
}

engine::Transform* KilnExtendtions::FindChildIf(engine::Transform* transform,
                                                const std::string& name) {
    Required(transform, "transform");
    // An empty name skips the search, so each such call adds another child.
    if (!name.empty()) {
        if (engine::Transform* found = transform->Find(name)) {
            return found;
        }
    }
    return AddEmptyChild(transform, name);
}

engine::Component* KilnExtendtions::GetComponentIf(const engine::TypeInfo& type,
                                                   engine::SceneObject* object) {
    Required(object, "go");
    if (engine::Component* component = object->GetComponent(type)) {
        return component;
    }
    return object->AddComponent(type);
}

engine::Component* KilnExtendtions::FindChildComponentIf(const engine::TypeInfo& type,
                                                         engine::Transform* transform,
                                                         const std::string& childName) {
    return GetComponentIf(type, FindChildIf(transform, childName)->GetSceneObject());
}

engine::Component* KilnExtendtions::Must(const engine::TypeInfo& type,
                                         engine::SceneObject* object) {
    return object == nullptr ? nullptr : GetComponentIf(type, object);
}

void KilnExtendtions::RemoveComponent(const engine::TypeInfo& type, engine::SceneObject* object,
                                      bool /*allowDestroyingAssets*/) {
    // Handles the one component GetComponent returns; having none is not an error.
    if (engine::Component* component = Required(object, "go")->GetComponent(type)) {
        engine::Engine::DestroyImmediate(component);
    }
}

void KilnExtendtions::SetLeft(engine::RectTransform* rt, float left) {
    // The object expression is evaluated before the arguments, so Required checks rt before
    // GetOffsetMin reads it. The old y is written back to leave the bottom edge alone.
    Required(rt, "rt")->SetOffsetMin({left, rt->GetOffsetMin().y});
}

void KilnExtendtions::SetRight(engine::RectTransform* rt, float right) {
    Required(rt, "rt")->SetOffsetMax({-right, rt->GetOffsetMax().y});
}

void KilnExtendtions::SetTop(engine::RectTransform* rt, float top) {
    // SetTop(rt, 20) stores an upper y offset of -20 and keeps x.
    Required(rt, "rt")->SetOffsetMax({rt->GetOffsetMax().x, -top});
}

void KilnExtendtions::SetBottom(engine::RectTransform* rt, float bottom) {
    Required(rt, "rt")->SetOffsetMin({rt->GetOffsetMin().x, bottom});
}

void KilnExtendtions::SetWidth(engine::RectTransform* rt, float width) {
    Required(rt, "rt")->SetSizeWithCurrentAnchors(engine::RectTransform::Axis::Horizontal, width);
}

void KilnExtendtions::SetHeight(engine::RectTransform* rt, float height) {
    Required(rt, "rt")->SetSizeWithCurrentAnchors(engine::RectTransform::Axis::Vertical, height);
}
