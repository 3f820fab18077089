#pragma once
// SceneObject: a named node of the scene tree with a layer, an own active flag, a Transform and
// components. Scene objects are owned by their parent, or by the scene when they are roots;
// code outside the engine keeps ObjectRef handles to them.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/behaviour.h"
#include "engine/component.h"
#include "engine/object.h"
#include "engine/transform.h"
#include "engine/type_registry.h"

namespace engine {

// The kind of transform a scene object is made with.
enum class TransformKind { Plain, Rect };

class SceneObject final : public Object {
public:
    // Creates a scene object under `parent`, or as a root of the active scene, with a plain
    // Transform or a RectTransform (at anchored position zero).
    static SceneObject* Create(std::string name, SceneObject* parent = nullptr,
                               TransformKind kind = TransformKind::Plain);

    Transform* GetTransform() const { return m_transform; }
    int GetLayer() const { return m_layer; }
    void SetLayer(int layer) { m_layer = layer; }

    bool GetActiveSelf() const { return m_activeSelf; }
    bool GetActiveInHierarchy() const;
    void SetActive(bool active);

    SceneObject* GetParent() const { return m_parent; }
    // Moves the object under `parent` keeping its local placement (Transform::SetParent with
    // worldPositionStays false).
    void SetParent(SceneObject* parent);
    const std::vector<std::shared_ptr<SceneObject>>& GetChildren() const { return m_children; }
    // Whether the object (its root) survives scene changes.
    bool IsKeptAcrossScenes() const;

    // The first active object named `name` in the loaded scenes (depth-first, roots in order),
    // or null. A name with slashes is a path of names ending at the object ("Arm/Hand"); a
    // leading slash anchors it at a root ("/Body/Arm/Hand").
    static SceneObject* Find(std::string_view name);

    // Components by type: T or a type derived from it, destroyed ones left out. The forms
    // taking a TypeInfo raise ArgumentError for a type that is not a component type.
    // Adding one first adds the components its type requires that are missing.
    template <class T, class... A>
    T* AddComponent(A&&... args) {
        AddRequiredComponents(TypeOf<T>());
        auto component = std::make_shared<T>(std::forward<A>(args)...);
        T* raw = component.get();
        Attach(std::move(component));
        return raw;
    }
    // An abstract type raises ArgumentError.
    Component* AddComponent(const TypeInfo& type);
    template <class T>
    T* GetComponent() const {
        return static_cast<T*>(GetComponent(TypeOf<T>()));
    }
    Component* GetComponent(const TypeInfo& type) const;
    template <class T>
    std::vector<T*> GetComponents() const {
        return As<T>(GetComponents(TypeOf<T>()));
    }
    std::vector<Component*> GetComponents(const TypeInfo& type) const;
    // In this object and its children, depth-first in sibling order; objects inactive in the
    // hierarchy only when `includeInactive`.
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        return static_cast<T*>(GetComponentInChildren(TypeOf<T>(), includeInactive));
    }
    Component* GetComponentInChildren(const TypeInfo& type, bool includeInactive = false) const;
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
        return As<T>(GetComponentsInChildren(TypeOf<T>(), includeInactive));
    }
    std::vector<Component*> GetComponentsInChildren(const TypeInfo& type,
                                                    bool includeInactive = false) const;
    // In this object and then its parents, nearest first; the same rule for inactive ones.
    template <class T>
    T* GetComponentInParent(bool includeInactive = false) const {
        return static_cast<T*>(GetComponentInParent(TypeOf<T>(), includeInactive));
    }
    Component* GetComponentInParent(const TypeInfo& type, bool includeInactive = false) const;
    template <class T>
    std::vector<T*> GetComponentsInParent(bool includeInactive = false) const {
        return As<T>(GetComponentsInParent(TypeOf<T>(), includeInactive));
    }
    std::vector<Component*> GetComponentsInParent(const TypeInfo& type,
                                                  bool includeInactive = false) const;
    // Destroys the first component of the type at the end of the frame, as Engine::Destroy
    // does; false when there is none.
    template <class T>
    bool DestroyComponent() {
        return DestroyComponent(TypeOf<T>());
    }
    bool DestroyComponent(const TypeInfo& type);
    // Raises unless `component` may be destroyed alone: the Transform may not (ArgumentError),
    // nor a component another live component requires while no other one fits the requirement
    // (InvalidOperationError).
    void CheckRemovable(const Component& component) const;

    const std::vector<std::shared_ptr<Component>>& GetAllComponents() const { return m_components; }
    // Adds a component made elsewhere (a copy for Instantiate, a component made by type name).
    void AttachCopy(std::shared_ptr<Component> component) { Attach(std::move(component)); }

    // Engine use: construct through Create.
    struct Key {
        explicit Key() = default;
    };
    SceneObject(Key, std::string name);
    SceneObject(const SceneObject&) = delete;

private:
    friend class Lifecycle;
    friend class Engine;
    friend class Transform;

    void Attach(std::shared_ptr<Component> component);
    // A RectTransform takes the place of the plain Transform.
    void ReplaceTransform(std::shared_ptr<Component> rect);
    // Raises ArgumentError unless `parent` (null: a root) may become this object's parent.
    void CheckParent(const SceneObject* parent) const;
    // Moves this object to the end of `parent`'s children (or the scene's roots); no hooks.
    void MoveUnder(SceneObject* parent);
    void AddRequiredComponents(const TypeInfo& type);
    template <class T>
    static std::vector<T*> As(const std::vector<Component*>& components) {
        std::vector<T*> result;
        result.reserve(components.size());
        for (Component* component : components) {
            result.push_back(static_cast<T*>(component));
        }
        return result;
    }

    Transform* m_transform = nullptr;
    SceneObject* m_parent = nullptr;
    std::vector<std::shared_ptr<SceneObject>> m_children;
    std::vector<std::shared_ptr<Component>> m_components;
    int m_layer = 0;
    bool m_activeSelf = true;
    bool m_kept = false;  // a root kept across scene changes
};

template <class T>
T* Component::GetComponent() const {
    return m_sceneObject != nullptr ? m_sceneObject->GetComponent<T>() : nullptr;
}
template <class T>
std::vector<T*> Component::GetComponents() const {
    return m_sceneObject != nullptr ? m_sceneObject->GetComponents<T>() : std::vector<T*>{};
}
template <class T>
T* Component::GetComponentInChildren(bool includeInactive) const {
    return m_sceneObject != nullptr ? m_sceneObject->GetComponentInChildren<T>(includeInactive)
                                    : nullptr;
}
template <class T>
T* Component::GetComponentInParent(bool includeInactive) const {
    return m_sceneObject != nullptr ? m_sceneObject->GetComponentInParent<T>(includeInactive)
                                    : nullptr;
}

}  // namespace engine
