// The thread pool: every job runs once, on the workers, and destruction finishes queued work.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <memory>
#include <mutex>
#include <semaphore>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/thread_pool.h"
#include "support/test_log.h"

namespace {

using engine::ThreadPool;
using namespace std::chrono_literals;

// Counts finished jobs; Wait blocks until `count` have finished or the time is up.
class Done {
public:
    void Add() {
        std::lock_guard lock(m_mutex);
        ++m_count;
        m_changed.notify_all();
    }
    bool Wait(int count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] { return m_count >= count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count = 0;
};

TEST(ThreadedThreadPoolTest, PostRunsEveryJobExactlyOnce) {
    constexpr int JOBS = 5000;
    ThreadPool pool(4);
    EXPECT_EQ(pool.WorkerCount(), 4u);
    std::vector<std::atomic<int>> runs(JOBS);
    std::mutex idsMutex;
    std::set<std::thread::id> ids;
    Done done;
    for (int i = 0; i < JOBS; ++i) {
        pool.Post([&, i] {
            runs[i].fetch_add(1);
            {
                std::lock_guard lock(idsMutex);
                ids.insert(std::this_thread::get_id());
            }
            done.Add();
        });
    }
    ASSERT_TRUE(done.Wait(JOBS));
    for (int i = 0; i < JOBS; ++i) {
        EXPECT_EQ(runs[i].load(), 1) << i;
    }
    std::lock_guard lock(idsMutex);
    EXPECT_EQ(ids.count(std::this_thread::get_id()), 0u);  // never on the posting thread
    EXPECT_LE(ids.size(), 4u);
}

TEST(ThreadedThreadPoolTest, WorkersRunJobsSideBySide) {
    // Four jobs that each wait for all four to have begun: only four workers can finish them.
    ThreadPool pool(4);
    std::atomic<int> begun{0};
    std::atomic<int> met{0};
    Done done;
    for (int i = 0; i < 4; ++i) {
        pool.Post([&] {
            begun.fetch_add(1);
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (begun.load() < 4 && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::yield();
            }
            if (begun.load() == 4) {
                met.fetch_add(1);
            }
            done.Add();
        });
    }
    ASSERT_TRUE(done.Wait(4));
    EXPECT_EQ(met.load(), 4);
}

// Signals when the worker thread that armed it ends: its thread_local copy is destroyed then.
class ExitSignal {
public:
    static void Arm(std::counting_semaphore<>& exited) { t_signal.m_exited = &exited; }
    ~ExitSignal() {
        if (m_exited != nullptr) {
            m_exited->release();
        }
    }

private:
    std::counting_semaphore<>* m_exited = nullptr;
    static thread_local ExitSignal t_signal;
};
thread_local ExitSignal ExitSignal::t_signal;

TEST(ThreadedThreadPoolTest, DestructionFinishesTheQueuedWork) {
    // Two workers are held while the third sits idle. A worker only ends once the pool is
    // stopping and the queue is empty, so the idle one ending shows that the destructor has
    // begun; only then do the held workers fill the queue and let go. Everything queued must
    // still run before the destructor returns.
    std::counting_semaphore<> exited(0);
    std::latch armed(3);
    std::latch held(2);
    std::atomic<int> ran{0};
    std::atomic<bool> followUpRan{false};
    std::binary_semaphore queued(0);
    {
        ThreadPool pool(3);
        for (int i = 0; i < 3; ++i) {
            pool.Post([&] {
                ExitSignal::Arm(exited);
                armed.arrive_and_wait();  // one on each worker
            });
        }
        armed.wait();
        pool.Post([&] {
            held.arrive_and_wait();
            exited.acquire();  // the idle worker has ended: the pool is stopping
            for (int i = 0; i < 200; ++i) {
                pool.Post([&] { ran.fetch_add(1); });
            }
            // Work posted by work while the pool drains is finished as well.
            pool.Post([&] { pool.Post([&] { followUpRan = true; }); });
            queued.release();
            ran.fetch_add(1);
        });
        pool.Post([&] {
            held.arrive_and_wait();
            queued.acquire();
            ran.fetch_add(1);
        });
        held.wait();
    }  // the destructor stops the pool here, with two workers held and one idle
    EXPECT_EQ(ran.load(), 202);
    EXPECT_TRUE(followUpRan.load());
}

TEST(ThreadedThreadPoolTest, FailingWorkIsLoggedAndThePoolGoesOn) {
    kiln::test::TestLog().Clear();
    std::atomic<int> ran{0};
    {
        ThreadPool pool(2);
        pool.Post([] { throw std::runtime_error("job broke"); });
        pool.Post([] { throw 7; });
        for (int i = 0; i < 10; ++i) {
            pool.Post([&] { ran.fetch_add(1); });
        }
    }
    EXPECT_EQ(ran.load(), 10);
    EXPECT_TRUE(kiln::test::TestLog().Contains("thread pool work failed: job broke"));
    EXPECT_TRUE(kiln::test::TestLog().Contains("thread pool work failed with an unknown error"));
}

TEST(ThreadedThreadPoolTest, SharedPoolHasAtLeastTwoWorkers) {
    ThreadPool& shared = ThreadPool::Shared();
    EXPECT_EQ(&shared, &ThreadPool::Shared());
    EXPECT_GE(shared.WorkerCount(), 2u);
    Done done;
    shared.Post([&] { done.Add(); });
    EXPECT_TRUE(done.Wait(1));
}

}  // namespace
