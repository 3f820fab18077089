// Step-wise tasks: when each kind of wait resumes, how tasks end (with their behaviour, stopped,
// failing) and delayed calls.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/task.h"
#include "engine/time.h"
#include "support/test_log.h"

namespace {

using engine::EndOfFrame;
using engine::Engine;
using engine::NextFrame;
using engine::SceneObject;
using engine::Seconds;
using engine::Task;
using engine::TaskHandle;
using engine::Time;
using Trace = std::vector<std::string>;

Trace& Recorded() {
    static Trace trace;
    return trace;
}
Trace Take() {
    return std::exchange(Recorded(), {});
}
void Note(const std::string& what) {
    Recorded().push_back(what + "@" + std::to_string(Time::FrameCount()));
}

class Host : public engine::Behaviour {};

// Notes each of `steps` steps, one per frame, then its end.
Task Ticker(std::string name, int steps) {
    for (int i = 0; i < steps; ++i) {
        Note(name);
        co_await NextFrame{};
    }
    Note(name + " end");
}

class TaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Reset();
        Engine::Configure(engine::EngineSettings{});
        Recorded().clear();
        kiln::test::TestLog().Clear();
    }
    void TearDown() override { Engine::Reset(); }

    static Host* NewHost(const char* name = "host") {
        return SceneObject::Create(name)->AddComponent<Host>();
    }
};

TEST_F(TaskTest, FirstStepRunsAtOnceAndNextFrameResumesOncePerFrame) {
    Host* host = NewHost();
    TaskHandle handle = host->StartTask(Ticker("t", 3));
    EXPECT_EQ(Take(), Trace{"t@0"});
    EXPECT_TRUE(handle.IsRunning());
    Engine::RunFrames(2);
    EXPECT_EQ(Take(), (Trace{"t@1", "t@2"}));
    Engine::Frame();
    EXPECT_EQ(Take(), Trace{"t end@3"});
    EXPECT_TRUE(handle.IsDone());
    EXPECT_FALSE(handle.IsRunning());
    EXPECT_EQ(handle.Error(), nullptr);
    EXPECT_EQ(Engine::Tasks().Count(), 0u);
}

// Notes its updates and starts `task` in its first Update.
class Phases : public engine::Behaviour {
public:
    Task (*task)() = nullptr;

protected:
    void Update() override {
        Note("Update");
        if (task != nullptr) {
            StartTask(std::exchange(task, nullptr)());
        }
    }
    void LateUpdate() override { Note("LateUpdate"); }
};

Task EveryFrame() {
    for (;;) {
        co_await NextFrame{};
        Note("task");
    }
}
Task EveryEndOfFrame() {
    for (;;) {
        co_await EndOfFrame{};
        Note("eof");
    }
}

TEST_F(TaskTest, WaitsResumeInTheirPhaseOfTheFrame) {
    Host* host = NewHost();
    host->StartTask(EveryEndOfFrame());
    host->StartTask(EveryFrame());
    SceneObject::Create("phases")->AddComponent<Phases>();
    Engine::AddLateFrameHandler([] { Note("late"); });
    Engine::RunFrames(2);
    EXPECT_EQ(Take(), (Trace{"Update@1", "task@1", "LateUpdate@1", "late@1", "eof@1", "Update@2",
                             "task@2", "LateUpdate@2", "late@2", "eof@2"}));
}

TEST_F(TaskTest, TaskStartedDuringAFrame) {
    struct Case {
        Task (*task)();
        Trace trace;
    };
    const std::vector<Case> cases = {
        // A NextFrame wait begun during Update resumes in the next frame, not this one.
        {+[]() -> Task { return Ticker("t", 1); }, {"Update@1", "t@1", "Update@2", "t end@2"}},
        // An end-of-frame wait begun during Update ends this frame.
        {EveryEndOfFrame, {"Update@1", "eof@1", "Update@2", "eof@2"}},
    };
    for (const auto& c : cases) {
        Engine::Reset();
        Take();
        auto* phases = SceneObject::Create("phases")->AddComponent<Phases>();
        phases->task = c.task;
        Engine::RunFrames(2);
        Trace trace;
        for (const auto& entry : Take()) {
            if (entry.rfind("LateUpdate", 0) != 0) {
                trace.push_back(entry);
            }
        }
        EXPECT_EQ(trace, c.trace);
    }
}

Task WaitSeconds(double seconds) {
    co_await Seconds{seconds};
    Note("waited");
}

TEST_F(TaskTest, SecondsCountGameTime) {
    struct Case {
        double scale;
        double seconds;
        std::uint64_t frame;  // 0: never
    };
    const std::vector<Case> cases = {
        {1.0, 1.0, 4}, {0.5, 1.0, 8}, {2.0, 1.0, 2}, {1.0, 0.0, 1}, {1.0, 0.3, 2}, {0.0, 1.0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " seconds " << c.seconds);
        Engine::Reset();
        Take();
        Time::SetTimeScale(c.scale);
        NewHost()->StartTask(WaitSeconds(c.seconds));
        std::uint64_t resumed = 0;
        for (int i = 0; i < 40 && resumed == 0; ++i) {
            Engine::Frame(0.25);
            if (!Recorded().empty()) {
                resumed = Time::FrameCount();
            }
        }
        EXPECT_EQ(resumed, c.frame);
        if (c.frame != 0) {
            EXPECT_GE(Time::GameTime(), c.seconds);
        }
    }
}

// Ends as `kind` says, noting the frame it ends in.
Task Child(std::string kind) {
    if (kind == "at once") {
        Note("child end");
        co_return;
    }
    co_await NextFrame{};
    if (kind == "throws") {
        Note("child end");
        throw std::runtime_error("child failed");
    }
    co_await NextFrame{};
    Note("child end");
}

Task AwaitChild(std::string kind) {
    co_await Child(std::move(kind));
    Note("parent");
}

Task AwaitHandle(TaskHandle handle) {
    co_await handle;
    Note(handle.IsDone() ? "parent" : "parent too early");
}

// The frame of the note that begins with `prefix`, or -1.
int FrameOf(const Trace& trace, const std::string& prefix) {
    for (const auto& entry : trace) {
        if (entry.rfind(prefix + "@", 0) == 0) {
            return std::stoi(entry.substr(prefix.size() + 1));
        }
    }
    return -1;
}

TEST_F(TaskTest, AwaitingATaskResumesWhenItEndsWhateverItsOutcome) {
    for (const char* kind : {"completes", "throws", "at once"}) {
        SCOPED_TRACE(kind);
        Engine::Reset();
        Take();
        kiln::test::TestLog().Clear();
        TaskHandle parent = NewHost()->StartTask(AwaitChild(kind));
        Engine::RunFrames(5);
        const Trace trace = Take();
        const int end = FrameOf(trace, "child end");
        const int resumed = FrameOf(trace, "parent");
        ASSERT_GE(end, 0);
        EXPECT_TRUE(resumed == end + 1 || (resumed == end && end > 0)) << resumed << " " << end;
        EXPECT_EQ(trace.size(), 2u);
        EXPECT_TRUE(parent.IsDone());
        EXPECT_EQ(parent.Error(), nullptr);  // the child's failure is the child's
        EXPECT_EQ(kiln::test::TestLog().Contains("task failed: child failed"),
                  std::string(kind) == "throws");
    }
}

TEST_F(TaskTest, AwaitingAHandleResumesWhenThatTaskIsStoppedOrLosesItsBehaviour) {
    for (bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stopped" : "owner destroyed");
        Engine::Reset();
        Take();
        Host* other = NewHost("other");
        TaskHandle awaited = other->StartTask(Ticker("child", 100));
        NewHost()->StartTask(AwaitHandle(awaited));
        Engine::RunFrames(2);
        if (stop) {
            awaited.Stop();
        } else {
            Engine::DestroyImmediate(other->GetSceneObject());
        }
        Engine::RunFrames(3);
        const Trace trace = Take();
        const int resumed = FrameOf(trace, "parent");
        EXPECT_TRUE(resumed == 3 || resumed == 4) << resumed;
        EXPECT_EQ(FrameOf(trace, "parent too early"), -1);
        EXPECT_EQ(FrameOf(trace, "child"), 0);
        EXPECT_EQ(trace.size(), 4u);  // child@0..2 and the parent
    }
}

bool g_ready = false;

Task WaitFor(int kind) {
    if (kind == 0) {
        co_await engine::WaitUntil([] { return g_ready; });
    } else {
        co_await engine::WaitWhile([] { return !g_ready; });
    }
    Note("ready");
}

TEST_F(TaskTest, WaitUntilAndWaitWhile) {
    for (int kind : {0, 1}) {
        SCOPED_TRACE(kind == 0 ? "WaitUntil" : "WaitWhile");
        Engine::Reset();
        Take();
        g_ready = false;
        NewHost()->StartTask(WaitFor(kind));
        Engine::RunFrames(3);
        EXPECT_EQ(Take(), Trace{});
        g_ready = true;
        Engine::RunFrames(2);
        EXPECT_EQ(Take(), Trace{"ready@4"});
    }
}

// A wait object of its own: keeps waiting for `left` tests.
struct Countdown {
    int left;
    int tests = 0;
    bool KeepWaiting() {
        ++tests;
        return --left > 0;
    }
};

Task CountDown(int* tests) {
    Countdown countdown{3};
    co_await countdown;
    *tests = countdown.tests;
    Note("counted");
}

TEST_F(TaskTest, AnyWaitObjectIsTestedOncePerFrame) {
    int tests = 0;
    NewHost()->StartTask(CountDown(&tests));
    Engine::RunFrames(5);
    EXPECT_EQ(Take(), Trace{"counted@3"});  // not tested in the frame it began waiting
    EXPECT_EQ(tests, 3);
}

int g_framesFreed = 0;
struct FrameGuard {
    ~FrameGuard() { ++g_framesFreed; }
};

// Destroys its own behaviour's scene object at once when asked to.
Task Endless(Host* host, bool destroyOwnObject) {
    FrameGuard guard;
    for (;;) {
        Note("step");
        if (destroyOwnObject && Time::FrameCount() == 2) {
            Engine::DestroyImmediate(host->GetSceneObject());
        }
        co_await NextFrame{};
    }
}

TEST_F(TaskTest, TaskEndsWithItsBehaviour) {
    enum class How { Deferred, Immediate, ComponentOnly, FromItsOwnStep };
    for (How how : {How::Deferred, How::Immediate, How::ComponentOnly, How::FromItsOwnStep}) {
        SCOPED_TRACE(static_cast<int>(how));
        Engine::Reset();
        Take();
        g_framesFreed = 0;
        Host* host = NewHost();
        TaskHandle handle = host->StartTask(Endless(host, how == How::FromItsOwnStep));
        Engine::RunFrames(1);
        switch (how) {
            case How::Deferred:
                Engine::Destroy(host->GetSceneObject());
                break;
            case How::Immediate:
                Engine::DestroyImmediate(host->GetSceneObject());
                break;
            case How::ComponentOnly:
                Engine::DestroyImmediate(host);
                break;
            case How::FromItsOwnStep:
                break;
        }
        Engine::RunFrames(3);
        // A deferred destruction lets the task take its step in frame 2, as does the task
        // that destroys its own object in that step.
        const bool stepsInFrame2 = how == How::Deferred || how == How::FromItsOwnStep;
        EXPECT_EQ(Take(), stepsInFrame2 ? (Trace{"step@0", "step@1", "step@2"})
                                        : (Trace{"step@0", "step@1"}));
        EXPECT_TRUE(handle.IsDone());
        EXPECT_EQ(g_framesFreed, 1);
        EXPECT_EQ(Engine::Tasks().Count(), 0u);
    }
}

Task FailAfter(int frames) {
    for (int i = 0; i < frames; ++i) {
        co_await NextFrame{};
    }
    throw std::runtime_error("boom");
}

Task FailOddly() {
    co_await NextFrame{};
    throw 42;
}

TEST_F(TaskTest, ExceptionEndsOnlyThatTaskAndIsLogged) {
    Host* host = NewHost();
    TaskHandle atOnce = host->StartTask(FailAfter(0));  // StartTask itself does not raise
    EXPECT_TRUE(atOnce.IsDone());
    TaskHandle later = host->StartTask(FailAfter(2));
    TaskHandle odd = host->StartTask(FailOddly());
    TaskHandle bystander = host->StartTask(Ticker("b", 4));
    Engine::RunFrames(4);

    EXPECT_EQ(Take(), (Trace{"b@0", "b@1", "b@2", "b@3", "b end@4"}));
    for (const TaskHandle* handle : {&atOnce, &later}) {
        EXPECT_TRUE(handle->IsDone());
        ASSERT_NE(handle->Error(), nullptr);
        try {
            std::rethrow_exception(handle->Error());
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "boom");
        }
    }
    EXPECT_TRUE(odd.IsDone());
    EXPECT_NE(odd.Error(), nullptr);
    EXPECT_EQ(bystander.Error(), nullptr);

    std::vector<std::string> lines;
    for (const auto& entry : kiln::test::TestLog().Entries()) {
        EXPECT_EQ(entry.level, engine::LogLevel::Exception);
        lines.push_back(entry.text);
    }
    EXPECT_EQ(lines,
              (std::vector<std::string>{"task failed: boom", "task failed with an unknown error",
                                        "task failed: boom"}));
}

TEST_F(TaskTest, HandleStopAndState) {
    const TaskHandle none;
    EXPECT_FALSE(none);
    EXPECT_FALSE(none.IsRunning());
    EXPECT_FALSE(none.IsDone());
    EXPECT_EQ(none.Error(), nullptr);
    none.Stop();

    Host* host = NewHost();
    TaskHandle handle = host->StartTask(Ticker("t", 10));
    Engine::Frame();
    handle.Stop();
    EXPECT_FALSE(handle.IsRunning());  // at once
    EXPECT_FALSE(handle.IsDone());     // ends before its next step
    Engine::RunFrames(3);
    EXPECT_EQ(Take(), (Trace{"t@0", "t@1"}));
    EXPECT_TRUE(handle.IsDone());
    EXPECT_EQ(handle.Error(), nullptr);
    EXPECT_EQ(Engine::Tasks().Count(), 0u);
}

TEST_F(TaskTest, StopAllTasksEndsOnlyThatBehavioursTasks) {
    Host* a = NewHost("a");
    Host* b = NewHost("b");
    TaskHandle a1 = a->StartTask(Ticker("a1", 10));
    TaskHandle a2 = a->StartTask(Ticker("a2", 10));
    TaskHandle b1 = b->StartTask(Ticker("b1", 2));
    a->StopAllTasks();
    EXPECT_TRUE(a1.IsDone());
    EXPECT_TRUE(a2.IsDone());
    EXPECT_TRUE(b1.IsRunning());
    Engine::RunFrames(3);
    EXPECT_EQ(Take(), (Trace{"a1@0", "a2@0", "b1@0", "b1@1", "b1 end@2"}));
}

Task Outer(Host* host) {
    Note("outer before");
    host->StartTask(Ticker("inner", 1));
    Note("outer after");
    co_await NextFrame{};
    Note("outer end");
}

TEST_F(TaskTest, TaskStartedFromATaskStepsAtOnce) {
    Host* host = NewHost();
    host->StartTask(Outer(host));
    Engine::Frame();
    EXPECT_EQ(Take(),
              (Trace{"outer before@0", "inner@0", "outer after@0", "outer end@1", "inner end@1"}));
}

TEST_F(TaskTest, StartRefusesEmptyTasksAndDestroyedBehaviours) {
    Host* host = NewHost();
    EXPECT_THROW(host->StartTask(Task{}), engine::ArgumentError);
    std::shared_ptr<engine::Object> held = host->shared_from_this();
    Engine::DestroyImmediate(host->GetSceneObject());
    g_framesFreed = 0;
    EXPECT_THROW(host->StartTask(Endless(host, false)), engine::InvalidOperationError);
    EXPECT_EQ(g_framesFreed, 0);  // the refused task never ran
    EXPECT_EQ(Take(), Trace{});
    EXPECT_EQ(Engine::Tasks().Count(), 0u);
}

class Bell : public engine::Behaviour {
public:
    int rings = 0;
    void Ring() {
        ++rings;
        Note("ring");
    }
};

TEST_F(TaskTest, InvokeCallsAfterTheDelay) {
    auto* bell = SceneObject::Create("bell")->AddComponent<Bell>();
    bell->Invoke(&Bell::Ring, 0.5);
    for (int i = 0; i < 4; ++i) {
        Engine::Frame(0.25);
    }
    EXPECT_EQ(Take(), Trace{"ring@2"});
    EXPECT_EQ(bell->rings, 1);
}

TEST_F(TaskTest, InvokeNeverCallsADestroyedOrStoppedBehaviour) {
    auto* destroyed = SceneObject::Create("destroyed")->AddComponent<Bell>();
    auto* stopped = SceneObject::Create("stopped")->AddComponent<Bell>();
    destroyed->Invoke(&Bell::Ring, 0.5);
    stopped->Invoke(&Bell::Ring, 0.5).Stop();
    Engine::Destroy(destroyed->GetSceneObject());  // at the end of frame 1
    for (int i = 0; i < 4; ++i) {
        Engine::Frame(0.25);
    }
    EXPECT_EQ(Take(), Trace{});
    EXPECT_EQ(stopped->rings, 0);
    EXPECT_EQ(Engine::Tasks().Count(), 0u);
}

}  // namespace
