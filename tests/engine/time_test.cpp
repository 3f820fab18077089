// Engine time as the frame loop advances it: deltas, game time, time scale and fixed steps.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/time.h"

namespace {

using engine::Engine;
using engine::Time;

class TimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Reset();
        Engine::Configure(engine::EngineSettings{});
    }
    void TearDown() override { Engine::Reset(); }
};

// Deltas are powers of two so that sums are exact.
struct ScaleCase {
    double scale;
    double delta;
    int frames;
    double deltaTime;
    double gameTime;
};

TEST_F(TimeTest, ScaledAndUnscaledTime) {
    const std::vector<ScaleCase> cases = {
        {1.0, 0.25, 4, 0.25, 1.0},
        {0.5, 0.25, 4, 0.125, 0.5},
        {2.0, 0.125, 3, 0.25, 0.75},
        {0.0, 0.5, 5, 0.0, 0.0},  // a stopped game still counts frames and real time
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        Engine::Reset();
        Time::SetTimeScale(c.scale);
        for (int i = 0; i < c.frames; ++i) {
            Engine::Frame(c.delta);
        }
        EXPECT_EQ(Time::FrameCount(), static_cast<std::uint64_t>(c.frames));
        EXPECT_EQ(Time::DeltaTime(), c.deltaTime);
        EXPECT_EQ(Time::UnscaledDeltaTime(), c.delta);
        EXPECT_EQ(Time::GameTime(), c.gameTime);
        EXPECT_EQ(Time::UnscaledTime(), c.delta * c.frames);
        EXPECT_EQ(Time::TimeScale(), c.scale);
    }
}

TEST_F(TimeTest, TimeScaleChangesApplyFromTheNextFrame) {
    Engine::Frame(0.5);
    Time::SetTimeScale(0);
    EXPECT_EQ(Time::GameTime(), 0.5);
    Engine::Frame(0.5);
    EXPECT_EQ(Time::GameTime(), 0.5);
    Time::SetTimeScale(1);
    Engine::Frame(0.5);
    EXPECT_EQ(Time::GameTime(), 1.0);
    EXPECT_EQ(Time::UnscaledTime(), 1.5);
}

TEST_F(TimeTest, HeadlessFramesUseTheConfiguredDelta) {
    engine::EngineSettings settings;
    settings.frameDelta = 0.125;
    Engine::Configure(settings);
    Engine::RunFrames(3);
    EXPECT_EQ(Time::UnscaledDeltaTime(), 0.125);
    EXPECT_EQ(Time::UnscaledTime(), 0.375);
    EXPECT_EQ(Time::FrameCount(), 3u);
}

// Counts fixed steps per frame and the delta seen inside them.
class FixedCounter : public engine::Behaviour {
public:
    int steps = 0;
    std::vector<double> deltas;

protected:
    void FixedUpdate() override {
        ++steps;
        deltas.push_back(Time::DeltaTime());
    }
};

struct FixedCase {
    double step;
    double delta;
    double scale;
    std::vector<int> stepsPerFrame;
};

TEST_F(TimeTest, FixedStepsPerFrame) {
    const std::vector<FixedCase> cases = {
        {0.25, 0.25, 1.0, {1, 1, 1}},
        {0.125, 0.25, 1.0, {2, 2, 2}},
        {0.25, 0.125, 1.0, {0, 1, 0, 1}},
        {0.125, 0.1875, 1.0, {1, 2, 1, 2}},  // the remainder carries over
        {0.125, 0.25, 0.5, {1, 1, 1}},       // fixed steps follow scaled time
        {0.125, 0.25, 0.0, {0, 0, 0}},
        {0.0625, 0.0, 1.0, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "step " << c.step << " delta " << c.delta << " scale " << c.scale);
        Engine::Reset();
        Time::SetFixedDeltaTime(c.step);
        Time::SetTimeScale(c.scale);
        auto* counter = engine::SceneObject::Create("counter")->AddComponent<FixedCounter>();
        Engine::Frame(0);  // Start, no time passes
        std::vector<int> steps;
        for (std::size_t i = 0; i < c.stepsPerFrame.size(); ++i) {
            const int before = counter->steps;
            Engine::Frame(c.delta);
            steps.push_back(counter->steps - before);
        }
        EXPECT_EQ(steps, c.stepsPerFrame);
        for (double d : counter->deltas) {
            EXPECT_EQ(d, c.step);  // DeltaTime inside a fixed step is the step
        }
        EXPECT_EQ(Time::DeltaTime(), c.delta * c.scale);  // and the frame's delta outside it
    }
}

TEST_F(TimeTest, OneLongFrameCatchesUpOnlyPartly) {
    Time::SetFixedDeltaTime(0.015625);
    auto* counter = engine::SceneObject::Create("counter")->AddComponent<FixedCounter>();
    Engine::Frame(0);
    Engine::Frame(10.0);
    EXPECT_GT(counter->steps, 0);
    EXPECT_LT(counter->steps, 64);  // far fewer than the 640 steps ten seconds would hold
    // Afterwards the loop is back to its normal rhythm.
    const int before = counter->steps;
    Engine::Frame(0.0625);
    EXPECT_LE(counter->steps - before, 4);
}

TEST_F(TimeTest, InvalidValuesRaiseArgumentError) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double scale : {-1.0, -0.0001, nan}) {
        EXPECT_THROW(Time::SetTimeScale(scale), engine::ArgumentError) << scale;
    }
    for (double step : {0.0, -0.02, nan}) {
        EXPECT_THROW(Time::SetFixedDeltaTime(step), engine::ArgumentError) << step;
    }
    for (double delta : {-0.1, nan, inf}) {
        EXPECT_THROW(Engine::Frame(delta), engine::ArgumentError) << delta;
    }
    EXPECT_EQ(Time::TimeScale(), 1.0);
    EXPECT_EQ(Time::FixedDeltaTime(), 0.02);
    EXPECT_EQ(Time::FrameCount(), 0u);
    Time::SetTimeScale(0);  // zero is a valid scale
    Time::SetTimeScale(100);

    engine::EngineSettings bad;
    bad.frameDelta = 0;
    EXPECT_THROW(Engine::Configure(bad), engine::ArgumentError);
    bad = {};
    bad.targetFrameRate = 0;
    EXPECT_THROW(Engine::Configure(bad), engine::ArgumentError);
    EXPECT_EQ(Engine::Settings().frameDelta, 1.0 / 60.0);
}

TEST_F(TimeTest, ResetReturnsToTheStartState) {
    Time::SetTimeScale(3);
    Time::SetFixedDeltaTime(0.5);
    Engine::RunFrames(4);
    Time::Reset();
    EXPECT_EQ(Time::FrameCount(), 0u);
    EXPECT_EQ(Time::GameTime(), 0.0);
    EXPECT_EQ(Time::UnscaledTime(), 0.0);
    EXPECT_EQ(Time::DeltaTime(), 0.0);
    EXPECT_EQ(Time::UnscaledDeltaTime(), 0.0);
    EXPECT_EQ(Time::TimeScale(), 1.0);
    EXPECT_EQ(Time::FixedDeltaTime(), 0.02);
}

TEST_F(TimeTest, RealtimeSinceStartupFollowsTheClock) {
    const double before = Time::RealtimeSinceStartup();
    Engine::Frame(100.0);  // engine time does not move the clock
    Time::Reset();         // nor does a reset move it back
    const double after = Time::RealtimeSinceStartup();
    EXPECT_GE(after, before);
    EXPECT_LT(after - before, 50.0);
}

}  // namespace
