#pragma once
// GameTimer: the timer service for scripts. Callbacks run every timer step (enter-frame timers)
// or after an interval, a fixed number of times or for ever. The timer keeps its own clock,
// which advances by SPEED seconds per step; steps follow unscaled frame time, one per frame at
// steady frame rates. Main thread only.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "core/callback.h"
#include "core/game_timer_due_index.h"
#include "core/single_class.h"
#include "engine/value.h"

class TimerNode;

class GameTimer : public SingleClass<GameTimer> {
public:
    enum METHOD { METHOD_FUN = 1, METHOD_ENTERFRAME = 2 };

    // Clock seconds added per step.
    static inline float SPEED = 0.016666668f;

    // Sets the clock and the tick time to the current unscaled time and runs the timer.
    void Start();
    // Halts the timer; registered timers are kept. From inside a callback, the current step is
    // the last one of the tick.
    void Stop();
    // Takes the steps the frame time calls for, while running. Does nothing when called from
    // inside a timer callback.
    void Update();

    // A timer of kind `type` whose first run is `timeSpan` clock seconds from now; `runCount` 0
    // runs until unregistered. Returns its id; ids increase and are never reused. An unknown
    // kind or an empty callback raises ArgumentError. From inside a callback, the new timer
    // first runs at the next step.
    std::uint32_t RegisterTimerEvent(double timeSpan, int type, Callback<engine::Value> func,
                                     std::uint32_t runCount, engine::Value data);
    // An interval timer (METHOD_FUN).
    std::uint32_t RegisterTimerEvent(double timeSpan, Callback<engine::Value> func,
                                     std::uint32_t runCount, engine::Value data);
    // Stops the timer; it stays registered until the next step drops it. Unknown ids are ignored.
    void UnregisterTimerEvent(std::uint32_t timerId);
    // Whether the id is registered (finished or unregistered timers count until dropped).
    bool HasTimerEvent(std::uint32_t timerId) const;
    // Runs so far, or 0 for an unknown id.
    std::uint32_t GetTimerRunCount(std::uint32_t timerId) const;
    // Drops every timer at once. From inside a callback the current step ends after it.
    void ClearAllEvents();

private:
    friend class SingleClass<GameTimer>;
    GameTimer();

    void Step();
    // Calls the node's callback. An error it raises is logged and recorded as caught, and
    // counts as a run: one failing timer neither repeats at once nor holds up the others.
    void Run(TimerNode& node);
    void DropInvalidEvents();
    // The position of a registered timer in m_eventHash, or m_eventHash.size().
    std::size_t IndexOf(std::uint32_t timerId) const;
    const TimerNode* Find(std::uint32_t timerId) const;
    // Marks the node at `index` finished or unregistered.
    void Invalidate(std::size_t index);
    // The key of a node in m_due.
    static double DueKey(const TimerNode& node);

    double m_gameStartTime = 0;
    // The timers in id order (ids only grow, so registration appends). A deque, so that a
    // registration from a callback never moves the node whose callback is running. A dropped
    // timer keeps its place, its callback released, until more than half the places are such;
    // then the step that drops timers closes the gaps.
    std::deque<TimerNode> m_eventHash;
    // The due times of m_eventHash by position, so that a step visits only the due nodes.
    TimerDueIndex m_due;
    std::size_t m_dropped = 0;  // dropped places in m_eventHash
    std::vector<std::uint32_t> m_invalidEvents;
    double m_tickTime = 0;
    double m_currentTime = 0;
    std::uint32_t m_eventId = 1;
    bool m_isRuning = false;

    // A tick is in progress: nested Update calls do nothing.
    bool m_isStepping = false;
    // ClearAllEvents ran during the current step: the step's walk ends.
    bool m_clearedInStep = false;
    // The nodes cleared during a step, kept alive until the step unwinds (the running callback
    // lives in one of them).
    std::deque<TimerNode> m_retired;
};

// One registered timer.
class TimerNode {
public:
    TimerNode(std::uint32_t eventid, double startTime, int type, Callback<engine::Value> func,
              engine::Value data, std::uint32_t runCount, double timeSpan, std::string info);

    std::uint32_t m_eventId;
    double m_startTime;  // clock time of the next run (interval timers)
    GameTimer::METHOD m_type;
    Callback<engine::Value> m_func;
    engine::Value m_data;      // the argument of m_func
    std::uint32_t m_runCount;  // 0 = unlimited
    double m_timeSpan;         // clock seconds between runs
    std::uint32_t m_curCount;  // runs so far
    bool m_isValid;            // false once finished or unregistered
    std::string m_info;
};
