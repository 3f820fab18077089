// The record of the errors the host caught: what a catch site records, the bound on what is
// kept, and recording from several threads at once.
#include "engine/caught_errors.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/behaviour.h"
#include "engine/engine.h"
#include "engine/scene_object.h"

namespace {

using engine::CaughtErrors;

void RecordError(const std::string& message) {
    try {
        throw std::runtime_error(message);
    } catch (...) {
        CaughtErrors::RecordCurrent();
    }
}

std::string MessageOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    }
}

class Failing : public engine::Behaviour {
protected:
    void Update() override { throw std::runtime_error("update failed"); }
};

class CaughtErrorsTest : public ::testing::Test {
protected:
    void SetUp() override { CaughtErrors::Take(); }
    void TearDown() override { CaughtErrors::Take(); }
};

TEST_F(CaughtErrorsTest, KeepsTheFirstOnesAndCountsAll) {
    for (std::size_t i = 0; i < CaughtErrors::KEPT + 50; ++i) {
        RecordError("error " + std::to_string(i));
    }
    EXPECT_EQ(CaughtErrors::Count(), CaughtErrors::KEPT + 50);
    const CaughtErrors::Taken taken = CaughtErrors::Take();
    EXPECT_EQ(taken.count, CaughtErrors::KEPT + 50);
    ASSERT_EQ(taken.errors.size(), CaughtErrors::KEPT);
    EXPECT_EQ(MessageOf(taken.errors.front()), "error 0");
    EXPECT_EQ(MessageOf(taken.errors.back()), "error " + std::to_string(CaughtErrors::KEPT - 1));
    // Taking starts again from none.
    EXPECT_EQ(CaughtErrors::Count(), 0u);
    RecordError("again");
    EXPECT_EQ(MessageOf(CaughtErrors::Take().errors.at(0)), "again");
}

// A behaviour hook that throws is logged by the frame loop, which goes on; it is recorded.
TEST_F(CaughtErrorsTest, AFailingBehaviourHookIsRecorded) {
    engine::Engine::Reset();
    engine::SceneObject::Create("Failing")->AddComponent<Failing>();
    engine::Engine::Frame(1.0 / 60.0);
    engine::Engine::Frame(1.0 / 60.0);
    const CaughtErrors::Taken taken = CaughtErrors::Take();
    EXPECT_EQ(taken.count, 2u);
    EXPECT_EQ(MessageOf(taken.errors.at(0)), "update failed");
    engine::Engine::Reset();
}

TEST(ThreadedCaughtErrors, RecordsFromManyThreadsAtOnce) {
    CaughtErrors::Take();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 100; ++i) {
                RecordError("from a thread");
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const CaughtErrors::Taken taken = CaughtErrors::Take();
    EXPECT_EQ(taken.count, 400u);
    EXPECT_EQ(taken.errors.size(), CaughtErrors::KEPT);
}

}  // namespace
