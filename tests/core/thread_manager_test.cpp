#include "core/thread_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/thread_pool.h"
#include "engine/time.h"
#include "support/test_log.h"
#include "support/threads.h"

namespace {

using engine::Engine;
using kiln::test::OnOtherThread;
using kiln::test::WaitForPoolIdle;

class Recorder : public IUpdate {
public:
    explicit Recorder(std::vector<std::string>& log, std::string name)
        : m_log(log), m_name(std::move(name)) {}
    void Update() override { m_log.push_back(m_name); }

private:
    std::vector<std::string>& m_log;
    std::string m_name;
};

// Records its late update, to place the late-frame pass within the frame.
class LateProbe : public engine::Behaviour {
public:
    std::vector<std::string>* log = nullptr;

protected:
    void LateUpdate() override { log->push_back("LateUpdate"); }
};

class ThreadManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Reset();
        kiln::test::TestLog().Clear();
        manager = ThreadManager::Instance();
    }
    void TearDown() override { Engine::Reset(); }

    ThreadManager* manager = nullptr;
    std::vector<std::string> log;
};

TEST_F(ThreadManagerTest, CallbackOnTheMainThreadRunsBeforeReturning) {
    EXPECT_EQ(manager->GetSceneObject()->GetName(), "ThreadManager");
    EXPECT_TRUE(manager->IsMainThread());
    bool ran = false;
    manager->MainThread(Callback<>([&] { ran = true; }));
    EXPECT_TRUE(ran);
    manager->MainThread(Callback<>());  // null: nothing
    manager->MainThread(engine::Task());
}

TEST_F(ThreadManagerTest, TaskOnTheMainThreadTakesItsFirstStepNow) {
    auto steps = [](std::vector<std::string>& out) -> engine::Task {
        out.push_back("first");
        co_await engine::NextFrame{};
        out.push_back("second");
    };
    manager->MainThread(steps(log));
    EXPECT_EQ(log, (std::vector<std::string>{"first"}));
    Engine::Frame();
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
}

TEST_F(ThreadManagerTest, UpdateListIsWalkedOncePerFrameIncludingEntriesAddedDuringTheWalk) {
    Recorder a(log, "a");
    Recorder late(log, "late");
    struct Adder : IUpdate {
        ThreadManager* manager;
        IUpdate* toAdd;
        void Update() override { manager->AddUpdate(toAdd); }
    } adder;
    adder.manager = manager;
    adder.toAdd = &late;

    manager->AddUpdate(&a);
    manager->AddUpdate(&a);
    manager->AddUpdate(nullptr);
    manager->AddUpdate(&adder);
    Engine::Frame();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "late"}));

    log.clear();
    manager->RemoveUpdate(&a);
    manager->RemoveUpdate(&a);  // absent: nothing
    Engine::Frame();
    EXPECT_EQ(log, (std::vector<std::string>{"late"}));
}

TEST_F(ThreadManagerTest, FailuresInThePassAreLoggedAndTheRestStillRuns) {
    struct Thrower : IUpdate {
        void Update() override { throw engine::InvalidOperationError("update broke"); }
    } thrower;
    Recorder after(log, "update after");
    manager->AddUpdate(&thrower);
    manager->AddUpdate(&after);
    manager->Enqueue([this] { log.push_back("item 1"); });
    manager->Enqueue([] { throw std::runtime_error("item broke"); });
    manager->Enqueue(nullptr);
    manager->Enqueue([this] { log.push_back("item 3"); });

    Engine::Frame();
    EXPECT_EQ(log, (std::vector<std::string>{"update after", "item 1", "item 3"}));
    EXPECT_TRUE(kiln::test::TestLog().Contains("update broke"));
    EXPECT_TRUE(kiln::test::TestLog().Contains("item broke"));
}

TEST_F(ThreadManagerTest, WorkQueuedByAQueuedItemRunsInTheSamePass) {
    manager->Enqueue([this] {
        log.push_back("outer");
        manager->Enqueue([this] { log.push_back("inner"); });
    });
    Engine::Frame();
    EXPECT_EQ(log, (std::vector<std::string>{"outer", "inner"}));
}

TEST_F(ThreadManagerTest, DelayedCallWaitsForGameTime) {
    int calls = 0;
    manager->DealyCall(0.5f, [&] { ++calls; });
    manager->DealyCall(0.5f, nullptr);  // nothing to call, nothing breaks
    Engine::Frame(0.25);
    EXPECT_EQ(calls, 0);
    Engine::Frame(0.25);
    EXPECT_EQ(calls, 1);
    Engine::RunFrames(30);
    EXPECT_EQ(calls, 1);
}

TEST_F(ThreadManagerTest, DelayedCallDoesNotFireWhileGameTimeStands) {
    int calls = 0;
    engine::Time::SetTimeScale(0);
    manager->DealyCall(0.5f, [&] { ++calls; });
    for (int i = 0; i < 10; ++i) {
        Engine::Frame(1.0);
    }
    EXPECT_EQ(calls, 0);
    engine::Time::SetTimeScale(1);
    Engine::Frame(0.5);
    EXPECT_EQ(calls, 1);
}

class ThreadedThreadManagerTest : public ThreadManagerTest {};

TEST_F(ThreadedThreadManagerTest, CallbackFromAnotherThreadRunsInTheNextLateFramePass) {
    auto* probe = engine::SceneObject::Create("Probe")->AddComponent<LateProbe>();
    probe->log = &log;
    Engine::Frame();  // the probe starts
    log.clear();

    bool workerSawMain = true;
    OnOtherThread([&] {
        workerSawMain = manager->IsMainThread();
        manager->MainThread(Callback<>([this] { log.push_back("posted"); }));
    });
    EXPECT_FALSE(workerSawMain);
    EXPECT_TRUE(log.empty());

    struct EndOfFrameMark {
        static engine::Task Run(std::vector<std::string>& out) {
            co_await engine::EndOfFrame{};
            out.push_back("EndOfFrame");
        }
    };
    probe->StartTask(EndOfFrameMark::Run(log));
    Engine::Frame();
    EXPECT_EQ(log, (std::vector<std::string>{"LateUpdate", "posted", "EndOfFrame"}));
}

TEST_F(ThreadedThreadManagerTest, TaskFromAnotherThreadStartsInThePass) {
    auto steps = [](std::vector<std::string>& out) -> engine::Task {
        out.push_back("first");
        co_await engine::NextFrame{};
        out.push_back("second");
    };
    OnOtherThread([&] { manager->MainThread(steps(log)); });
    EXPECT_TRUE(log.empty());
    Engine::Frame();
    EXPECT_EQ(log, (std::vector<std::string>{"first"}));
    Engine::Frame();
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
}

TEST_F(ThreadedThreadManagerTest, ThrowingCallbacksFromAnotherThreadDoNotLoseTheOthers) {
    OnOtherThread([&] {
        manager->MainThread(Callback<>([this] { log.push_back("1"); }));
        manager->MainThread(Callback<>([] { throw std::runtime_error("posted call broke"); }));
        manager->Enqueue([] { throw std::runtime_error("queued call broke"); });
        manager->MainThread(Callback<>([this] { log.push_back("4"); }));
    });
    Engine::Frame();
    EXPECT_EQ(log, (std::vector<std::string>{"1", "4"}));
    EXPECT_TRUE(kiln::test::TestLog().Contains("posted call broke"));
    EXPECT_TRUE(kiln::test::TestLog().Contains("queued call broke"));
}

TEST_F(ThreadedThreadManagerTest, ChildThreadStartsOneWorkerPerRun) {
    std::atomic<int> runs{0};
    std::atomic<bool> onMain{true};
    const auto work = [&] {
        onMain = manager->IsMainThread();
        ++runs;
    };
    manager->ChildThread(nullptr);
    manager->ChildThread(work);
    manager->ChildThread(work);
    WaitForPoolIdle();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(onMain);

    manager->ChildThread(work);  // the first has finished: still nothing
    WaitForPoolIdle();
    EXPECT_EQ(runs, 1);
}

TEST_F(ThreadedThreadManagerTest, WorkersPostingThroughTheLinkNeverKeepTheDispatcher) {
    // Queued work goes with the dispatcher, so where it is released shows where the dispatcher
    // was destroyed.
    struct ReleasedOn {
        std::thread::id* where;
        ~ReleasedOn() { *where = std::this_thread::get_id(); }
    };
    std::thread::id releasedOn;
    auto probe = std::make_shared<ReleasedOn>(&releasedOn);
    manager->Enqueue([probe] {});
    probe.reset();

    constexpr int WORKERS = 4;
    const std::shared_ptr<DispatcherLink> link = manager->Link();
    std::atomic<int> ran{0};
    std::atomic<int> refused{0};
    std::latch posting(WORKERS + 1);
    std::vector<std::thread> workers;
    for (int i = 0; i < WORKERS; ++i) {
        workers.emplace_back([&] {
            link->Post([&] { ++ran; });
            posting.count_down();
            // Until the dispatcher is gone, which only the main thread decides.
            while (link->Post([&] { ++ran; })) {
            }
            ++refused;
        });
    }
    posting.arrive_and_wait();
    Engine::Reset();  // destroys the dispatcher while the workers post
    EXPECT_EQ(releasedOn, std::this_thread::get_id());
    for (auto& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(refused, WORKERS);
    EXPECT_FALSE(link->Post([&] { ++ran; }));

    ThreadManager::Instance();  // a new dispatcher runs none of it
    Engine::RunFrames(2);
    EXPECT_EQ(ran, 0);
}

TEST_F(ThreadedThreadManagerTest, EveryPostedClosureRunsOnceInPerProducerOrder) {
    constexpr int PRODUCERS = 4;
    constexpr int PER_PRODUCER = 5000;
    std::vector<std::vector<int>> received(PRODUCERS);
    int total = 0;
    std::latch go(PRODUCERS + 1);
    std::vector<std::thread> producers;
    for (int p = 0; p < PRODUCERS; ++p) {
        producers.emplace_back([&, p] {
            go.arrive_and_wait();
            for (int i = 0; i < PER_PRODUCER; ++i) {
                // Half through tasks, half raw, both share one queue and one order.
                if (i % 2 == 0) {
                    manager->MainThread(Callback<>([&, p, i] {
                        received[p].push_back(i);
                        ++total;
                    }));
                } else {
                    manager->Enqueue([&, p, i] {
                        received[p].push_back(i);
                        ++total;
                    });
                }
            }
        });
    }
    go.arrive_and_wait();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (total < PRODUCERS * PER_PRODUCER && std::chrono::steady_clock::now() < deadline) {
        Engine::Frame();
    }
    for (auto& t : producers) {
        t.join();
    }
    Engine::RunFrames(2);  // anything extra would show up now
    ASSERT_EQ(total, PRODUCERS * PER_PRODUCER);
    for (int p = 0; p < PRODUCERS; ++p) {
        ASSERT_EQ(received[p].size(), static_cast<std::size_t>(PER_PRODUCER));
        for (int i = 0; i < PER_PRODUCER; ++i) {
            ASSERT_EQ(received[p][i], i) << "producer " << p;
        }
    }
}

}  // namespace
