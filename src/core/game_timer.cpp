#include "core/game_timer.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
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
    struct SteppingScope {
        bool& flag;
        explicit SteppingScope(bool& f) : flag(f) { flag = true; }
        ~SteppingScope() { flag = false; }
    } scope(m_isStepping);
    // Stop or Start from a callback ends the tick after the current step.
    while (m_isRuning && now >= m_tickTime + dt) {
        m_tickTime += dt;
        m_currentTime += SPEED;
        Step();
    }
}

void GameTimer::Step() {
    DropInvalidEvents();
    struct StepScope {
        GameTimer& timer;
        ~StepScope() {
            timer.m_clearedInStep = false;
            timer.m_retired.clear();
        }
    } scope{*this};

    // Only the nodes present now take part: timers registered by a callback are appended and
    // first run at the next step.
    const std::size_t count = m_eventHash.size();
    for (std::size_t i = 0; i < count; ++i) {
        TimerNode& node = m_eventHash[i];
        if (!node.m_isValid) {
            continue;
        }
        if (node.m_type == METHOD_ENTERFRAME) {
            try {
                node.m_func(node.m_data);
            } catch (const std::exception& e) {
                engine::CaughtErrors::RecordCurrent();
                engine::Log::Exception(e.what());
            } catch (...) {
                engine::CaughtErrors::RecordCurrent();
                engine::Log::Exception("enter-frame timer failed with an unknown error");
            }
        } else if (node.m_startTime <= m_currentTime) {
            // An exception leaves the count and the next run time as they are.
            node.m_func(node.m_data);
            if (m_clearedInStep) {
                break;
            }
            ++node.m_curCount;
            // A count of 0 wraps to the largest count: the timer runs for ever.
            if (static_cast<std::uint32_t>(node.m_runCount - 1u) < node.m_curCount) {
                node.m_isValid = false;
                m_invalidEvents.push_back(node.m_eventId);
            } else {
                node.m_startTime += node.m_timeSpan;
            }
        }
        if (m_clearedInStep) {
            break;
        }
    }
}

void GameTimer::DropInvalidEvents() {
    if (m_invalidEvents.empty()) {
        return;
    }
    std::sort(m_invalidEvents.begin(), m_invalidEvents.end());
    std::erase_if(m_eventHash, [this](const TimerNode& node) {
        return std::binary_search(m_invalidEvents.begin(), m_invalidEvents.end(), node.m_eventId);
    });
    m_invalidEvents.clear();
}

std::uint32_t GameTimer::RegisterTimerEvent(double timeSpan, int type, Callback<engine::Value> func,
                                            std::uint32_t runCount, engine::Value data) {
    if (type != METHOD_FUN && type != METHOD_ENTERFRAME) {
        throw engine::ArgumentError(fmt::format("unknown timer kind {0}", type));
    }
    if (!func) {
        throw engine::ArgumentError("timer callback must not be empty");
    }
    const std::uint32_t id = m_eventId++;
    m_eventHash.emplace_back(id, m_currentTime + timeSpan, type, std::move(func), std::move(data),
                             runCount, timeSpan, std::string());
    return id;
}

std::uint32_t GameTimer::RegisterTimerEvent(double timeSpan, Callback<engine::Value> func,
                                            std::uint32_t runCount, engine::Value data) {
    return RegisterTimerEvent(timeSpan, METHOD_FUN, std::move(func), runCount, std::move(data));
}

void GameTimer::UnregisterTimerEvent(std::uint32_t timerId) {
    if (TimerNode* node = Find(timerId)) {
        node->m_isValid = false;
        m_invalidEvents.push_back(timerId);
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
        m_clearedInStep = true;
    }
    m_eventHash.clear();
    m_invalidEvents.clear();
}

TimerNode* GameTimer::Find(std::uint32_t timerId) {
    return const_cast<TimerNode*>(std::as_const(*this).Find(timerId));
}

const TimerNode* GameTimer::Find(std::uint32_t timerId) const {
    auto it = std::lower_bound(
        m_eventHash.begin(), m_eventHash.end(), timerId,
        [](const TimerNode& node, std::uint32_t id) { return node.m_eventId < id; });
    return it != m_eventHash.end() && it->m_eventId == timerId ? &*it : nullptr;
}
