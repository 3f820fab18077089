#pragma once
// ThreadPool: a fixed set of worker threads taking work from one queue, oldest first. Work that
// raises is logged and dropped. Thread-safe; the shared pool lives for the whole process.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

class ThreadPool {
public:
    explicit ThreadPool(std::size_t workers);
    ~ThreadPool();  // finishes the queued work, then joins
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void Post(std::function<void()> work);
    std::size_t WorkerCount() const { return m_workers.size(); }

    // The process pool: one worker per core, at least two.
    static ThreadPool& Shared();

private:
    void WorkerLoop();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
};

}  // namespace engine
