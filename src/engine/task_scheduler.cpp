#include "engine/task_scheduler.h"

#include <algorithm>

#include "engine/behaviour.h"
#include "engine/caught_errors.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/log.h"
#include "engine/time.h"

namespace engine {

Task::Suspend Task::promise_type::await_transform(Seconds s) {
    WaitFor(TaskWait::Kind::GameTime);
    wait.until = Time::GameTime() + s.seconds;
    return {};
}

Task::Suspend Task::promise_type::await_transform(Task&& task) {
    return await_transform(Engine::Tasks().Start(owner, std::move(task)));
}

Task::Suspend Task::promise_type::await_transform(const TaskHandle& handle) {
    WaitFor(TaskWait::Kind::Task);
    wait.task = handle.State();
    return {};
}

TaskScheduler::~TaskScheduler() {
    Clear();
}

TaskHandle TaskScheduler::Start(Behaviour* owner, Task task) {
    if (!task) {
        throw ArgumentError("cannot start an empty task");
    }
    if (owner == nullptr || owner->IsDestroyed()) {
        throw InvalidOperationError("cannot start a task on a destroyed component");
    }
    Task::Handle handle = task.Release();
    handle.promise().owner = owner;
    TaskHandle result(handle.promise().state);
    m_tasks.push_back(Record{handle, owner, ObjectRef<Behaviour>(owner), 0});
    Step(m_tasks.size() - 1);
    return result;
}

bool TaskScheduler::IsDue(const Record& record, bool endOfFrame) const {
    const TaskWait& wait = record.handle.promise().wait;
    if (endOfFrame) {
        return wait.kind == TaskWait::Kind::EndOfFrame;
    }
    if (record.lastStepFrame >= Time::FrameCount()) {
        return false;
    }
    switch (wait.kind) {
        case TaskWait::Kind::NextFrame:
            return true;
        case TaskWait::Kind::GameTime:
            return Time::GameTime() >= wait.until;
        case TaskWait::Kind::Task:
            return !wait.task || wait.task->done;
        case TaskWait::Kind::Object:
            return !wait.keepWaiting(wait.object);
        case TaskWait::Kind::None:
            return true;
        case TaskWait::Kind::EndOfFrame:
            return false;
    }
    return false;
}

void TaskScheduler::Step(std::size_t index) {
    Task::Handle handle = m_tasks[index].handle;
    m_tasks[index].lastStepFrame = Time::FrameCount();
    handle.promise().wait = TaskWait{};
    handle.promise().running = true;
    ++m_depth;
    handle.resume();
    --m_depth;
    handle.promise().running = false;
    // Indices are stable during a step: new tasks are appended, ended ones only marked.
    if (handle.done() || handle.promise().state->stopRequested) {
        End(index);
    }
}

void TaskScheduler::End(std::size_t index) {
    // Clear the slot first: destroying the frame runs destructors that may start tasks.
    Task::Handle handle = std::exchange(m_tasks[index].handle, nullptr);
    m_hasEnded = true;
    std::shared_ptr<TaskState> state = handle.promise().state;
    state->done = true;
    handle.destroy();
    if (state->error) {
        try {
            std::rethrow_exception(state->error);
        } catch (const std::exception& e) {
            CaughtErrors::RecordCurrent();
            Log::Exception("task failed: {0}", e.what());
        } catch (...) {
            CaughtErrors::RecordCurrent();
            Log::Exception("task failed with an unknown error");
        }
    }
}

void TaskScheduler::ResumeFrameTasks() {
    const std::size_t count = m_tasks.size();
    for (std::size_t i = 0; i < count; ++i) {
        Record& record = m_tasks[i];
        if (!record.handle) {
            continue;
        }
        if (record.handle.promise().state->stopRequested || !record.ownerRef) {
            End(i);
        } else if (IsDue(record, false)) {
            Step(i);
        }
    }
    RemoveEnded();
}

void TaskScheduler::ResumeEndOfFrameTasks() {
    const std::size_t count = m_tasks.size();
    for (std::size_t i = 0; i < count; ++i) {
        Record& record = m_tasks[i];
        if (record.handle && IsDue(record, true)) {
            if (record.handle.promise().state->stopRequested || !record.ownerRef) {
                End(i);
            } else {
                Step(i);
            }
        }
    }
    RemoveEnded();
}

void TaskScheduler::StopTasksOf(const Behaviour* owner) {
    for (std::size_t i = 0; i < m_tasks.size(); ++i) {
        Record& record = m_tasks[i];
        if (record.handle && record.owner == owner) {
            if (record.handle.promise().running) {
                record.handle.promise().state->stopRequested = true;
            } else {
                End(i);
            }
        }
    }
}

void TaskScheduler::Clear() {
    for (std::size_t i = 0; i < m_tasks.size(); ++i) {
        if (m_tasks[i].handle && !m_tasks[i].handle.promise().running) {
            End(i);
        }
    }
    RemoveEnded();
}

void TaskScheduler::RemoveEnded() {
    if (m_hasEnded && m_depth == 0) {
        std::erase_if(m_tasks, [](const Record& r) { return !r.handle; });
        m_hasEnded = false;
    }
}

}  // namespace engine
