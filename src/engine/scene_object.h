#pragma once
// SceneObject: a named node of the scene tree with a layer, an own active flag, a Transform and
// components. Scene objects are owned by their parent, or by the scene when they are roots;
// code outside the engine keeps ObjectRef handles to them.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/behaviour.h"
#include "engine/component.h"
#include "engine/object.h"
#include "engine/transform.h"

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

    template <class T, class... A>
    T* AddComponent(A&&... args) {
        auto component = std::make_shared<T>(std::forward<A>(args)...);
        T* raw = component.get();
        Attach(std::move(component));
        return raw;
    }
    // The first component that is a T (or derives from it), or null.
    template <class T>
    T* GetComponent() const {
        for (const auto& component : m_components) {
            if (auto* match = dynamic_cast<T*>(component.get()); match && !match->IsDestroyed()) {
                return match;
            }
        }
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> result;
        for (const auto& component : m_components) {
            if (auto* match = dynamic_cast<T*>(component.get()); match && !match->IsDestroyed()) {
                result.push_back(match);
            }
        }
        return result;
    }
    template <class T>
    T* GetComponentInChildren() const {
        if (T* own = GetComponent<T>()) {
            return own;
        }
        for (const auto& child : m_children) {
            if (T* found = child->GetComponentInChildren<T>()) {
                return found;
            }
        }
        return nullptr;
    }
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

}  // namespace engine
