#pragma once
// The interfaces of the main-thread dispatcher and the worker tasks:
//   IUpdate       an object updated once per frame in the dispatcher's late-frame pass
//   ITask         a piece of work for the thread pool, configured by chained calls, then started
//   ITaskHandler  what Start returns: a way to cancel a task that still waits for its delay

#include <exception>
#include <memory>

#include "core/callback.h"
#include "engine/value.h"

class IUpdate {
public:
    virtual ~IUpdate() = default;
    virtual void Update() = 0;
};

class ITaskHandler {
public:
    virtual ~ITaskHandler() = default;
    virtual void Cancel() = 0;
};

class ITask {
public:
    virtual ~ITask() = default;
    // Each setter returns the task itself, so calls chain:
    //   runner->Task(work)->Delay(2)->OnComplete(done)->OnError(failed)->Start();
    virtual std::shared_ptr<ITask> Delay(float time) = 0;
    virtual std::shared_ptr<ITask> OnComplete(Callback<> callback) = 0;
    virtual std::shared_ptr<ITask> OnComplete(Callback<engine::Value> callback) = 0;
    // The error is the exception the work raised, as caught on the worker.
    virtual std::shared_ptr<ITask> OnError(Callback<std::exception_ptr> callback) = 0;
    virtual std::shared_ptr<ITaskHandler> Start() = 0;
};
