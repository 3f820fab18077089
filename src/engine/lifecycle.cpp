#include "engine/lifecycle.h"

#include <algorithm>

#include "engine/caught_errors.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/type_name.h"

namespace engine {

namespace {

struct LifecycleState {
    std::vector<std::shared_ptr<SceneObject>> roots;
    std::vector<std::shared_ptr<SceneObject>> keptRoots;
    std::vector<Behaviour*> behaviours;  // awoken ones, in order of waking; null once destroyed
    bool behavioursHaveGaps = false;
    std::vector<ObjectRef<Behaviour>> startQueue;
};
LifecycleState g_state;

template <class F>
void ForEachBehaviour(F&& f) {
    const std::size_t count = g_state.behaviours.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (Behaviour* b = g_state.behaviours[i]) {
            f(*b);
        }
    }
    Lifecycle::CloseBehaviourGaps();
}

void CollectTree(SceneObject& root, std::vector<SceneObject*>& out) {
    out.push_back(&root);
    for (const auto& child : root.GetChildren()) {
        CollectTree(*child, out);
    }
}

template <class Hook>
void Guarded(Component& component, Hook&& hook) {
    // The hook may destroy its component or its scene object at once; keep both until the call
    // is over.
    const std::shared_ptr<Object> keepAlive = component.shared_from_this();
    const std::shared_ptr<Object> keepOwner = component.GetSceneObject() != nullptr
                                                  ? component.GetSceneObject()->shared_from_this()
                                                  : nullptr;
    try {
        hook();
    } catch (const std::exception& e) {
        CaughtErrors::RecordCurrent();
        const SceneObject* owner = component.GetSceneObject();
        Log::Exception("{0}\n  in {1} on \"{2}\"", e.what(), ShortTypeName(typeid(component)),
                       owner != nullptr ? owner->GetName() : std::string());
    }
}

}  // namespace

void Lifecycle::Call(Behaviour& behaviour, void (Behaviour::*hook)()) {
    Guarded(behaviour, [&] { (behaviour.*hook)(); });
}

void Lifecycle::Call(Behaviour& behaviour, void (Behaviour::*hook)(bool), bool value) {
    Guarded(behaviour, [&] { (behaviour.*hook)(value); });
}

void Lifecycle::SendParentChanged(SceneObject& root) {
    SendHierarchyHook(root, true, &Component::OnTransformParentChanged);
}

void Lifecycle::SendChildrenChanged(SceneObject& parent) {
    SendHierarchyHook(parent, false, &Component::OnTransformChildrenChanged);
}

void Lifecycle::SendHierarchyHook(SceneObject& object, bool subtree, void (Component::*hook)()) {
    ++s_hierarchyVersion;
    if (IsSuspended()) {
        return;
    }
    std::vector<SceneObject*> objects;
    if (subtree) {
        CollectTree(object, objects);
    } else {
        objects.push_back(&object);
    }
    // Hooks may add, destroy or move components and objects: call the ones there were.
    std::vector<std::shared_ptr<Component>> components;
    for (SceneObject* o : objects) {
        components.insert(components.end(), o->m_components.begin(), o->m_components.end());
    }
    for (const auto& component : components) {
        if (!component->IsDestroyed() && !component->m_destroyPending) {
            Guarded(*component, [&] { (component.get()->*hook)(); });
        }
    }
}

void Lifecycle::SendApplicationQuit() {
    SendAll(&Behaviour::OnApplicationQuit);
}
void Lifecycle::SendApplicationFocus(bool hasFocus) {
    SendAll(&Behaviour::OnApplicationFocus, hasFocus);
}
void Lifecycle::SendApplicationPause(bool paused) {
    SendAll(&Behaviour::OnApplicationPause, paused);
}

void Lifecycle::SendAll(void (Behaviour::*hook)()) {
    ForEachBehaviour([hook](Behaviour& b) {
        if (b.m_live) {
            Call(b, hook);
        }
    });
}

void Lifecycle::SendAll(void (Behaviour::*hook)(bool), bool value) {
    ForEachBehaviour([hook, value](Behaviour& b) {
        if (b.m_live) {
            Call(b, hook, value);
        }
    });
}

void Lifecycle::Refresh(Behaviour& b) {
    if (IsSuspended() || b.IsDestroyed() || b.GetSceneObject() == nullptr) {
        return;
    }
    // Awake or OnEnable may destroy the behaviour at once.
    const std::shared_ptr<Object> keepAlive = b.shared_from_this();
    const bool active = b.GetSceneObject()->GetActiveInHierarchy();
    if (active && !b.m_awoken) {
        b.m_awoken = true;
        b.m_slot = g_state.behaviours.size();
        g_state.behaviours.push_back(&b);
        Call(b, &Behaviour::Awake);
        if (b.IsDestroyed()) {
            return;
        }
    }
    const bool live =
        active && b.m_enabled && b.m_awoken && b.GetSceneObject()->GetActiveInHierarchy();
    if (live && !b.m_live) {
        b.m_live = true;
        Call(b, &Behaviour::OnEnable);
        if (!b.m_started && !b.m_startQueued && !b.IsDestroyed()) {
            b.m_startQueued = true;
            g_state.startQueue.emplace_back(&b);
        }
    } else if (!live && b.m_live) {
        b.m_live = false;
        Call(b, &Behaviour::OnDisable);
    }
}

void Lifecycle::RefreshTree(SceneObject& root) {
    ++s_hierarchyVersion;
    std::vector<SceneObject*> objects;
    CollectTree(root, objects);
    for (SceneObject* object : objects) {
        for (auto* behaviour : object->GetComponents<Behaviour>()) {
            Refresh(*behaviour);
        }
    }
}

void Lifecycle::StartPending() {
    for (std::size_t i = 0; i < g_state.startQueue.size(); ++i) {
        Behaviour* b = g_state.startQueue[i].Get();
        if (b == nullptr) {
            continue;
        }
        b->m_startQueued = false;
        // A behaviour disabled before its Start is queued again when it is next enabled.
        if (b->m_live && !b->m_started) {
            b->m_started = true;
            Call(*b, &Behaviour::Start);
        }
    }
    g_state.startQueue.clear();
}

void Lifecycle::FixedUpdateAll() {
    ForEachBehaviour([](Behaviour& b) {
        if (b.m_live && b.m_started) {
            Call(b, &Behaviour::FixedUpdate);
        }
    });
}

void Lifecycle::UpdateAll() {
    ForEachBehaviour([](Behaviour& b) {
        if (b.m_live && b.m_started) {
            Call(b, &Behaviour::Update);
        }
    });
}

void Lifecycle::LateUpdateAll() {
    ForEachBehaviour([](Behaviour& b) {
        if (b.m_live && b.m_started) {
            Call(b, &Behaviour::LateUpdate);
        }
    });
}

std::vector<std::shared_ptr<SceneObject>>& Lifecycle::Roots(bool kept) {
    return kept ? g_state.keptRoots : g_state.roots;
}

std::vector<std::shared_ptr<SceneObject>>& Lifecycle::OwnerList(SceneObject& object) {
    if (object.m_parent != nullptr) {
        return object.m_parent->m_children;
    }
    return Roots(object.m_kept);
}

void Lifecycle::CloseBehaviourGaps() {
    if (!g_state.behavioursHaveGaps) {
        return;
    }
    // Each behaviour's slot stays in step with its place.
    std::size_t kept = 0;
    for (Behaviour* b : g_state.behaviours) {
        if (b != nullptr) {
            b->m_slot = kept;
            g_state.behaviours[kept++] = b;
        }
    }
    g_state.behaviours.resize(kept);
    g_state.behavioursHaveGaps = false;
}

void Lifecycle::Retire(Behaviour& b) {
    if (b.m_awoken && b.m_slot < g_state.behaviours.size() && g_state.behaviours[b.m_slot] == &b) {
        g_state.behaviours[b.m_slot] = nullptr;
        g_state.behavioursHaveGaps = true;
    }
    Engine::Tasks().StopTasksOf(&b);
}

void Lifecycle::DestroyNow(Object& object) {
    // Pending: its destruction is under way (a hook it runs asked for it again).
    if (object.IsDestroyed() || object.m_destroyPending) {
        return;
    }
    if (auto* sceneObject = dynamic_cast<SceneObject*>(&object)) {
        DestroySceneObject(*sceneObject);
    } else if (auto* component = dynamic_cast<Component*>(&object)) {
        DestroyComponent(*component);
    }
}

void Lifecycle::DestroySceneObject(SceneObject& root) {
    // The root holds the tree; hooks may destroy or move parts of it meanwhile.
    const std::shared_ptr<Object> keepAlive = root.shared_from_this();
    std::vector<SceneObject*> objects;
    CollectTree(root, objects);
    std::vector<Behaviour*> behaviours;
    for (SceneObject* object : objects) {
        object->m_destroyPending = true;
        for (const auto& component : object->m_components) {
            if (component->m_destroyPending) {
                continue;  // being destroyed alone; that call runs its hooks
            }
            component->m_destroyPending = true;
            if (auto* behaviour = dynamic_cast<Behaviour*>(component.get())) {
                behaviours.push_back(behaviour);
            }
        }
    }
    for (Behaviour* b : behaviours) {
        if (b->m_live) {
            b->m_live = false;
            Call(*b, &Behaviour::OnDisable);
        }
    }
    for (Behaviour* b : behaviours) {
        if (b->m_awoken && !b->IsDestroyed()) {
            Call(*b, &Behaviour::OnDestroy);
        }
        Retire(*b);
    }
    for (SceneObject* object : objects) {
        object->m_destroyed = true;
        for (const auto& component : object->m_components) {
            component->m_destroyed = true;
        }
    }
    // Releasing the owner's reference frees the whole tree (unless a host value still holds it).
    auto& owner = OwnerList(root);
    auto it = std::find_if(owner.begin(), owner.end(),
                           [&](const auto& entry) { return entry.get() == &root; });
    if (it != owner.end()) {
        std::shared_ptr<SceneObject> keepAlive = std::move(*it);
        owner.erase(it);
    }
    SceneObject* parent = root.m_parent;
    if (parent != nullptr && !parent->m_destroyPending && !parent->IsDestroyed()) {
        SendChildrenChanged(*parent);
    }
}

void Lifecycle::DestroyComponent(Component& component) {
    SceneObject* owner = component.GetSceneObject();
    if (owner != nullptr) {
        owner->CheckRemovable(component);
    }
    // Its hooks may destroy the scene object at once.
    const std::shared_ptr<Object> keepAlive = component.shared_from_this();
    const std::shared_ptr<Object> keepOwner =
        owner != nullptr ? owner->shared_from_this() : nullptr;
    component.m_destroyPending = true;
    if (auto* b = dynamic_cast<Behaviour*>(&component)) {
        if (b->m_live) {
            b->m_live = false;
            Call(*b, &Behaviour::OnDisable);
        }
        if (b->m_awoken) {
            Call(*b, &Behaviour::OnDestroy);
        }
        Retire(*b);
    }
    component.m_destroyed = true;
    if (owner != nullptr) {
        auto& list = owner->m_components;
        auto it = std::find_if(list.begin(), list.end(),
                               [&](const auto& entry) { return entry.get() == &component; });
        if (it != list.end()) {
            std::shared_ptr<Component> keepAlive = std::move(*it);
            list.erase(it);
        }
    }
}

void Lifecycle::Clear() {
    for (bool kept : {false, true}) {
        auto& roots = Roots(kept);
        while (!roots.empty()) {
            std::shared_ptr<SceneObject> root = roots.back();
            DestroyNow(*root);
            if (!roots.empty() && roots.back() == root) {
                roots.pop_back();
            }
        }
    }
    g_state.behaviours.clear();
    g_state.behavioursHaveGaps = false;
    g_state.startQueue.clear();
}

}  // namespace engine
