#pragma once
// Lifecycle: the engine's bookkeeping of behaviours (awake, enabled, started, destroyed) and of
// object ownership. Internal to the engine layer.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/behaviour.h"
#include "engine/scene_object.h"

namespace engine {

class Lifecycle {
public:
    // Brings a behaviour's hooks in line with its flags and its scene object's activity.
    static void Refresh(Behaviour& behaviour);
    static void RefreshTree(SceneObject& root);

    static void DestroyNow(Object& object);

    // Runs the hook, logging an exception that escapes it.
    static void Call(Behaviour& behaviour, void (Behaviour::*hook)());
    static void Call(Behaviour& behaviour, void (Behaviour::*hook)(bool), bool value);
    // Hierarchy hooks: OnTransformParentChanged on every component of `root`'s subtree, and
    // OnTransformChildrenChanged on every component of `parent`.
    static void SendParentChanged(SceneObject& root);
    static void SendChildrenChanged(SceneObject& parent);
    // Raised by every change of the scene tree (a parent, a child, a sibling place, an active
    // flag), hooks held back or not: caches of what is derived from the tree compare it.
    static std::uint64_t HierarchyVersion() { return s_hierarchyVersion; }
    // Application events for every live behaviour.
    static void SendApplicationQuit();
    static void SendApplicationFocus(bool hasFocus);
    static void SendApplicationPause(bool paused);

    // Drops the destroyed behaviours' places from the list of awoken ones.
    static void CloseBehaviourGaps();

    static void FixedUpdateAll();
    static void StartPending();
    static void UpdateAll();
    static void LateUpdateAll();

    // While suspended (Instantiate builds a tree), new components get no hooks.
    static void Suspend() { ++s_suspended; }
    static void Resume() { --s_suspended; }
    static bool IsSuspended() { return s_suspended > 0; }

    // The owner list that holds `object` (its parent's children or a scene's roots).
    static std::vector<std::shared_ptr<SceneObject>>& OwnerList(SceneObject& object);
    static std::vector<std::shared_ptr<SceneObject>>& Roots(bool kept);

    static void Clear();

private:
    static void SendHierarchyHook(SceneObject& object, bool subtree, void (Component::*hook)());
    static void SendAll(void (Behaviour::*hook)());
    static void SendAll(void (Behaviour::*hook)(bool), bool value);
    static void DestroySceneObject(SceneObject& object);
    static void DestroyComponent(Component& component);
    static void Retire(Behaviour& behaviour);

    static inline int s_suspended = 0;
    static inline std::uint64_t s_hierarchyVersion = 0;
};

}  // namespace engine
