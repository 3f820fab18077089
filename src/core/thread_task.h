#pragma once
// ThreadRuner and ThreadTask: plain functions run on the process thread pool, with their
// completion, result or error handed back to the main thread through ThreadManager.
//
//   auto runner = std::make_shared<ThreadRuner>();
//   runner->Task([] { return engine::Value(Crunch()); })
//       ->OnComplete([](engine::Value result) { Show(result); })
//       ->OnError([](std::exception_ptr error) { Report(error); })
//       ->Start();
//
// A task runs once. Start reads the game time and resolves the dispatcher, so it is called on
// the main thread; a task with a delay waits in its runner until an Update of that runner finds
// it due (nothing calls Update on its own). The work runs on a pool worker; Complete, then
// CompleteWithResult (or, when the work throws, only Error) run on the main thread in a
// late-frame pass. A work function that throws without an Error callback is dropped silently.
//
// Threads: the runner's list of delayed tasks is guarded by taskRunnerLocker (readers scan,
// writers add, cancel and remove). A task's fields are set on the main thread before Start and
// read by the worker afterwards; do not change them while the task runs.
//
// Ownership: runners and tasks live in shared_ptrs (a runner hands itself to its tasks). A task
// keeps its runner alive, so a chain may start on a temporary runner. A delayed task waiting in
// its runner and that runner hold each other: both live until an Update starts the task or it is
// cancelled; a waiting task given up on must be cancelled to be freed.

#include <concepts>
#include <exception>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/callback.h"
#include "core/update_interfaces.h"
#include "engine/value.h"

class DispatcherLink;
class ThreadRuner;

// A callable given to ThreadRuner::Task other than the two std::function forms.
template <class F>
concept ThreadWorkFunction =
    std::invocable<F&> && !std::is_same_v<std::remove_cvref_t<F>, std::function<void()>> &&
    !std::is_same_v<std::remove_cvref_t<F>, std::function<engine::Value()>>;

class ThreadTask : public ITask,
                   public ITaskHandler,
                   public std::enable_shared_from_this<ThreadTask> {
public:
    explicit ThreadTask(std::shared_ptr<ThreadRuner> runner) : runner(std::move(runner)) {}

    std::shared_ptr<ThreadRuner> runner;
    std::function<engine::Value()> TaskWithResult;
    std::function<void()> Task;
    Callback<engine::Value> CompleteWithResult;
    Callback<> Complete;
    Callback<std::exception_ptr> Error;
    bool ReturnResult = false;
    float DelayTime = 0;   // seconds of game time between Start and the work; 0 = at once
    double StartTime = 0;  // game time at Start

    std::shared_ptr<ITask> Delay(float time) override;
    std::shared_ptr<ITask> OnComplete(Callback<> callback) override;
    std::shared_ptr<ITask> OnComplete(Callback<engine::Value> callback) override;
    std::shared_ptr<ITask> OnError(Callback<std::exception_ptr> callback) override;
    std::shared_ptr<ITaskHandler> Start() override;
    void Cancel() override;

private:
    friend class ThreadRuner;

    // The dispatcher of the callbacks, resolved by AddTask on the main thread: a worker must not
    // create the ThreadManager. A link that does not own it, so a worker outliving it posts
    // nowhere and never ends up destroying it.
    std::shared_ptr<DispatcherLink> m_dispatcher;
};

class ThreadRuner : public std::enable_shared_from_this<ThreadRuner> {
public:
    ThreadRuner() = default;
    ThreadRuner(const ThreadRuner&) = delete;
    ThreadRuner& operator=(const ThreadRuner&) = delete;

    // A new task of this runner; a function returning nothing completes with a null result.
    std::shared_ptr<ITask> Task(std::function<void()> task);
    std::shared_ptr<ITask> Task(std::function<engine::Value()> task);
    // Any other callable: by its return type; a result that is not a Value is converted to one.
    template <ThreadWorkFunction F>
    std::shared_ptr<ITask> Task(F&& task) {
        using Result = std::invoke_result_t<F&>;
        if constexpr (std::is_void_v<Result>) {
            return Task(std::function<void()>(std::forward<F>(task)));
        } else if constexpr (std::is_same_v<std::remove_cvref_t<Result>, engine::Value>) {
            return Task(std::function<engine::Value()>(std::forward<F>(task)));
        } else {
            return Task(std::function<engine::Value()>(
                [f = std::forward<F>(task)]() mutable { return engine::ToValue(f()); }));
        }
    }

    // Main thread. Records the start time; a task with a delay waits for Update, any other goes
    // to the thread pool now. Returns the task.
    std::shared_ptr<ITaskHandler> AddTask(std::shared_ptr<ThreadTask> task);
    // Takes a waiting task out of the list; a task already handed to the pool still runs.
    void Cancel(const std::shared_ptr<ThreadTask>& task);
    // Main thread. Hands the delayed tasks that are due to the thread pool.
    void Update();
    // Pool entry point: runs `state` if it holds a ThreadTask, otherwise logs its type.
    void ThreadExecuter(engine::Value state);
    // Runs the task's work on the calling thread and posts its callbacks to the main thread.
    void RunTaskThread(const std::shared_ptr<ThreadTask>& task);

private:
    std::shared_ptr<ThreadRuner> Self();
    void Dispatch(const std::shared_ptr<ThreadTask>& task);

    std::vector<std::shared_ptr<ThreadTask>> taskRunner;
    std::shared_mutex taskRunnerLocker;
};
