#include "core/thread_manager.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/thread_task.h"
#include "engine/caught_errors.h"
#include "engine/engine.h"
#include "engine/log.h"

namespace {

// Runs one item of the pass; an exception is logged so the items after it still run.
template <class F>
void RunLogged(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        engine::CaughtErrors::RecordCurrent();
        engine::Log::Exception("{0}", e.what());
    } catch (...) {
        engine::CaughtErrors::RecordCurrent();
        engine::Log::Exception("unknown error on the main-thread dispatcher");
    }
}

}  // namespace

bool DispatcherLink::Post(Callback<> action) {
    std::unique_lock lock(m_mutex);
    ThreadManager* manager = m_manager;
    if (manager == nullptr) {
        return false;
    }
    if (manager->IsMainThread()) {
        // The action runs now and may destroy the dispatcher. Only this thread destroys it, so
        // it cannot go away before the call.
        lock.unlock();
    }
    manager->MainThread(std::move(action));
    return true;
}

bool DispatcherLink::Enqueue(std::function<void()> work) {
    std::lock_guard lock(m_mutex);
    if (m_manager == nullptr) {
        return false;
    }
    m_manager->Enqueue(std::move(work));
    return true;
}

ThreadManager::ThreadManager()
    : mainThreadId(std::this_thread::get_id()), m_link(std::make_shared<DispatcherLink>()) {
    m_link->m_manager = this;
}

ThreadManager::~ThreadManager() {
    Detach();
}

void ThreadManager::Detach() {
    std::lock_guard lock(m_link->m_mutex);
    m_link->m_manager = nullptr;
}

void ThreadManager::Awake() {
    SingleMono::Awake();
    m_lateFrameHandler = engine::Engine::AddLateFrameHandler([this] { LateFramePass(); });
}

void ThreadManager::OnDestroy() {
    Detach();
    engine::Engine::RemoveLateFrameHandler(m_lateFrameHandler);
    m_lateFrameHandler = 0;
    SingleMono::OnDestroy();
}

void ThreadManager::MainThread(engine::Task action) {
    if (!action) {
        return;
    }
    if (IsMainThread()) {
        StartTask(std::move(action));
        return;
    }
    // std::function needs a copyable target and a task is move-only: share it.
    auto task = std::make_shared<engine::Task>(std::move(action));
    Enqueue([this, task = std::move(task)] { StartTask(std::move(*task)); });
}

void ThreadManager::MainThread(Callback<> action) {
    if (!action) {
        return;
    }
    if (IsMainThread()) {
        action();
        return;
    }
    MainThread(ActionWrapper(std::move(action)));
}

engine::Task ThreadManager::ActionWrapper(Callback<> action) {
    action();
    co_await engine::NextFrame{};
}

void ThreadManager::ChildThread(Callback<> action) {
    if (!action || childThreadTask) {
        return;
    }
    auto runner = std::make_shared<ThreadRuner>();
    childThreadTask =
        runner->Task(std::function<void()>([action = std::move(action)] { action(); }));
    childThreadTask->Start();
}

void ThreadManager::AddUpdate(IUpdate* updateObj) {
    if (std::find(listUpdate.begin(), listUpdate.end(), updateObj) == listUpdate.end()) {
        listUpdate.push_back(updateObj);
    }
}

void ThreadManager::RemoveUpdate(IUpdate* updateObj) {
    auto it = std::find(listUpdate.begin(), listUpdate.end(), updateObj);
    if (it != listUpdate.end()) {
        listUpdate.erase(it);
    }
}

void ThreadManager::DealyCall(float delayTime, Callback<> action) {
    MainThread(DealyCallWarp(delayTime, std::move(action)));
}

engine::Task ThreadManager::DealyCallWarp(float delayTime, Callback<> action) {
    co_await engine::Seconds{delayTime};
    if (action) {
        action();
    }
}

void ThreadManager::Enqueue(std::function<void()> work) {
    std::lock_guard lock(mainThreadDispatcherQueueLocker);
    mainThreadDispatcherQueue.push_back(std::move(work));
}

void ThreadManager::LateFramePass() {
    // An item may destroy this component at once; keep its memory until the pass returns.
    const std::shared_ptr<engine::Object> keepAlive = shared_from_this();
    // By index and re-reading the size: an update may add (or remove) entries.
    for (std::size_t i = 0; i < listUpdate.size(); ++i) {
        if (IUpdate* entry = listUpdate[i]) {
            RunLogged([entry] { entry->Update(); });
        }
    }
    // One item at a time, called outside the lock, so producers are never held up by a call and
    // items queued by a call run in this pass too.
    std::function<void()> work;
    while (!IsDestroyed()) {
        {
            std::lock_guard lock(mainThreadDispatcherQueueLocker);
            if (mainThreadDispatcherQueue.empty()) {
                break;
            }
            work = std::move(mainThreadDispatcherQueue.front());
            mainThreadDispatcherQueue.pop_front();
        }
        if (work) {
            RunLogged(work);
        }
    }
}
