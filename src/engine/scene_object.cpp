#include "engine/scene_object.h"

#include <algorithm>

#include "engine/errors.h"
#include "engine/lifecycle.h"
#include "engine/rect_transform.h"

namespace engine {

SceneObject::SceneObject(Key, std::string name) : Object(std::move(name)) {}

SceneObject* SceneObject::Create(std::string name, SceneObject* parent, TransformKind kind) {
    if (parent != nullptr && parent->IsDestroyed()) {
        throw ArgumentError("cannot create a scene object under a destroyed parent");
    }
    auto object = std::make_shared<SceneObject>(Key{}, std::move(name));
    SceneObject* raw = object.get();
    raw->m_parent = parent;
    Lifecycle::OwnerList(*raw).push_back(std::move(object));
    if (kind == TransformKind::Rect) {
        raw->AddComponent<RectTransform>()->SetAnchoredPosition(Vector2(0.0f));
    } else {
        raw->AddComponent<Transform>();
    }
    if (parent != nullptr) {
        Lifecycle::SendChildrenChanged(*parent);
    }
    return raw;
}

void SceneObject::Attach(std::shared_ptr<Component> component) {
    if (IsDestroyed()) {
        throw ObjectDestroyedError("object destroyed");
    }
    component->m_sceneObject = this;
    auto* transform = dynamic_cast<Transform*>(component.get());
    if (transform != nullptr && m_transform != nullptr) {
        if (transform->AsRectTransform() == nullptr || m_transform->AsRectTransform() != nullptr) {
            throw InvalidOperationError("a scene object has exactly one Transform");
        }
        ReplaceTransform(std::move(component));
        return;
    }
    Component* raw = component.get();
    m_components.push_back(std::move(component));
    if (transform != nullptr) {
        m_transform = transform;
    } else if (auto* behaviour = dynamic_cast<Behaviour*>(raw)) {
        Lifecycle::Refresh(*behaviour);
    }
}

bool SceneObject::GetActiveInHierarchy() const {
    for (const SceneObject* object = this; object != nullptr; object = object->m_parent) {
        if (!object->m_activeSelf) {
            return false;
        }
    }
    return true;
}

void SceneObject::SetActive(bool active) {
    if (m_activeSelf != active) {
        m_activeSelf = active;
        Lifecycle::RefreshTree(*this);
    }
}

bool SceneObject::IsKeptAcrossScenes() const {
    const SceneObject* root = this;
    while (root->m_parent != nullptr) {
        root = root->m_parent;
    }
    return root->m_kept;
}

void SceneObject::ReplaceTransform(std::shared_ptr<Component> component) {
    auto* rect = static_cast<RectTransform*>(component.get());
    Transform* old = m_transform;
    rect->localPosition = old->localPosition;
    rect->localRotation = old->localRotation;
    rect->localScale = old->localScale;
    m_components.insert(m_components.begin(), std::move(component));
    m_transform = rect;
    Lifecycle::DestroyNow(*old);
    // The children's parent rect was the plain transform's zero rect.
    rect->LayOutChildren(Rect{});
}

void SceneObject::SetParent(SceneObject* parent) {
    m_transform->SetParent(parent != nullptr ? parent->m_transform : nullptr, false);
}

void SceneObject::CheckParent(const SceneObject* parent) const {
    for (const SceneObject* p = parent; p != nullptr; p = p->m_parent) {
        if (p == this) {
            throw ArgumentError("a scene object cannot become a child of itself or its children");
        }
    }
    if (parent != nullptr && parent->IsDestroyed()) {
        throw ArgumentError("cannot attach a scene object to a destroyed parent");
    }
}

void SceneObject::MoveUnder(SceneObject* parent) {
    const bool kept = IsKeptAcrossScenes();
    auto& oldOwner = Lifecycle::OwnerList(*this);
    auto it = std::find_if(oldOwner.begin(), oldOwner.end(),
                           [&](const auto& entry) { return entry.get() == this; });
    std::shared_ptr<SceneObject> self = std::move(*it);
    oldOwner.erase(it);
    m_parent = parent;
    // A root that leaves a kept tree stays kept.
    m_kept = parent == nullptr && kept;
    Lifecycle::OwnerList(*this).push_back(std::move(self));
}

}  // namespace engine
