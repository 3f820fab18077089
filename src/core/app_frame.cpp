#include "core/app_frame.h"

#include <array>
#include <utility>

#include "core/game_timer.h"
#include "core/messenger.h"
#include "engine/caught_errors.h"
#include "engine/log.h"

namespace {

constexpr std::size_t HOOK_COUNT = static_cast<std::size_t>(AppFrame::Hook::Platform) + 1;

std::array<std::function<void()>, HOOK_COUNT>& Hooks() {
    static std::array<std::function<void()>, HOOK_COUNT> hooks;
    return hooks;
}

// Runs one step of the frame; its error is caught (and recorded) so that the steps after it
// still run this frame.
template <class F>
void Step(F&& step) {
    try {
        step();
    } catch (const std::exception& e) {
        engine::CaughtErrors::RecordCurrent();
        engine::Log::Exception("{0}\n  in the application frame", e.what());
    }
}

}  // namespace

void AppFrame::SetHook(Hook slot, std::function<void()> update) {
    Hooks()[static_cast<std::size_t>(slot)] = std::move(update);
}

void AppFrame::Update() {
    Step([] { Messenger::Update(); });
    Step([] { GameTimer::Instance()->Update(); });
    for (std::size_t i = 0; i < HOOK_COUNT; ++i) {
        // A copy runs: the hook may replace itself.
        if (const std::function<void()> hook = Hooks()[i]) {
            Step(hook);
        }
    }
}
