#pragma once
// Component: a part of a scene object. Components are created by SceneObject::AddComponent and
// owned by their scene object; they live until they or their scene object are destroyed.

#include <memory>
#include <vector>

#include "engine/object.h"

namespace engine {

class SceneObject;
class Transform;
struct TypeInfo;

class Component : public Object {
public:
    SceneObject* GetSceneObject() const { return m_sceneObject; }
    Transform* GetTransform() const;
    // The queries of its scene object (scene_object.h); null or empty without one.
    Component* GetComponent(const TypeInfo& type) const;
    template <class T>
    T* GetComponent() const;
    template <class T>
    std::vector<T*> GetComponents() const;
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T>
    T* GetComponentInParent(bool includeInactive = false) const;

    // A copy of this component for Instantiate. Components that can be copied derive from
    // Copyable<Self, Base>; the others raise InvalidOperationError naming their type.
    virtual std::shared_ptr<Component> Clone() const;

protected:
    Component() = default;
    Component(const Component&) = default;

    // Hierarchy hooks, called on the main thread once a change is complete (not while
    // Instantiate builds a copy). An exception escaping one is logged and the engine goes on.
    // The object, or one of its ancestors, got a new parent.
    virtual void OnTransformParentChanged() {}
    // The object's children changed: one was added, removed or moved in the sibling order.
    virtual void OnTransformChildrenChanged() {}

private:
    friend class SceneObject;
    friend class Lifecycle;
    SceneObject* m_sceneObject = nullptr;
};

// Gives Derived a Clone made by its copy constructor.
template <class Derived, class Base>
class Copyable : public Base {
public:
    std::shared_ptr<Component> Clone() const override {
        return std::make_shared<Derived>(static_cast<const Derived&>(*this));
    }

protected:
    using Base::Base;
};

}  // namespace engine
