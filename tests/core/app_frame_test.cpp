// The application frame: its fixed order (the bus, the game timer, then the hooks by their slot,
// whatever the order they were set in), and a failing step that leaves the others running.
#include "core/app_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/game_timer.h"
#include "core/messenger.h"
#include "engine/caught_errors.h"
#include "engine/engine.h"
#include "support/test_log.h"

namespace {

using Order = std::vector<std::string>;

class AppFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Engine::Reset();
        timer->ClearAllEvents();
        timer->Start();
        engine::CaughtErrors::Take();
        kiln::test::TestLog().Clear();
    }
    void TearDown() override {
        AppFrame::SetHook(AppFrame::Hook::Network, nullptr);
        AppFrame::SetHook(AppFrame::Hook::Platform, nullptr);
        Messenger::Cleanup();
        timer->ClearAllEvents();
        timer->Stop();
        engine::CaughtErrors::Take();
    }

    // Each step of the frame appends its name; `failing` ones throw after that.
    void RecordSteps(Order& order, const std::vector<std::string>& failing = {}) {
        const auto step = [&order, failing](const std::string& name) {
            order.push_back(name);
            if (std::find(failing.begin(), failing.end(), name) != failing.end()) {
                throw std::runtime_error(name + " failed");
            }
        };
        // Set in the reverse of their order: the slot decides.
        AppFrame::SetHook(AppFrame::Hook::Platform, [step] { step("platform"); });
        AppFrame::SetHook(AppFrame::Hook::Network, [step] { step("network"); });
        timer->RegisterTimerEvent(0, GameTimer::METHOD_FUN,
                                  [step](const engine::Value&) { step("timer"); }, 0, {});
        Messenger::AddListener("AppFrameStep", Callback<>([step] { step("bus"); }));
    }

    void Frame() {
        Messenger::Broadcast("AppFrameStep");
        engine::Engine::Frame(1.0 / 60.0);
        AppFrame::Update();
    }

    GameTimer* timer = GameTimer::Instance();
};

TEST_F(AppFrameTest, RunsTheBusThenTheTimerThenTheHooksInTheirOrder) {
    Order order;
    RecordSteps(order);
    Frame();
    EXPECT_EQ(order, (Order{"bus", "timer", "network", "platform"}));
    // A cleared hook no longer runs; a stopped timer does not tick.
    AppFrame::SetHook(AppFrame::Hook::Network, nullptr);
    timer->Stop();
    order.clear();
    Frame();
    EXPECT_EQ(order, (Order{"bus", "platform"}));
    EXPECT_EQ(engine::CaughtErrors::Count(), 0u);
}

TEST_F(AppFrameTest, AFailingStepIsRecordedAndTheOthersStillRun) {
    Order order;
    RecordSteps(order, {"bus", "network"});
    Frame();
    EXPECT_EQ(order, (Order{"bus", "timer", "network", "platform"}));
    const engine::CaughtErrors::Taken caught = engine::CaughtErrors::Take();
    ASSERT_EQ(caught.count, 2u);
    ASSERT_EQ(caught.errors.size(), 2u);
    try {
        std::rethrow_exception(caught.errors[1]);
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "network failed");
    }
    EXPECT_TRUE(kiln::test::TestLog().Contains("bus failed\n  in the application frame"));
}

}  // namespace
