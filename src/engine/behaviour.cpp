#include "engine/behaviour.h"

#include "engine/engine.h"
#include "engine/lifecycle.h"

namespace engine {

// A copy keeps the enabled flag and starts its own lifecycle.
Behaviour::Behaviour(const Behaviour& other) : Component(other), m_enabled(other.m_enabled) {}

void Behaviour::SetEnabled(bool enabled) {
    if (m_enabled != enabled) {
        m_enabled = enabled;
        Lifecycle::Refresh(*this);
    }
}

TaskHandle Behaviour::StartTask(Task task) {
    return Engine::Tasks().Start(this, std::move(task));
}

void Behaviour::StopAllTasks() {
    Engine::Tasks().StopTasksOf(this);
}

}  // namespace engine
