#include "engine/scene_object.h"

#include <algorithm>

#include "engine/errors.h"
#include "engine/lifecycle.h"

namespace engine {

SceneObject::SceneObject(Key, std::string name) : Object(std::move(name)) {}

SceneObject* SceneObject::Create(std::string name, SceneObject* parent) {
    if (parent != nullptr && parent->IsDestroyed()) {
        throw ArgumentError("cannot create a scene object under a destroyed parent");
    }
    auto object = std::make_shared<SceneObject>(Key{}, std::move(name));
    SceneObject* raw = object.get();
    raw->m_parent = parent;
    Lifecycle::OwnerList(*raw).push_back(std::move(object));
    raw->AddComponent<Transform>();
    return raw;
}

void SceneObject::Attach(std::shared_ptr<Component> component) {
    if (IsDestroyed()) {
        throw ObjectDestroyedError("object destroyed");
    }
    component->m_sceneObject = this;
    auto* transform = dynamic_cast<Transform*>(component.get());
    if (transform != nullptr && m_transform != nullptr) {
        throw InvalidOperationError("a scene object has exactly one Transform");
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

void SceneObject::SetParent(SceneObject* parent) {
    if (parent == m_parent) {
        return;
    }
    for (const SceneObject* p = parent; p != nullptr; p = p->m_parent) {
        if (p == this) {
            throw ArgumentError("a scene object cannot become a child of itself or its children");
        }
    }
    if (parent != nullptr && parent->IsDestroyed()) {
        throw ArgumentError("cannot attach a scene object to a destroyed parent");
    }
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
    Lifecycle::RefreshTree(*this);
}

}  // namespace engine
