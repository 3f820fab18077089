#pragma once
// TaskScheduler: runs the started tasks of the engine. The frame loop calls ResumeFrameTasks
// after the updates and ResumeEndOfFrameTasks after the late-frame pass. Main thread only.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/object.h"
#include "engine/task.h"

namespace engine {

class TaskScheduler {
public:
    ~TaskScheduler();

    // Starts `task` on `owner` and runs its first step now.
    TaskHandle Start(Behaviour* owner, Task task);
    void ResumeFrameTasks();
    void ResumeEndOfFrameTasks();
    // Ends every task of `owner` (the running one, if any, after its current step).
    void StopTasksOf(const Behaviour* owner);
    // Ends every task.
    void Clear();
    std::size_t Count() const { return m_tasks.size(); }

private:
    struct Record {
        Task::Handle handle;
        const Behaviour* owner;
        ObjectRef<Behaviour> ownerRef;
        std::uint64_t lastStepFrame;
    };

    bool IsDue(const Record& record, bool endOfFrame) const;
    void Step(std::size_t index);
    void End(std::size_t index);
    void RemoveEnded();

    std::vector<Record> m_tasks;
    int m_depth = 0;  // steps in progress (a step may start a task, which steps at once)
    bool m_hasEnded = false;
};

}  // namespace engine
