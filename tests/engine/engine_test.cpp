// The frame loop as a whole: Run and Quit, late-frame handlers and Reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/time.h"
#include "support/test_log.h"

namespace {

using engine::Engine;
using engine::SceneObject;
using engine::Time;

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Reset();
        Engine::Configure(engine::EngineSettings{});
        kiln::test::TestLog().Clear();
    }
    void TearDown() override { Engine::Reset(); }
};

// Asks the engine to quit with `code` in its Update of frame `frame`.
class Quitter : public engine::Behaviour {
public:
    Quitter(std::uint64_t frame, int code) : m_frame(frame), m_code(code) {}

protected:
    void Update() override {
        if (Time::FrameCount() == m_frame) {
            Engine::Quit(m_code);
        }
    }

private:
    std::uint64_t m_frame;
    int m_code;
};

TEST_F(EngineTest, RunReturnsTheExitCodeGivenToQuit) {
    for (int code : {0, 3, -1}) {
        SCOPED_TRACE(code);
        Engine::Reset();
        SceneObject::Create("quitter")->AddComponent<Quitter>(4, code);
        EXPECT_EQ(Engine::Run(), code);
        EXPECT_EQ(Time::FrameCount(), 4u);  // the quitting frame is finished, no more
        EXPECT_TRUE(Engine::IsQuitRequested());
    }
}

TEST_F(EngineTest, RunFramesStopsOnceQuitIsRequested) {
    SceneObject::Create("quitter")->AddComponent<Quitter>(2, 9);
    Engine::RunFrames(10);
    EXPECT_EQ(Time::FrameCount(), 2u);
    Engine::Reset();
    EXPECT_FALSE(Engine::IsQuitRequested());
    Engine::RunFrames(3);
    EXPECT_EQ(Time::FrameCount(), 3u);
}

TEST_F(EngineTest, PacedRunKeepsTheTargetFrameRate) {
    engine::EngineSettings settings;
    settings.paced = true;
    settings.targetFrameRate = 100;
    Engine::Configure(settings);
    SceneObject::Create("quitter")->AddComponent<Quitter>(5, 1);
    const double start = Time::RealtimeSinceStartup();
    EXPECT_EQ(Engine::Run(), 1);
    EXPECT_GE(Time::RealtimeSinceStartup() - start, 0.035);  // four paced gaps of 10 ms
}

TEST_F(EngineTest, LateFrameHandlersRunInOrderUntilRemoved) {
    std::vector<std::string> calls;
    const auto a = Engine::AddLateFrameHandler([&] { calls.push_back("a"); });
    const auto b = Engine::AddLateFrameHandler([&] { calls.push_back("b"); });
    Engine::AddLateFrameHandler([&] { calls.push_back("c"); });
    EXPECT_NE(a, b);
    Engine::Frame();
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "c"}));

    calls.clear();
    Engine::RemoveLateFrameHandler(b);
    Engine::RemoveLateFrameHandler(b);      // again: nothing
    Engine::RemoveLateFrameHandler(12345);  // unknown: nothing
    Engine::Frame();
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "c"}));
}

TEST_F(EngineTest, LateFrameHandlersMayChangeTheListWhileTheyRun) {
    // Captures big enough to live outside the function object, so ASan sees any use after
    // the handler has been dropped or moved.
    struct Big {
        std::string name;
        char padding[64] = {};
    };
    std::vector<std::string> calls;
    std::uint64_t self = 0, later = 0;
    self = Engine::AddLateFrameHandler([&, big = Big{"self"}] {
        Engine::RemoveLateFrameHandler(self);  // a handler that runs once
        calls.push_back(big.name);
    });
    Engine::AddLateFrameHandler([&, big = Big{"remover"}] {
        Engine::RemoveLateFrameHandler(later);  // removed before its turn: skipped
        for (int i = 0; i < 20; ++i) {          // the list grows while this handler runs
            Engine::AddLateFrameHandler([&] { calls.push_back("added"); });
        }
        calls.push_back(big.name);
    });
    later = Engine::AddLateFrameHandler([&] { calls.push_back("later"); });

    Engine::Frame();
    ASSERT_EQ(calls.size(), 22u);
    EXPECT_EQ(calls[0], "self");
    EXPECT_EQ(calls[1], "remover");
    EXPECT_EQ(calls[2], "added");  // handlers added during the pass run in it
    calls.clear();
    Engine::Frame();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "self"), 0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "later"), 0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "remover"), 1);
}

TEST_F(EngineTest, FailingLateFrameHandlerIsLogged) {
    int calls = 0;
    Engine::AddLateFrameHandler([] { throw std::runtime_error("late failure"); });
    Engine::AddLateFrameHandler([&] { ++calls; });
    Engine::RunFrames(2);
    EXPECT_EQ(calls, 2);
    const auto entries = kiln::test::TestLog().Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].level, engine::LogLevel::Exception);
    EXPECT_EQ(entries[0].text, "late failure");
}

class Counter : public engine::Behaviour {
public:
    int* destroyed = nullptr;

protected:
    void OnDestroy() override { ++*destroyed; }
};

engine::Task Forever() {
    for (;;) {
        co_await engine::NextFrame{};
    }
}

TEST_F(EngineTest, ResetGivesAFreshEngine) {
    int destroyed = 0;
    SceneObject* plain = SceneObject::Create("plain");
    plain->AddComponent<Counter>()->destroyed = &destroyed;
    SceneObject* kept = SceneObject::Create("kept");
    auto* keptCounter = kept->AddComponent<Counter>();
    keptCounter->destroyed = &destroyed;
    Engine::KeepAcrossScenes(kept);
    engine::ObjectRef<SceneObject> keptRef(kept);
    engine::TaskHandle task = keptCounter->StartTask(Forever());
    int lateCalls = 0;
    Engine::AddLateFrameHandler([&] { ++lateCalls; });
    Engine::Destroy(plain);  // pending destruction is dropped along with everything else
    Engine::LoadScene("Other");
    Time::SetTimeScale(2);
    Engine::Quit(5);

    Engine::Reset();
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(keptRef, nullptr);
    EXPECT_TRUE(Engine::GetRootObjects().empty());
    EXPECT_TRUE(task.IsDone());
    EXPECT_EQ(Engine::Tasks().Count(), 0u);
    EXPECT_EQ(Engine::GetActiveSceneName(), "Main");
    EXPECT_FALSE(Engine::IsQuitRequested());
    EXPECT_EQ(Time::FrameCount(), 0u);
    EXPECT_EQ(Time::TimeScale(), 1.0);
    Engine::Frame();
    EXPECT_EQ(lateCalls, 0);
    EXPECT_EQ(Time::FrameCount(), 1u);
}

}  // namespace
