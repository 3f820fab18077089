#include "core/thread_task.h"

#include <algorithm>
#include <mutex>

#include "core/thread_manager.h"
#include "engine/errors.h"
#include "engine/log.h"
#include "engine/thread_pool.h"
#include "engine/time.h"

namespace {

// Posts `callback` to the task's dispatcher; when the dispatcher is gone it goes nowhere.
void PostToMain(const std::shared_ptr<DispatcherLink>& dispatcher, Callback<> callback) {
    if (dispatcher) {
        dispatcher->Post(std::move(callback));
    }
}

}  // namespace

std::shared_ptr<ITask> ThreadTask::Delay(float time) {
    DelayTime = time;
    return shared_from_this();
}

std::shared_ptr<ITask> ThreadTask::OnComplete(Callback<> callback) {
    Complete = std::move(callback);
    return shared_from_this();
}

std::shared_ptr<ITask> ThreadTask::OnComplete(Callback<engine::Value> callback) {
    CompleteWithResult = std::move(callback);
    return shared_from_this();
}

std::shared_ptr<ITask> ThreadTask::OnError(Callback<std::exception_ptr> callback) {
    Error = std::move(callback);
    return shared_from_this();
}

std::shared_ptr<ITaskHandler> ThreadTask::Start() {
    if (!runner) {
        throw engine::InvalidOperationError("the task has no runner");
    }
    return runner->AddTask(shared_from_this());
}

void ThreadTask::Cancel() {
    if (runner) {
        runner->Cancel(shared_from_this());
    }
}

std::shared_ptr<ThreadRuner> ThreadRuner::Self() {
    std::shared_ptr<ThreadRuner> self = weak_from_this().lock();
    if (!self) {
        throw engine::InvalidOperationError("a ThreadRuner must be owned by a shared_ptr");
    }
    return self;
}

std::shared_ptr<ITask> ThreadRuner::Task(std::function<void()> task) {
    auto result = std::make_shared<ThreadTask>(Self());
    result->Task = std::move(task);
    result->ReturnResult = false;
    return result;
}

std::shared_ptr<ITask> ThreadRuner::Task(std::function<engine::Value()> task) {
    auto result = std::make_shared<ThreadTask>(Self());
    result->TaskWithResult = std::move(task);
    result->ReturnResult = true;
    return result;
}

std::shared_ptr<ITaskHandler> ThreadRuner::AddTask(std::shared_ptr<ThreadTask> task) {
    if (!task) {
        throw engine::ArgumentError("task is null");
    }
    task->StartTime = engine::Time::GameTime();
    task->m_dispatcher = ThreadManager::Instance()->Link();
    if (task->DelayTime > 0) {
        std::unique_lock lock(taskRunnerLocker);
        taskRunner.push_back(task);
    } else {
        Dispatch(task);
    }
    return task;
}

void ThreadRuner::Cancel(const std::shared_ptr<ThreadTask>& task) {
    std::unique_lock lock(taskRunnerLocker);
    auto it = std::find(taskRunner.begin(), taskRunner.end(), task);
    if (it != taskRunner.end()) {
        taskRunner.erase(it);
    }
}

void ThreadRuner::Update() {
    const double now = engine::Time::GameTime();
    const auto isDue = [now](const std::shared_ptr<ThreadTask>& task) {
        return task->StartTime + static_cast<double>(task->DelayTime) <= now;
    };
    {
        // The common case, nothing due, needs only the read lock.
        std::shared_lock lock(taskRunnerLocker);
        if (std::none_of(taskRunner.begin(), taskRunner.end(), isDue)) {
            return;
        }
    }
    std::vector<std::shared_ptr<ThreadTask>> due;
    {
        // Tested again under the write lock: a task cancelled in between is gone from the list
        // and is neither started nor removed twice.
        std::unique_lock lock(taskRunnerLocker);
        std::erase_if(taskRunner, [&](std::shared_ptr<ThreadTask>& task) {
            if (!isDue(task)) {
                return false;
            }
            due.push_back(std::move(task));
            return true;
        });
    }
    for (const auto& task : due) {
        Dispatch(task);
    }
}

void ThreadRuner::Dispatch(const std::shared_ptr<ThreadTask>& task) {
    engine::ThreadPool::Shared().Post(
        [self = Self(), task] { self->ThreadExecuter(engine::Value(task)); });
}

void ThreadRuner::ThreadExecuter(engine::Value state) {
    try {
        if (std::shared_ptr<ThreadTask> task = state.AsObject<ThreadTask>()) {
            RunTaskThread(task);
        } else {
            engine::Log::Error("type '{0}' not supported!", state.TypeName());
        }
    } catch (const std::exception& e) {
        engine::Log::Info("{0}", e.what());
    } catch (...) {
        engine::Log::Info("unknown error in a thread task");
    }
}

void ThreadRuner::RunTaskThread(const std::shared_ptr<ThreadTask>& task) {
    engine::Value result;
    try {
        if (task->ReturnResult) {
            result = task->TaskWithResult();
        } else {
            task->Task();
        }
    } catch (...) {
        if (task->Error) {
            PostToMain(task->m_dispatcher,
                       [error = task->Error, e = std::current_exception()] { error(e); });
        }
        return;
    }
    if (task->Complete) {
        PostToMain(task->m_dispatcher, task->Complete);
    }
    if (task->CompleteWithResult) {
        PostToMain(task->m_dispatcher, [complete = task->CompleteWithResult,
                                        result = std::move(result)] { complete(result); });
    }
}
