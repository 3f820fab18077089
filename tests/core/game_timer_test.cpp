/*
 * Drives the GameTimer singleton with hand-made engine frames and compares the frame numbers,
 * order or counts of its callback runs with worked-out values. A frame first advances the engine's
 * time and then calls Update, which turns the elapsed time into steps; a step moves the timer's
 * clock by SPEED and walks the registered timers in order. Several tests unregister, clear,
 * restart or throw inside that walk. Timer, engine and log are shared by the whole process, so the
 * fixture resets them around each test.
 */
#include "core/game_timer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/caught_errors.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/log.h"
#include "engine/time.h"
#include "support/test_log.h"

namespace {

// What one step adds to the timer's clock, in seconds: 60 steps make 1 s, whatever the real length
// of the frames.
constexpr float kDefaultSpeed = 0.016666668f;
constexpr double k60Fps = 1.0 / 60.0;

// Cast to int so that recorded frames compare directly with the int lists the tests expect.
int FrameNow() {
    return static_cast<int>(engine::Time::FrameCount());
}

// A callback that records the frame of every call.
Callback<engine::Value> Recorder(std::vector<int>& frames) {
    // The vector is held by reference, so it must still exist at the last tick in which the timer
    // can run.
    return [&frames](const engine::Value&) { frames.push_back(FrameNow()); };
}

// Both ends are included: Range(30, 300, 30) gives the ten frames 30, 60 and so on up to 300.
std::vector<int> Range(int first, int last, int step = 1) {
    std::vector<int> frames;
    for (int f = first; f <= last; f += step) {
        frames.push_back(f);
    }
    return frames;
}

class GameTimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetTimer();
        kiln::test::TestLog().Clear();
    }
    void TearDown() override {
        timer->ClearAllEvents();
        timer->Stop();
        // SPEED is static and a test may have changed it; left as it is, it would alter the
        // intervals of tests that run later in the process.
        GameTimer::SPEED = kDefaultSpeed;
    }

    // A fresh engine (frame 0, time 0) and a started timer with nothing registered.
    void ResetTimer() {
        // The engine goes back to time 0 before Start, because Start sets the timer's clock to the
        // engine's current time.
        engine::Engine::Reset();
        GameTimer::SPEED = kDefaultSpeed;
        timer->ClearAllEvents();
        timer->Start();
    }

    // One engine frame of `dt` seconds followed by the timer's tick, as the main loop runs it.
    void Frame(double dt = k60Fps) {
        // The engine goes first, so a callback run by Update already sees the new frame number:
        // the first frame after a reset is recorded as 1.
        engine::Engine::Frame(dt);
        timer->Update();
    }
    void Frames(int count, double dt = k60Fps) {
        for (int i = 0; i < count; ++i) {
            Frame(dt);
        }
    }

    GameTimer* timer = GameTimer::Instance();
};

// The table fixes the rule that intervals count steps, not real seconds. At 30 fps a 1 s timer
// still needs 60 frames, which is 2 s of real time; at double speed a step is worth 1/30 s, so the
// same timer needs 30 frames.
TEST_F(GameTimerTest, RunsOnScheduleForEachKindSpanAndFrameRate) {
    struct Case {
        const char* name;
        double frameDelta;
        float speed;
        int type;
        double timeSpan;
        // 0 means no limit. An enter-frame timer does not use this value: with a count of 3 it
        // still runs in all 6 frames.
        std::uint32_t runCount;
        int frames;
        // The frame number of each run, with a frame repeated if the timer ran twice in it.
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"1 s x3 at 60 fps",
         k60Fps,
         kDefaultSpeed,
         GameTimer::METHOD_FUN,
         1.0,
         3,
         240,
         {60, 120, 180}},
        {"1 s at 30 fps: every 60 frames",
         1.0 / 30.0,
         kDefaultSpeed,
         GameTimer::METHOD_FUN,
         1.0,
         2,
         150,
         {60, 120}},
        {"count 0 runs for ever", k60Fps, kDefaultSpeed, GameTimer::METHOD_FUN, 0.5, 0, 300,
         Range(30, 300, 30)},
        {"span 0 runs every step", k60Fps, kDefaultSpeed, GameTimer::METHOD_FUN, 0.0, 0, 7,
         Range(1, 7)},
        {"span 0 with a count", k60Fps, kDefaultSpeed, GameTimer::METHOD_FUN, 0.0, 4, 8,
         Range(1, 4)},
        {"negative span is due at once", k60Fps, kDefaultSpeed, GameTimer::METHOD_FUN, -1.0, 2, 5,
         Range(1, 2)},
        {"enter-frame ignores span and count", k60Fps, kDefaultSpeed, GameTimer::METHOD_ENTERFRAME,
         1.0, 3, 6, Range(1, 6)},
        {"double speed halves the interval",
         k60Fps,
         2 * kDefaultSpeed,
         GameTimer::METHOD_FUN,
         1.0,
         2,
         70,
         {30, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetTimer();
        // Must come after ResetTimer, which puts the default speed back.
        GameTimer::SPEED = c.speed;
        std::vector<int> runs;
        timer->RegisterTimerEvent(c.timeSpan, c.type, Recorder(runs), c.runCount, {});
        Frames(c.frames, c.frameDelta);
        EXPECT_EQ(runs, c.expected);
    }
}

TEST_F(GameTimerTest, RunCountFollowsRunsAndReadsZeroOnceDropped) {
    std::vector<engine::Value> received;
    const std::uint32_t id = timer->RegisterTimerEvent(
        1.0, [&](const engine::Value& v) { received.push_back(v); }, 3, engine::Value("payload"));
    // Goes two frames past the last run to see the drop. The expected count is frame / 60 in whole
    // numbers: 1 at frame 119, 2 at 120, 3 at 180, then 0 from 181 on, when the timer is gone.
    for (int frame = 1; frame <= 182; ++frame) {
        Frame();
        // Runs at 60, 120 and 180; the step after the last run drops the timer.
        const bool present = frame <= 180;
        ASSERT_EQ(timer->HasTimerEvent(id), present) << "frame " << frame;
        ASSERT_EQ(timer->GetTimerRunCount(id),
                  present ? static_cast<std::uint32_t>(frame / 60) : 0u)
            << "frame " << frame;
    }
    // The value given at registration arrives unchanged in all three runs.
    EXPECT_EQ(received, std::vector<engine::Value>(3, engine::Value("payload")));
}

TEST_F(GameTimerTest, CountZeroRunsUntilUnregistered) {
    std::vector<int> runs;
    const std::uint32_t id = timer->RegisterTimerEvent(0.0, Recorder(runs), 0, {});
    Frames(100);
    EXPECT_EQ(runs.size(), 100u);
    EXPECT_EQ(timer->GetTimerRunCount(id), 100u);
    timer->UnregisterTimerEvent(id);
    // Unregistering stops further runs at once, but the timer stays listed until the next step
    // drops it. Code that asks HasTimerEvent straight afterwards therefore still gets true.
    EXPECT_TRUE(timer->HasTimerEvent(id));
    Frames(3);
    EXPECT_EQ(runs.size(), 100u);
    EXPECT_FALSE(timer->HasTimerEvent(id));
    EXPECT_EQ(timer->GetTimerRunCount(id), 0u);
}

TEST_F(GameTimerTest, UnregisterFromOwnCallbackStopsItAndIsDroppedNextStep) {
    for (int type : {GameTimer::METHOD_FUN, GameTimer::METHOD_ENTERFRAME}) {
        SCOPED_TRACE(type);
        ResetTimer();
        int runs = 0;
        // Declared before the registration so that the callback can refer to it. The callback
        // first runs in a later tick, when the returned id has been stored.
        std::uint32_t id = 0;
        id = timer->RegisterTimerEvent(0.0, type,
                                       [&](const engine::Value&) {
                                           if (++runs == 3) {
                                               timer->UnregisterTimerEvent(id);
                                           }
                                       },
                                       0, {});
        // The third run, in frame 3, unregisters the timer, and the walk of that step leaves it in
        // place. Frame 4 removes it without running it.
        Frames(3);
        EXPECT_EQ(runs, 3);
        EXPECT_TRUE(timer->HasTimerEvent(id));
        Frame();
        EXPECT_EQ(runs, 3);
        EXPECT_FALSE(timer->HasTimerEvent(id));
    }
}

TEST_F(GameTimerTest, StopKeepsTimersAndStartMovesTheClockToNow) {
    std::vector<int> runs;
    const std::uint32_t id = timer->RegisterTimerEvent(1.0, Recorder(runs), 0, {});
    // 30 steps bring the clock to 0.5 s, half way to the first due time.
    Frames(30);
    timer->Stop();
    Frames(150);  // real time reaches 3 s while the clock stays at 0.5 s
    EXPECT_TRUE(runs.empty());
    EXPECT_TRUE(timer->HasTimerEvent(id));
    timer->Start();
    // Frames 181 to 250. The runs at 181, 182 and 183 answer the due times 1 s, 2 s and 3 s; the
    // clock stood at 3 s in frame 180, so 4 s is 60 steps later.
    Frames(70);
    // The clock jumped from 0.5 s to 3 s: the timer, due since 1 s, runs at the next step (once),
    // works off its backlog one run per step, then follows its interval again (4 s: frame 240).
    EXPECT_EQ(runs, (std::vector<int>{181, 182, 183, 240}));
}

TEST_F(GameTimerTest, UpdateDoesNothingWhileStopped) {
    std::vector<int> runs;
    timer->RegisterTimerEvent(0.0, GameTimer::METHOD_ENTERFRAME, Recorder(runs), 0, {});
    timer->Stop();
    Frames(5);
    EXPECT_TRUE(runs.empty());
    timer->Start();
    // Start moves the clock to the present, so the five frames spent stopped are not made up: one
    // run each in frames 6 and 7.
    Frames(2);
    EXPECT_EQ(runs, (std::vector<int>{6, 7}));
}

TEST_F(GameTimerTest, TimersRegisteredFromACallbackFirstRunAtTheNextStep) {
    std::vector<int> intervalRuns;
    std::vector<int> enterFrameRuns;
    // The callback holds its own copy of this pointer. Reading the string through it after the
    // storage has grown shows that the running callback was neither moved nor destroyed.
    auto captured = std::make_shared<std::string>("still alive");
    bool registered = false;
    timer->RegisterTimerEvent(0.0, GameTimer::METHOD_ENTERFRAME,
                              [&, captured](const engine::Value&) {
                                  // The callback runs in every step, but it may register its
                                  // timers in the first one only, or the recorded lists would fill
                                  // with later registrations.
                                  if (registered) {
                                      return;
                                  }
                                  registered = true;
                                  timer->RegisterTimerEvent(0.0, Recorder(intervalRuns), 1, {});
                                  timer->RegisterTimerEvent(0.0, GameTimer::METHOD_ENTERFRAME,
                                                            Recorder(enterFrameRuns), 0, {});
                                  // Enough registrations to grow the storage several times over
                                  // while this callback runs; its own state must stay where it is.
                                  for (int i = 0; i < 2000; ++i) {
                                      // Registered and unregistered in one go, so these timers
                                      // only make the storage grow and do not run.
                                      timer->UnregisterTimerEvent(timer->RegisterTimerEvent(
                                          0.0, [](const engine::Value&) {}, 0, {}));
                                  }
                                  EXPECT_EQ(*captured, "still alive");
                              },
                              0, {});
    Frames(3);
    EXPECT_EQ(intervalRuns, (std::vector<int>{2}));
    EXPECT_EQ(enterFrameRuns, (std::vector<int>{2, 3}));
}

// Frame 1 is an ordinary step in which all four timers run. In frame 2 the first one runs, the
// second clears the timers, and the third and fourth are no longer reached.
TEST_F(GameTimerTest, ClearAllEventsFromACallbackEndsTheStep) {
    for (int type : {GameTimer::METHOD_FUN, GameTimer::METHOD_ENTERFRAME}) {
        SCOPED_TRACE(type);
        ResetTimer();
        std::vector<int> before, after, laterInterval, registeredAfterClear;
        auto captured = std::make_shared<std::string>("still alive");
        const std::uint32_t first =
            timer->RegisterTimerEvent(0.0, GameTimer::METHOD_ENTERFRAME, Recorder(before), 0, {});
        const std::uint32_t clearing = timer->RegisterTimerEvent(
            0.0, type,
            [&, captured](const engine::Value&) {
                if (FrameNow() != 2) {
                    return;
                }
                timer->ClearAllEvents();
                // A clear takes effect at once, unlike UnregisterTimerEvent, which leaves the
                // timer listed until the next step.
                EXPECT_FALSE(timer->HasTimerEvent(first));
                timer->RegisterTimerEvent(0.0, GameTimer::METHOD_ENTERFRAME,
                                          Recorder(registeredAfterClear), 0, {});
                timer->ClearAllEvents();  // a second clear in the same step
                timer->RegisterTimerEvent(0.0, GameTimer::METHOD_ENTERFRAME,
                                          Recorder(registeredAfterClear), 0, {});
                // The callback's own state outlives the clear.
                EXPECT_EQ(*captured, "still alive");
            },
            0, {});
        const std::uint32_t third =
            timer->RegisterTimerEvent(0.0, GameTimer::METHOD_ENTERFRAME, Recorder(after), 0, {});
        const std::uint32_t fourth = timer->RegisterTimerEvent(0.0, Recorder(laterInterval), 0, {});
        Frames(2);
        for (std::uint32_t id : {first, clearing, third, fourth}) {
            EXPECT_FALSE(timer->HasTimerEvent(id));
        }
        Frames(2);
        EXPECT_EQ(before, (std::vector<int>{1, 2}));
        EXPECT_EQ(after, (std::vector<int>{1}));
        EXPECT_EQ(laterInterval, (std::vector<int>{1}));
        // Just the registration made after the second clear is left. Had the earlier one survived
        // too, the list would read 3, 3, 4, 4.
        EXPECT_EQ(registeredAfterClear, (std::vector<int>{3, 4}));
    }
}

TEST_F(GameTimerTest, ThrowingEnterFrameIsLoggedAndTheStepGoesOn) {
    std::vector<int> interval, enterFrame;
    timer->RegisterTimerEvent(
        0.0, GameTimer::METHOD_ENTERFRAME,
        [](const engine::Value&) { throw engine::InvalidOperationError("enter-frame boom"); }, 0,
        {});
    // An int is not a std::exception, so there is no message to log and the entry says "unknown
    // error" instead.
    timer->RegisterTimerEvent(0.0, GameTimer::METHOD_ENTERFRAME,
                              [](const engine::Value&) { throw 42; }, 0, {});
    timer->RegisterTimerEvent(0.0, Recorder(interval), 0, {});
    timer->RegisterTimerEvent(0.0, GameTimer::METHOD_ENTERFRAME, Recorder(enterFrame), 0, {});
    Frames(3);
    EXPECT_EQ(interval, Range(1, 3));
    EXPECT_EQ(enterFrame, Range(1, 3));
    int named = 0, unknown = 0;
    for (const auto& entry : kiln::test::TestLog().Entries()) {
        ASSERT_EQ(entry.level, engine::LogLevel::Exception) << entry.text;
        // The comparison adds 1 or 0. Three frames with one failure of each kind give 3 and 3.
        named += entry.text == "enter-frame boom";
        unknown += entry.text.find("unknown error") != std::string::npos;
    }
    EXPECT_EQ(named, 3);
    EXPECT_EQ(unknown, 3);
}

TEST_F(GameTimerTest, ThrowingIntervalTimerCountsAsARunAndTheStepGoesOn) {
    // Empties the record of caught errors, so that the count taken at the end covers this test's
    // failures alone.
    engine::CaughtErrors::Take();
    std::vector<int> failing, later, enterFrame;
    const std::uint32_t id =
        timer->RegisterTimerEvent(1.0,
                                  [&](const engine::Value&) {
                                      failing.push_back(FrameNow());
                                      throw std::runtime_error("interval boom");
                                  },
                                  2, {});
    // Due in the same steps, after it in the walk.
    timer->RegisterTimerEvent(1.0, Recorder(later), 0, {});
    timer->RegisterTimerEvent(0.0, GameTimer::METHOD_ENTERFRAME, Recorder(enterFrame), 0, {});
    Frames(60);
    EXPECT_EQ(failing, std::vector<int>{60});
    // The count goes up although the callback threw. Otherwise a timer with a run count that keeps
    // failing would not come to its end.
    EXPECT_EQ(timer->GetTimerRunCount(id), 1u) << "the failed run counts";
    EXPECT_EQ(later, std::vector<int>{60});
    EXPECT_EQ(enterFrame.size(), 60u);
    // Its next run is a second later, not at once; the second run ends it.
    Frames(60);
    EXPECT_EQ(failing, (std::vector<int>{60, 120}));
    EXPECT_EQ(later, (std::vector<int>{60, 120}));
    // Frame 121 is the step after the second and last run, and it drops the timer.
    Frame();
    EXPECT_FALSE(timer->HasTimerEvent(id));
    Frames(59);
    EXPECT_EQ(failing.size(), 2u);
    EXPECT_EQ(later, (std::vector<int>{60, 120, 180}));
    EXPECT_EQ(enterFrame, Range(1, 180));
    const auto& log = kiln::test::TestLog().Entries();
    // Two failed runs, one entry each; the two timers that work add nothing to the log.
    ASSERT_EQ(log.size(), 2u);
    for (const auto& entry : log) {
        EXPECT_EQ(entry.level, engine::LogLevel::Exception);
        EXPECT_EQ(entry.text, "interval boom");
    }
    EXPECT_EQ(engine::CaughtErrors::Take().count, 2u);
}

// A failing timer with span 0 is due again in the very next step. It must neither be repeated
// within a step nor hold up the 0.5 s timer behind it, which keeps to frames 30, 60 and 90.
TEST_F(GameTimerTest, ATimerThatAlwaysThrowsRunsOncePerStepAndLaterTimersKeepTheirTimes) {
    engine::CaughtErrors::Take();
    int calls = 0;
    const std::uint32_t id = timer->RegisterTimerEvent(0.0,
                                                       [&](const engine::Value&) {
                                                           ++calls;
                                                           throw 42;
                                                       },
                                                       0, {});
    std::vector<int> later;
    timer->RegisterTimerEvent(0.5, Recorder(later), 3, {});
    Frames(100);
    EXPECT_EQ(calls, 100);
    EXPECT_EQ(later, (std::vector<int>{30, 60, 90}));
    EXPECT_EQ(kiln::test::TestLog().Entries().size(), 100u);
    EXPECT_EQ(kiln::test::TestLog().Entries().front().text,
              "timer " + std::to_string(id) + " failed with an unknown error");
    EXPECT_EQ(engine::CaughtErrors::Take().count, 100u);
}

// The callback has removed its own timer by the time it throws. The error is still recorded, the
// timer behind it does not run in frame 1, and frame 2 finds nothing registered.
TEST_F(GameTimerTest, AThrowingCallbackThatClearedTheTimersEndsTheStep) {
    engine::CaughtErrors::Take();
    std::vector<int> later;
    timer->RegisterTimerEvent(0.0,
                              [&](const engine::Value&) {
                                  timer->ClearAllEvents();
                                  throw std::runtime_error("cleared, then failed");
                              },
                              1, {});
    timer->RegisterTimerEvent(0.0, Recorder(later), 0, {});
    Frames(2);
    EXPECT_TRUE(later.empty());
    EXPECT_EQ(engine::CaughtErrors::Take().count, 1u);
}

TEST_F(GameTimerTest, FrameWithoutDurationTakesNoStep) {
    std::vector<int> runs;
    timer->RegisterTimerEvent(0.0, GameTimer::METHOD_ENTERFRAME, Recorder(runs), 0, {});
    Frame();
    Frame(0.0);
    Frame(0.0);
    Frame();
    // The two frames of length 0 raise the frame number but give the timer no time to work off, so
    // the next run is in frame 4.
    EXPECT_EQ(runs, (std::vector<int>{1, 4}));
}

TEST_F(GameTimerTest, StepsFollowFrameTimeAndCatchUpAMissedTick) {
    std::vector<int> runs;
    timer->RegisterTimerEvent(0.0, GameTimer::METHOD_ENTERFRAME, Recorder(runs), 0, {});
    // Ticked every frame, frames of any length take one step each.
    for (double dt : {0.25, 0.5, 0.125, 1.0}) {
        Frame(dt);
    }
    EXPECT_EQ(runs, Range(1, 4));
    runs.clear();
    // A short frame whose tick is missed, then a long one: the long frame takes one step of its
    // own length and leaves the short frame's time behind; the next short frame catches up.
    engine::Engine::Frame(0.25);
    Frame(0.5);
    Frame(0.25);
    Frame(0.25);
    // Frame 6 finds 0.75 s waiting, takes one step of 0.5 s and leaves 0.25 s. Frame 7 adds 0.25
    // s, and the 0.5 s now waiting makes two steps of its length, hence the double 7. Frame 8 is
    // back to one.
    EXPECT_EQ(runs, (std::vector<int>{6, 7, 7, 8}));
}

TEST_F(GameTimerTest, UpdateFromACallbackDoesNothing) {
    int runs = 0, depth = 0, maxDepth = 0;
    timer->RegisterTimerEvent(0.0, GameTimer::METHOD_ENTERFRAME,
                              [&](const engine::Value&) {
                                  ++runs;
                                  // A nested Update that took a step would enter this callback
                                  // again before the decrement below, and the depth would reach 2.
                                  maxDepth = std::max(maxDepth, ++depth);
                                  timer->Update();
                                  --depth;
                              },
                              0, {});
    // Two frames without ticks leave three steps for the third frame's tick.
    engine::Engine::Frame(k60Fps);
    engine::Engine::Frame(k60Fps);
    Frame();
    // All three steps are taken by the outer Update; the calls from inside use up none of them.
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(maxDepth, 1);
}

// The order of one step is the order of registration, whatever kind and schedule the timers
// have, and changes made by a callback count for the nodes after it: a timer removed later in
// the walk does not run, one removed earlier already ran, new timers wait for the next step.
TEST_F(GameTimerTest, CallbacksDueInOneStepRunInRegistrationOrder) {
    std::vector<std::string> order;
    const auto named = [&](std::string name) {
        return [&order, name](const engine::Value&) { order.push_back(name); };
    };
    // The changer holds both ids by reference. `late` gets its value only after the changer is
    // registered, which is soon enough because the changer first runs in frame 60.
    std::uint32_t early = 0, late = 0;
    timer->RegisterTimerEvent(2.0, named("waiting"), 0, {});
    timer->RegisterTimerEvent(1.0, named("A"), 1, {});
    early = timer->RegisterTimerEvent(0.0, GameTimer::METHOD_ENTERFRAME, named("early"), 0, {});
    timer->RegisterTimerEvent(0.5, named("half"), 0, {});
    timer->RegisterTimerEvent(1.0,
                              [&](const engine::Value&) {
                                  order.push_back("changer");
                                  timer->UnregisterTimerEvent(early);
                                  timer->UnregisterTimerEvent(late);
                                  timer->RegisterTimerEvent(0.0, named("new interval"), 1, {});
                                  // Enter-frame timers take their turn by registration as well, so
                                  // this one runs after the new interval timer.
                                  timer->RegisterTimerEvent(0.0, GameTimer::METHOD_ENTERFRAME,
                                                            named("new frame"), 1, {});
                              },
                              1, {});
    late = timer->RegisterTimerEvent(1.0, named("late"), 0, {});
    timer->RegisterTimerEvent(1.0, named("B"), 1, {});

    Frames(59);
    order.clear();  // "early" every step, "half" at 30
    Frame();
    // Frame 60 brings the clock to 1 s, where "half" has its second run. "waiting" is not due
    // until 2 s, and "late" was removed by the changer just before its turn.
    EXPECT_EQ(order, (std::vector<std::string>{"A", "early", "half", "changer", "B"}));
    order.clear();
    Frame();
    // "A", "changer" and "B" have used up their single run, "early" is unregistered, and "half" is
    // next due in frame 90.
    EXPECT_EQ(order, (std::vector<std::string>{"new interval", "new frame"}));
}

// A Start from a callback moves the clock at once: nodes after it in the same step that are due
// by the new time run in that step, nodes before it wait for the next one.
TEST_F(GameTimerTest, StartFromACallbackCountsForTheNodesAfterIt) {
    std::vector<std::string> order;
    timer->RegisterTimerEvent(10.0, [&](const engine::Value&) { order.push_back("before"); }, 1,
                              {});
    timer->RegisterTimerEvent(
        0.0, GameTimer::METHOD_ENTERFRAME,
        [&](const engine::Value&) {
            // True once only: the extra engine frame below makes the number 2, and the next call
            // of Frame makes it 3.
            if (FrameNow() == 1) {
                order.push_back("start");
                engine::Engine::Frame(20.0);  // real time runs ahead of the clock
                timer->Start();
            }
        },
        0, {});
    timer->RegisterTimerEvent(10.0, [&](const engine::Value&) { order.push_back("after"); }, 1, {});
    Frame();
    // "before" was passed while the clock stood at 1/60 s. Start then moves the clock beyond 20 s,
    // so "after", due at 10 s, runs in the same walk.
    EXPECT_EQ(order, (std::vector<std::string>{"start", "after"}));
    Frame();
    EXPECT_EQ(order, (std::vector<std::string>{"start", "after", "before"}));
}

// Dropping most timers closes the gaps they leave; the rest keep their ids, counts and order.
TEST_F(GameTimerTest, DroppingMostTimersKeepsTheRestInOrder) {
    std::vector<int> order;
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < 1000; ++i) {
        // The index is captured by value, so each callback reports its own number, while `order`
        // is shared by reference.
        ids.push_back(timer->RegisterTimerEvent(
            0.0, [&order, i](const engine::Value&) { order.push_back(i); }, 0, {}));
    }
    Frame();
    std::vector<int> kept;
    for (int i = 0; i < 1000; ++i) {
        // Keeps 200 of the 1000 timers, with four removed between neighbours, so the gaps are
        // spread over the whole list.
        if (i % 5 == 0) {
            kept.push_back(i);
        } else {
            timer->UnregisterTimerEvent(ids[static_cast<std::size_t>(i)]);
        }
    }
    order.clear();
    Frame();
    EXPECT_EQ(order, kept);
    for (int i = 0; i < 1000; ++i) {
        const std::uint32_t id = ids[static_cast<std::size_t>(i)];
        ASSERT_EQ(timer->HasTimerEvent(id), i % 5 == 0) << i;
        // Kept timers ran in both frames and read 2. Dropped ones read 0, although they ran once,
        // because their count goes with them.
        ASSERT_EQ(timer->GetTimerRunCount(id), i % 5 == 0 ? 2u : 0u) << i;
    }
    const std::uint32_t newest = timer->RegisterTimerEvent(
        0.0, [&order](const engine::Value&) { order.push_back(1000); }, 1, {});
    // The timer with the last id has been dropped by now, yet its number is not handed out again.
    EXPECT_EQ(newest, ids.back() + 1);
    order.clear();
    Frame();
    kept.push_back(1000);
    EXPECT_EQ(order, kept);
}

TEST_F(GameTimerTest, RegistrationHandsOutIncreasingIdsAndChecksItsArguments) {
    const auto noop = [](const engine::Value&) {};
    const std::uint32_t a = timer->RegisterTimerEvent(1.0, noop, 1, {});
    const std::uint32_t b =
        timer->RegisterTimerEvent(1.0, GameTimer::METHOD_ENTERFRAME, noop, 1, {});
    timer->ClearAllEvents();
    const std::uint32_t c = timer->RegisterTimerEvent(1.0, noop, 1, {});
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(c, b + 1);  // never reused, also after a clear
    // A type other than the two METHOD_ values is refused with an ArgumentError, and so is a null
    // callback.
    EXPECT_THROW(timer->RegisterTimerEvent(1.0, 3, noop, 1, {}), engine::ArgumentError);
    EXPECT_THROW(timer->RegisterTimerEvent(1.0, 0, noop, 1, {}), engine::ArgumentError);
    EXPECT_THROW(timer->RegisterTimerEvent(1.0, nullptr, 1, {}), engine::ArgumentError);
    // The next id directly follows c, so the three refused registrations used up no ids.
    EXPECT_EQ(c + 1, timer->RegisterTimerEvent(1.0, noop, 1, {}));
    // Unknown ids are ignored.
    timer->UnregisterTimerEvent(c + 100);
    EXPECT_FALSE(timer->HasTimerEvent(a));
    // An unknown id reads 0, the same as a timer that has not run yet; HasTimerEvent tells the two
    // apart.
    EXPECT_EQ(timer->GetTimerRunCount(c + 100), 0u);
}

}  // namespace
