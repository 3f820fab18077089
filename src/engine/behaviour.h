#pragma once
// Behaviour: a component with an enabled flag and lifecycle hooks, called by the engine on the
// main thread:
//   Awake      once, when its scene object is first active in the hierarchy
//   OnEnable   each time it becomes enabled and active
//   Start      once, before its first Update (at the next frame's start phase)
//   FixedUpdate, Update, LateUpdate   each frame (fixed steps, updates, late updates)
//   OnDisable  each time it stops being enabled and active (also before destruction)
//   OnDestroy  once, when destroyed (only if it was awoken)
//   OnApplicationQuit, OnApplicationFocus, OnApplicationPause   when the application sends them
// An exception escaping a hook is logged and the engine goes on. Tasks started on a behaviour
// end when it is destroyed.

#include <cstddef>
#include <utility>

#include "engine/component.h"
#include "engine/task.h"

namespace engine {

class Behaviour : public Component {
public:
    bool GetEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled);
    // Enabled, awoken and its scene object active in the hierarchy.
    bool IsActiveAndEnabled() const { return m_live; }

    // Starts a step-wise task on this behaviour; its first step runs now.
    TaskHandle StartTask(Task task);
    void StopAllTasks();
    // Calls `method` on this behaviour after `delay` seconds of game time (not if destroyed).
    template <class C>
    TaskHandle Invoke(void (C::*method)(), double delay) {
        return StartTask(DelayedCall(static_cast<C*>(this), method, delay));
    }

protected:
    Behaviour() = default;
    Behaviour(const Behaviour& other);

    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void FixedUpdate() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    // Application events, sent to every live behaviour (see Engine::SendApplicationQuit & co.).
    virtual void OnApplicationQuit() {}
    virtual void OnApplicationFocus(bool /*hasFocus*/) {}
    virtual void OnApplicationPause(bool /*paused*/) {}

private:
    friend class Lifecycle;

    template <class C>
    static Task DelayedCall(C* self, void (C::*method)(), double delay) {
        co_await Seconds{delay};
        (self->*method)();
    }

    // Its place in the lifecycle's list of awoken behaviours (kept by Lifecycle), so retiring
    // it costs no search.
    std::size_t m_slot = 0;
    bool m_enabled = true;
    bool m_awoken = false;
    bool m_live = false;
    bool m_started = false;
    bool m_startQueued = false;
};

}  // namespace engine
