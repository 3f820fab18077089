#include "core/thread_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <latch>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/thread_manager.h"
#include "engine/engine.h"
#include "engine/thread_pool.h"
#include "support/test_log.h"
#include "support/threads.h"

namespace {

using engine::Engine;
using kiln::test::WaitForPoolIdle;

std::string MessageOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    }
}

// Every test here involves the pool's workers, if only to wait for them.
class ThreadedThreadRunerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Reset();
        kiln::test::TestLog().Clear();
        manager = ThreadManager::Instance();
    }
    void TearDown() override {
        WaitForPoolIdle();
        Engine::Reset();
    }

    // The work has run and its callbacks, if any, have had their late-frame pass.
    void Settle() {
        WaitForPoolIdle();
        Engine::Frame();
    }

    ThreadManager* manager = nullptr;
    std::shared_ptr<ThreadRuner> runner = std::make_shared<ThreadRuner>();
    std::vector<std::string> log;
};

TEST_F(ThreadedThreadRunerTest, NonTaskStatesAreLoggedWithTheirTypeName) {
    struct Unrelated {};
    const struct {
        engine::Value state;
        const char* text;
    } cases[] = {
        {engine::Value(42), "type 'long' not supported!"},
        {engine::Value("x"), "type 'string' not supported!"},
        {engine::Value::Box(Unrelated{}), "type 'Unrelated' not supported!"},
    };
    for (const auto& c : cases) {
        runner->ThreadExecuter(c.state);
        EXPECT_TRUE(kiln::test::TestLog().Contains(c.text)) << c.text;
    }
}

TEST_F(ThreadedThreadRunerTest, WithoutStartOrWithoutUpdateNothingRuns) {
    std::atomic<int> runs{0};
    runner->Task([&] { ++runs; });  // never started
    std::shared_ptr<ITaskHandler> waiting =
        runner->Task([&] { ++runs; })->Delay(1)->Start();  // never updated
    Engine::RunFrames(120);
    Settle();
    EXPECT_EQ(runs, 0);
    // A waiting task and its runner hold each other; cancelling is what lets both go.
    waiting->Cancel();
}

TEST_F(ThreadedThreadRunerTest, CompletionsRunOnTheMainThreadParameterlessFirst) {
    std::atomic<bool> workOnMain{true};
    std::vector<std::thread::id> callbackThreads;
    runner
        ->Task([&] {
            workOnMain = manager->IsMainThread();
            return 7;  // not a Value: converted
        })
        ->OnComplete(Callback<engine::Value>([&](engine::Value result) {
            log.push_back("result " + result.ToString());
            callbackThreads.push_back(std::this_thread::get_id());
        }))
        ->OnComplete(Callback<>([&] {
            log.push_back("complete");
            callbackThreads.push_back(std::this_thread::get_id());
        }))
        ->Start();
    EXPECT_TRUE(log.empty());
    Settle();
    EXPECT_FALSE(workOnMain);
    EXPECT_EQ(log, (std::vector<std::string>{"complete", "result 7"}));
    for (auto id : callbackThreads) {
        EXPECT_EQ(id, std::this_thread::get_id());
    }
}

TEST_F(ThreadedThreadRunerTest, WorkWithoutResultCompletesWithNull) {
    std::atomic<int> runs{0};
    std::shared_ptr<ITask> task = runner->Task([&] { ++runs; });
    auto* threadTask = dynamic_cast<ThreadTask*>(task.get());
    ASSERT_NE(threadTask, nullptr);
    EXPECT_FALSE(threadTask->ReturnResult);
    EXPECT_EQ(task->OnComplete([&](engine::Value result) {
        log.push_back(result.IsNull() ? "null" : result.ToString());
    }),
              task);
    task->Start();
    Settle();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"null"}));
}

TEST_F(ThreadedThreadRunerTest, ErrorGoesOnlyToTheErrorCallback) {
    runner->Task([]() -> engine::Value { throw std::runtime_error("work broke"); })
        ->OnComplete([&] { log.push_back("complete"); })
        ->OnComplete([&](engine::Value) { log.push_back("result"); })
        ->OnError([&](std::exception_ptr error) { log.push_back("error " + MessageOf(error)); })
        ->Start();
    Settle();
    Engine::Frame();
    EXPECT_EQ(log, (std::vector<std::string>{"error work broke"}));
}

TEST_F(ThreadedThreadRunerTest, ErrorWithoutErrorCallbackIsDroppedSilently) {
    runner->Task([] { throw std::runtime_error("work broke"); })
        ->OnComplete([&] { log.push_back("complete"); })
        ->Start();
    Settle();
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(kiln::test::TestLog().Contains("work broke"));
}

TEST_F(ThreadedThreadRunerTest, DelayedTaskStartsOnlyWhenAnUpdateFindsItDue) {
    std::atomic<int> runs{0};
    Engine::Frame(10.0);
    runner->Task([&] { ++runs; })->Delay(2)->OnComplete([&] { log.push_back("done"); })->Start();

    Engine::Frame(1.9);  // game time 11.9
    runner->Update();
    Settle();
    EXPECT_EQ(runs, 0);

    Engine::Frame(0.1);  // game time 12.0
    runner->Update();
    Settle();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"done"}));

    runner->Update();  // removed once started: it does not run again
    Settle();
    EXPECT_EQ(runs, 1);
}

TEST_F(ThreadedThreadRunerTest, CancelledDelayedTaskNeverStarts) {
    std::atomic<int> runs{0};
    std::shared_ptr<ITaskHandler> cancelled = runner->Task([&] { ++runs; })->Delay(1)->Start();
    runner->Task([&] { runs += 10; })->Delay(1)->Start();
    cancelled->Cancel();
    Engine::Frame(1.0);
    runner->Update();
    cancelled->Cancel();  // no longer waiting: nothing
    Settle();
    EXPECT_EQ(runs, 10);
}

TEST_F(ThreadedThreadRunerTest, WorkOutlivingTheDispatcherPostsNowhere) {
    std::latch release(1);
    std::atomic<bool> finished{false};
    runner
        ->Task([&] {
            release.wait();
            finished = true;
        })
        ->OnComplete([&] { log.push_back("complete"); })
        ->Start();
    Engine::Reset();  // the dispatcher is destroyed while the work runs
    release.count_down();
    WaitForPoolIdle();
    EXPECT_TRUE(finished);
    ThreadManager::Instance();  // a new dispatcher does not inherit the old one's work
    Engine::RunFrames(2);
    EXPECT_TRUE(log.empty());
}

TEST_F(ThreadedThreadRunerTest, ManyTasksFromManyWorkersAllComplete) {
    constexpr int TASKS = 200;
    int completed = 0;
    long sum = 0;
    for (int i = 0; i < TASKS; ++i) {
        runner->Task([i] { return i; })
            ->OnComplete([&](engine::Value v) {
                ++completed;
                sum += v.AsInteger();
            })
            ->Start();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (completed < TASKS && std::chrono::steady_clock::now() < deadline) {
        Engine::Frame();
    }
    EXPECT_EQ(completed, TASKS);
    EXPECT_EQ(sum, static_cast<long>(TASKS) * (TASKS - 1) / 2);
}

}  // namespace
