// The thread pool: every job runs once, on the workers, and destruction finishes queued work.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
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

TEST(ThreadedThreadPoolTest, DestructionFinishesTheQueuedWork) {
    std::atomic<int> ran{0};
    std::atomic<bool> followUpRan{false};
    std::atomic<bool> open{false};
    std::thread opener;
    {
        ThreadPool pool(2);
        // Hold both workers so that the rest is still queued when the pool is destroyed.
        for (int i = 0; i < 2; ++i) {
            pool.Post([&] {
                while (!open.load()) {
                    std::this_thread::sleep_for(1ms);
                }
                ran.fetch_add(1);
            });
        }
        for (int i = 0; i < 200; ++i) {
            pool.Post([&] { ran.fetch_add(1); });
        }
        // Work posted by work while the pool drains is finished as well.
        pool.Post([&] { pool.Post([&] { followUpRan = true; }); });
        opener = std::thread([&] {
            std::this_thread::sleep_for(20ms);
            open = true;
        });
    }  // the destructor waits here, with the workers held and the queue full
    EXPECT_EQ(ran.load(), 202);
    EXPECT_TRUE(followUpRan.load());
    opener.join();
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
