#pragma once
// ThreadManager: the component singleton that hosts the runtime's long-lived step-wise tasks and
// hands work from any thread to the main thread.
//
// Once per frame, after all per-frame updates (the engine's late-frame pass), it updates the
// objects of listUpdate and then runs the functions queued in mainThreadDispatcherQueue, oldest
// first, including those queued while it runs them. A function or an IUpdate that throws is
// logged and the pass goes on with the next one.
//
// Threads: MainThread may be called from any thread; it locks mainThreadDispatcherQueueLocker
// only to enqueue. Everything else (ChildThread, AddUpdate, RemoveUpdate, DealyCall, the pass)
// belongs to the main thread.
//
// Ownership: the dispatcher is an engine object, destroyed on the main thread. Code on another
// thread posts through its DispatcherLink, which does not own it: if a worker held a shared
// reference instead, the dispatcher could be destroyed on that worker when the main thread let
// go of it meanwhile.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/callback.h"
#include "core/single_mono.h"
#include "core/update_interfaces.h"
#include "engine/task.h"

class ThreadManager;

// A way to post to one dispatcher from any thread without sharing its ownership. Once the
// dispatcher is destroyed, posts go nowhere. Its lock is held only while a post enters the
// dispatcher's queue and while the dispatcher detaches itself.
class DispatcherLink {
public:
    // MainThread(action) on the dispatcher; false, and nothing runs, once it is gone.
    bool Post(Callback<> action);
    // Enqueue(work) on the dispatcher: `work` runs in its next late-frame pass, not wrapped in a
    // task; false, and nothing runs, once it is gone.
    bool Enqueue(std::function<void()> work);

private:
    friend class ThreadManager;

    std::mutex m_mutex;
    ThreadManager* m_manager = nullptr;
};

class ThreadManager : public SingleMono<ThreadManager> {
public:
    ThreadManager();
    ~ThreadManager() override;

    // The link through which other threads post to this dispatcher.
    const std::shared_ptr<DispatcherLink>& Link() const { return m_link; }

    // The calling thread is the one that created this component.
    bool IsMainThread() const { return std::this_thread::get_id() == mainThreadId; }

    // On the main thread the task starts on this component now (its first step runs before this
    // returns); from another thread it starts in the next late-frame pass. An empty task is
    // ignored.
    void MainThread(engine::Task action);
    // On the main thread the callback runs now; from another thread it runs in the next
    // late-frame pass, as the first step of ActionWrapper(action). A null callback is ignored.
    void MainThread(Callback<> action);
    // A task whose first step calls `action`, then waits one frame.
    static engine::Task ActionWrapper(Callback<> action);

    // Runs `action` on the thread pool, once per application run: later calls do nothing, also
    // after the first worker has finished.
    void ChildThread(Callback<> action);

    // Objects updated once per frame in the late-frame pass; an object is in the list once.
    void AddUpdate(IUpdate* updateObj);
    void RemoveUpdate(IUpdate* updateObj);

    // Calls `action` after `delayTime` seconds of game time (scaled: a time scale of 0 holds it).
    void DealyCall(float delayTime, Callback<> action);
    static engine::Task DealyCallWarp(float delayTime, Callback<> action);

    // Queues a function for the next late-frame pass, from any thread, without wrapping it in a
    // task. MainThread uses it; native code that only needs a call on the main thread may too.
    void Enqueue(std::function<void()> work);

    // The late-frame pass; the engine calls it once per frame. Main thread only.
    void LateFramePass();

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    std::deque<std::function<void()>> mainThreadDispatcherQueue;
    std::mutex mainThreadDispatcherQueueLocker;
    std::thread::id mainThreadId;
    std::shared_ptr<ITask> childThreadTask;
    std::vector<IUpdate*> listUpdate;

    // Posts from other threads stop reaching this dispatcher (main thread, when it goes).
    void Detach();

    std::shared_ptr<DispatcherLink> m_link;
    std::uint64_t m_lateFrameHandler = 0;
};
