/*
 * Calls script callbacks on a clock of its own that moves by SPEED per step. Update turns unscaled
 * frame time into steps; a step first drops nodes invalidated earlier, then walks the due
 * positions in id order. The node deque and the due index run in parallel, so a change to a node's
 * start time or validity must be followed by a write to the index at the same position. Callbacks
 * may register, unregister, clear or stop while the walk is under way.
 */
#include "core/game_timer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <utility>

#include "engine/caught_errors.h"
#include "engine/errors.h"
#include "engine/log.h"
#include "engine/time.h"

TimerNode::TimerNode(std::uint32_t eventid, double startTime, int type,
                     Callback<engine::Value> func, engine::Value data, std::uint32_t runCount,
                     double timeSpan, std::string info)
    : m_eventId(eventid),
      m_startTime(startTime),
      m_type(static_cast<GameTimer::METHOD>(type)),
      m_func(std::move(func)),
      m_data(std::move(data)),
      m_runCount(runCount),
      m_timeSpan(timeSpan),
      m_curCount(0),
      m_isValid(true),
      m_info(std::move(info)) {}

GameTimer::GameTimer() = default;

// Registered nodes keep their absolute start times: one made at clock 0 with a span of 5 is due at
// the first step if Start sets the clock to 12.
void GameTimer::Start() {
    m_isRuning = true;
    m_gameStartTime = engine::Time::UnscaledTime();
    m_tickTime = m_gameStartTime;
    m_currentTime = m_gameStartTime;
}

void GameTimer::Stop() {
    m_isRuning = false;
}

void GameTimer::Update() {
    if (!m_isRuning || m_isStepping) {
        return;
    }
    const double now = engine::Time::UnscaledTime();
    const double dt = engine::Time::UnscaledDeltaTime();
    // A frame without duration takes no step (and the loop below would never end).
    if (!(dt > 0)) {
        return;
    }
    // Resets the flag even when a step throws; left set, it would make later Update calls return
    // at once.
    struct SteppingScope {
        bool& flag;
        explicit SteppingScope(bool& f) : flag(f) { flag = true; }
        ~SteppingScope() { flag = false; }
    } scope(m_isStepping);
    // Stop or Start from a callback ends the tick after the current step.
    while (m_isRuning && now >= m_tickTime + dt) {
        // The unused remainder carries over: with dt 0.02 and 0.05 seconds outstanding, two steps
        // are taken and 0.01 waits for the next frame, while the clock moves by two SPEED.
        m_tickTime += dt;
        m_currentTime += SPEED;
        Step();
    }
}

void GameTimer::Step() {
    // Done before the walk, since closing gaps shifts positions and destroys nodes, which must not
    // happen while a callback runs from one.
    DropInvalidEvents();
    struct StepScope {
        GameTimer& timer;
        ~StepScope() {
            timer.m_clearedInStep = false;
            timer.m_retired.clear();
        }
    } scope{*this};

    // The nodes are visited in id order, as a walk over all of them would, but ranges in which
    // nothing is due are skipped. Only the nodes present now take part: timers registered by a
    // callback are appended and first run at the next step. The clock is read at every look-up,
    // so a Start from a callback counts for the nodes after it.
    const std::size_t count = m_eventHash.size();
    for (std::size_t i = m_due.NextDue(0, count, m_currentTime); i < count;
         i = m_due.NextDue(i + 1, count, m_currentTime)) {
        TimerNode& node = m_eventHash[i];
        // An invalid node has the key +inf, so it gets here only when the clock is NaN or
        // infinite.
        if (!node.m_isValid) {
            continue;
        }
        if (node.m_type == METHOD_ENTERFRAME) {
            // Enter-frame runs are not counted, so m_runCount does not limit them and their
            // reported run count stays 0.
            Run(node);
        } else if (node.m_startTime <= m_currentTime) {
            Run(node);
            if (m_clearedInStep) {
                break;
            }
            // Counted after the call. With a run count of 3, the test 2 < m_curCount first holds
            // after the third run, which ends the timer.
            ++node.m_curCount;
            // A count of 0 wraps to the largest count: the timer runs for ever.
            if (static_cast<std::uint32_t>(node.m_runCount - 1u) < node.m_curCount) {
                Invalidate(i);
            } else {
                node.m_startTime += node.m_timeSpan;
                // If the callback unregistered its own timer, DueKey still gives +inf here, so the
                // new start time does not revive it.
                m_due.Set(i, DueKey(node));
            }
        }
        if (m_clearedInStep) {
            break;
        }
    }
}

void GameTimer::Run(TimerNode& node) {
    try {
        node.m_func(node.m_data);
    } catch (const std::exception& e) {
        engine::CaughtErrors::RecordCurrent();
        engine::Log::Exception("{0}", e.what());
    } catch (...) {
        engine::CaughtErrors::RecordCurrent();
        engine::Log::Exception("timer {0} failed with an unknown error", node.m_eventId);
    }
}

void GameTimer::DropInvalidEvents() {
    for (std::uint32_t id : m_invalidEvents) {
        const std::size_t index = IndexOf(id);  // listed twice: dropped already
        if (index < m_eventHash.size()) {
            TimerNode& node = m_eventHash[index];
            node.m_func = nullptr;
            node.m_data = engine::Value();
            ++m_dropped;
        }
    }
    m_invalidEvents.clear();
    // With 10 places, 5 dropped ones are kept and a sixth triggers the compaction. erase_if keeps
    // the id order that IndexOf searches by.
    if (m_dropped * 2 <= m_eventHash.size()) {
        return;
    }
    std::erase_if(m_eventHash, [](const TimerNode& node) { return !node.m_func; });
    std::vector<double> keys;
    keys.reserve(m_eventHash.size());
    for (const TimerNode& node : m_eventHash) {
        keys.push_back(DueKey(node));
    }
    m_due.Assign(keys);
    m_dropped = 0;
}

double GameTimer::DueKey(const TimerNode& node) {
    constexpr double never = std::numeric_limits<double>::infinity();
    if (!node.m_isValid) {
        return never;
    }
    if (node.m_type == METHOD_ENTERFRAME) {
        return -never;
    }
    return std::isnan(node.m_startTime) ? never : node.m_startTime;  // NaN is never due
}

void GameTimer::Invalidate(std::size_t index) {
    TimerNode& node = m_eventHash[index];
    node.m_isValid = false;
    m_invalidEvents.push_back(node.m_eventId);
    m_due.Set(index, DueKey(node));
}

std::uint32_t GameTimer::RegisterTimerEvent(double timeSpan, int type, Callback<engine::Value> func,
                                            std::uint32_t runCount, engine::Value data) {
    // Checked before the node is built, because its constructor casts the integer to METHOD as it
    // is.
    if (type != METHOD_FUN && type != METHOD_ENTERFRAME) {
        throw engine::ArgumentError(fmt::format("unknown timer kind {0}", type));
    }
    if (!func) {
        throw engine::ArgumentError("timer callback must not be empty");
    }
    const std::uint32_t id = m_eventId++;
    const TimerNode& node =
        m_eventHash.emplace_back(id, m_currentTime + timeSpan, type, std::move(func),
                                 std::move(data), runCount, timeSpan, std::string());
    try {
        m_due.Append(DueKey(node));
    } catch (...) {
        // Takes the node back out, so the deque and the index keep the same length.
        m_eventHash.pop_back();
        throw;
    }
    return id;
}

std::uint32_t GameTimer::RegisterTimerEvent(double timeSpan, Callback<engine::Value> func,
                                            std::uint32_t runCount, engine::Value data) {
    return RegisterTimerEvent(timeSpan, METHOD_FUN, std::move(func), runCount, std::move(data));
}

void GameTimer::UnregisterTimerEvent(std::uint32_t timerId) {
    const std::size_t index = IndexOf(timerId);
    if (index < m_eventHash.size()) {
        Invalidate(index);
    }
}

bool GameTimer::HasTimerEvent(std::uint32_t timerId) const {
    return Find(timerId) != nullptr;
}

std::uint32_t GameTimer::GetTimerRunCount(std::uint32_t timerId) const {
    const TimerNode* node = Find(timerId);
    return node != nullptr ? node->m_curCount : 0;
}

void GameTimer::ClearAllEvents() {
    if (m_isStepping && !m_clearedInStep) {
        // A callback is running from one of the nodes: keep them alive until the step ends.
        m_retired.swap(m_eventHash);
        // A second clear in the same step must not swap again: that would bring the running node
        // back into m_eventHash, and the clear below would destroy it.
        m_clearedInStep = true;
    }
    m_eventHash.clear();
    m_invalidEvents.clear();
    m_due.Clear();
    m_dropped = 0;
}

// A binary search by id. A dropped node is still found by its id, but its empty callback makes it
// count as absent.
std::size_t GameTimer::IndexOf(std::uint32_t timerId) const {
    auto it = std::lower_bound(
        m_eventHash.begin(), m_eventHash.end(), timerId,
        [](const TimerNode& node, std::uint32_t id) { return node.m_eventId < id; });
    if (it == m_eventHash.end() || it->m_eventId != timerId || !it->m_func) {
        return m_eventHash.size();
    }
    return static_cast<std::size_t>(it - m_eventHash.begin());
}

const TimerNode* GameTimer::Find(std::uint32_t timerId) const {
    const std::size_t index = IndexOf(timerId);
    return index < m_eventHash.size() ? &m_eventHash[index] : nullptr;
}
