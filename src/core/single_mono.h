#pragma once
// SingleMono<T>: base of the component singletons. Instance() finds the live T component in the
// loaded scenes or, when there is none, creates a scene object named after T with a T component
// on it and keeps it across scene changes. A destroyed component no longer counts: the next
// Instance() finds or creates another one.
//
// Instance() belongs to the main thread (it touches the scenes). The class lock only makes a
// first use from two threads at once end with one instance. T needs a public parameterless
// constructor (components are made by SceneObject::AddComponent); a T that overrides Awake or
// OnDestroy calls the SingleMono<T> version.

#include <atomic>
#include <mutex>

#include "engine/behaviour.h"
#include "engine/engine.h"
#include "engine/scene_object.h"
#include "engine/transform.h"
#include "engine/type_name.h"

template <class T>
class SingleMono : public engine::Behaviour {
public:
    static T* Instance() {
        T* current = instance.load(std::memory_order_acquire);
        if (current != nullptr && !current->IsDestroyed()) {
            return current;
        }
        // Recursive: T's Awake runs inside the creation below and may ask for Instance().
        std::lock_guard lock(syncRoot);
        current = instance.load(std::memory_order_acquire);
        if (current == nullptr || current->IsDestroyed()) {
            current = engine::Engine::FindObjectOfType<T>();
            if (current == nullptr) {
                engine::SceneObject* object = engine::SceneObject::Create(engine::TypeName<T>());
                current = object->AddComponent<T>();
                engine::Engine::KeepAcrossScenes(object);
            }
            static_cast<SingleMono*>(current)->m_storedAs = current;
            instance.store(current, std::memory_order_release);
        }
        return current;
    }

    // The component's own transform and scene object, cached when it awakes.
    engine::Transform* GetCachedTransform() {
        if (m_cachedTransform == nullptr) {
            m_cachedTransform = GetTransform();
        }
        return m_cachedTransform;
    }
    engine::SceneObject* GetCachedSceneObject() {
        if (m_cachedSceneObject == nullptr) {
            m_cachedSceneObject = GetSceneObject();
        }
        return m_cachedSceneObject;
    }

protected:
    SingleMono() = default;
    // Memory of a component that was never awoken is freed without OnDestroy; the cache must
    // not point at it afterwards.
    ~SingleMono() override { Forget(); }

    void Awake() override {
        m_cachedTransform = GetTransform();
        m_cachedSceneObject = GetSceneObject();
    }
    void OnDestroy() override { Forget(); }

    static inline std::atomic<T*> instance{nullptr};
    static inline std::recursive_mutex syncRoot;

private:
    // Clears the cache only if it still holds this component (a newer instance may have
    // replaced it). Uses the pointer recorded while T was alive, so it is safe in ~SingleMono.
    void Forget() {
        T* expected = m_storedAs;
        if (expected != nullptr) {
            instance.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
            m_storedAs = nullptr;
        }
    }

    engine::Transform* m_cachedTransform = nullptr;
    engine::SceneObject* m_cachedSceneObject = nullptr;
    T* m_storedAs = nullptr;  // this component as the cached instance, when it is one
};
