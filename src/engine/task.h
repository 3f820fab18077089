#pragma once
// Step-wise tasks: C++20 coroutines run on the main thread by the engine. A task runs on a
// behaviour and ends with it. Its first step runs when it is started; each `co_await` names
// what it waits for:
//   co_await engine::NextFrame{};       the next frame
//   co_await engine::Seconds{1.5};      1.5 seconds of game time (scaled)
//   co_await engine::EndOfFrame{};      the end of the current frame, after the late-frame pass
//   co_await SomeTask();                another task: starts it on the same behaviour and
//                                       resumes when it has ended, whatever its outcome
//   co_await handle;                    a started task (TaskHandle), likewise
//   co_await waitObject;                any object with `bool KeepWaiting()`, tested each frame
// Apart from the end-of-frame wait, a task never takes two steps in one frame. An exception
// that escapes a task ends it and is logged.

#include <concepts>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace engine {

class Behaviour;
class Task;

struct NextFrame {};
struct EndOfFrame {};
struct Seconds {
    double seconds;
};

template <class W>
concept WaitObject = requires(W& w) {
    { w.KeepWaiting() } -> std::convertible_to<bool>;
};

// Keeps waiting while its test returns true.
class WaitWhile {
public:
    explicit WaitWhile(std::function<bool()> test) : m_test(std::move(test)) {}
    bool KeepWaiting() { return m_test(); }

private:
    std::function<bool()> m_test;
};

// Keeps waiting until its test returns true.
class WaitUntil {
public:
    explicit WaitUntil(std::function<bool()> test) : m_test(std::move(test)) {}
    bool KeepWaiting() { return !m_test(); }

private:
    std::function<bool()> m_test;
};

// Shared between a running task, its handles and the tasks that wait for it.
struct TaskState {
    bool done = false;
    bool stopRequested = false;
    std::exception_ptr error;
};

// A handle to a started task.
class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<TaskState> state) : m_state(std::move(state)) {}

    bool IsRunning() const { return m_state && !m_state->done && !m_state->stopRequested; }
    bool IsDone() const { return m_state && m_state->done; }
    // The exception that ended the task, if one did.
    std::exception_ptr Error() const { return m_state ? m_state->error : nullptr; }
    // Ends the task before its next step.
    void Stop() const {
        if (m_state) {
            m_state->stopRequested = true;
        }
    }
    explicit operator bool() const { return static_cast<bool>(m_state); }
    bool operator==(const TaskHandle&) const = default;
    const std::shared_ptr<TaskState>& State() const { return m_state; }

private:
    std::shared_ptr<TaskState> m_state;
};

// What a suspended task waits for.
struct TaskWait {
    enum class Kind : std::uint8_t { None, NextFrame, EndOfFrame, GameTime, Task, Object };
    Kind kind = Kind::None;
    double until = 0;
    std::shared_ptr<TaskState> task;
    void* object = nullptr;
    bool (*keepWaiting)(void*) = nullptr;
};

class Task {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct Suspend {
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<>) const noexcept {}
        void await_resume() const noexcept {}
    };

    struct promise_type {
        std::shared_ptr<TaskState> state = std::make_shared<TaskState>();
        TaskWait wait;
        Behaviour* owner = nullptr;
        bool running = false;

        Task get_return_object() { return Task(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { state->error = std::current_exception(); }

        Suspend WaitFor(TaskWait::Kind kind) {
            wait = TaskWait{};
            wait.kind = kind;
            return {};
        }
        Suspend await_transform(NextFrame) { return WaitFor(TaskWait::Kind::NextFrame); }
        Suspend await_transform(EndOfFrame) { return WaitFor(TaskWait::Kind::EndOfFrame); }
        Suspend await_transform(Seconds s);
        Suspend await_transform(Task&& task);
        Suspend await_transform(const TaskHandle& handle);
        template <WaitObject W>
        Suspend await_transform(W& object) {
            WaitFor(TaskWait::Kind::Object);
            wait.object = &object;
            wait.keepWaiting = [](void* p) {
                return static_cast<bool>(static_cast<W*>(p)->KeepWaiting());
            };
            return {};
        }
        template <WaitObject W>
        Suspend await_transform(W&& object) {
            // The awaited temporary lives until the co_await expression completes.
            return await_transform(static_cast<W&>(object));
        }
    };

    Task() = default;
    Task(Task&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            Reset();
            m_handle = std::exchange(other.m_handle, nullptr);
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { Reset(); }

    explicit operator bool() const { return static_cast<bool>(m_handle); }

private:
    friend class TaskScheduler;
    explicit Task(Handle handle) : m_handle(handle) {}
    // A task that was never started is destroyed with its object.
    void Reset() {
        if (m_handle) {
            m_handle.destroy();
            m_handle = nullptr;
        }
    }
    Handle Release() { return std::exchange(m_handle, nullptr); }

    Handle m_handle;
};

}  // namespace engine
