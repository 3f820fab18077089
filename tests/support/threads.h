#pragma once
// Helpers of the threaded tests.

#include <cstddef>
#include <latch>
#include <memory>
#include <thread>
#include <utility>

#include "engine/thread_pool.h"

namespace kiln::test {

// Returns once every pool item posted before the call has finished: one sentinel per worker,
// all of them held until each worker has taken one.
inline void WaitForPoolIdle() {
    engine::ThreadPool& pool = engine::ThreadPool::Shared();
    const auto workers = static_cast<std::ptrdiff_t>(pool.WorkerCount());
    auto all = std::make_shared<std::latch>(workers + 1);
    for (std::ptrdiff_t i = 0; i < workers; ++i) {
        pool.Post([all] { all->arrive_and_wait(); });
    }
    all->arrive_and_wait();
}

// Runs `f` on a thread of its own and waits for it: posting as a worker would.
template <class F>
void OnOtherThread(F&& f) {
    std::thread(std::forward<F>(f)).join();
}

}  // namespace kiln::test
