// Tweens: timing on unscaled time (time scale 0 included), delay and start values, easing
// curves at known points, completion, kill by tween and by target, and a destroyed target.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/scene_object.h"
#include "engine/time.h"
#include "engine/transform.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/ease.h"
#include "engine/ui/image.h"
#include "engine/ui/tween.h"

namespace {

using engine::Ease;
using engine::Engine;
using engine::Tweens;
using engine::Vector3;

class TweenTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Reset();
        object = engine::SceneObject::Create("Mask", nullptr, engine::TransformKind::Rect);
        image = object->AddComponent<engine::Image>();
    }
    void TearDown() override { Engine::Reset(); }

    engine::SceneObject* object = nullptr;
    engine::Image* image = nullptr;
};

TEST_F(TweenTest, RunsOnUnscaledTimeWithDelayAndTakesItsStartWhenTheDelayEnds) {
    engine::Time::SetTimeScale(0.0);
    std::vector<std::string> calls;
    auto tween = Tweens::Fade(image, 0.0f, 1.0);
    tween->SetDelay(0.5).SetEase(Ease::Linear).OnComplete([&] { calls.push_back("done"); });
    Engine::Frame(0.25);
    image->color.a = 0.8f;  // changed during the delay: the tween starts from it
    EXPECT_FLOAT_EQ(image->color.a, 0.8f);
    Engine::Frame(0.25);  // the delay ends: start value taken, nothing moved yet
    EXPECT_FLOAT_EQ(image->color.a, 0.8f);
    Engine::Frame(0.5);
    EXPECT_FLOAT_EQ(image->color.a, 0.4f);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(tween->IsActive());
    Engine::Frame(0.5);
    EXPECT_FLOAT_EQ(image->color.a, 0.0f);
    EXPECT_EQ(calls, std::vector<std::string>{"done"});
    EXPECT_TRUE(tween->IsComplete());
    Engine::Frame(0.5);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(Tweens::Count(), 0);
}

TEST_F(TweenTest, FromSetsTheStartValueAtOnce) {
    Tweens::Fade(image, 0.9f, 0.4)->From(0.0f).SetEase(Ease::Linear);
    EXPECT_EQ(image->color.a, 0.0f);
    Engine::Frame(0.2);
    EXPECT_FLOAT_EQ(image->color.a, 0.45f);
}

TEST_F(TweenTest, MovesPositionScaleAndGroupAlpha) {
    auto* group = object->AddComponent<engine::CanvasGroup>();
    engine::Transform* transform = object->GetTransform();
    Tweens::LocalMove(transform, Vector3(10.0f, 20.0f, 0.0f), 1.0)->SetEase(Ease::Linear);
    Tweens::Scale(transform, Vector3(3.0f), 1.0)->SetEase(Ease::Linear);
    Tweens::Fade(group, 0.0f, 1.0)->SetEase(Ease::Linear);
    Engine::Frame(0.5);
    EXPECT_EQ(transform->localPosition, Vector3(5.0f, 10.0f, 0.0f));
    EXPECT_EQ(transform->localScale, Vector3(2.0f));
    EXPECT_FLOAT_EQ(group->GetAlpha(), 0.5f);
}

TEST_F(TweenTest, ZeroDurationCompletesOnTheFirstFrame) {
    int completed = 0;
    Tweens::Fade(image, 0.25f, 0.0)->OnComplete([&] { ++completed; });
    Engine::Frame(0.01);
    EXPECT_EQ(image->color.a, 0.25f);
    EXPECT_EQ(completed, 1);
}

TEST_F(TweenTest, AKilledTweenSetsAndCallsNothing) {
    int completed = 0;
    auto tween = Tweens::Fade(image, 0.0f, 1.0);
    tween->SetEase(Ease::Linear).OnComplete([&] { ++completed; });
    Engine::Frame(0.5);
    tween->Kill();
    Engine::Frame(1.0);
    EXPECT_FLOAT_EQ(image->color.a, 0.5f);
    EXPECT_EQ(completed, 0);
    EXPECT_FALSE(tween->IsActive());
    EXPECT_FALSE(tween->IsComplete());
}

TEST_F(TweenTest, KillByTargetEndsOnlyThatTargetsTweens) {
    auto* other = engine::SceneObject::Create("Other", nullptr, engine::TransformKind::Rect)
                      ->AddComponent<engine::Image>();
    int completed = 0;
    Tweens::Fade(image, 0.0f, 1.0)->OnComplete([&] { ++completed; });
    Tweens::Fade(image, 0.0f, 2.0)->OnComplete([&] { ++completed; });
    Tweens::Fade(other, 0.0f, 1.0)->OnComplete([&] { completed += 10; });
    EXPECT_EQ(Tweens::Count(image), 2);
    EXPECT_EQ(Tweens::Kill(image), 2);
    EXPECT_EQ(Tweens::Kill(image), 0);
    Engine::RunFrames(2);
    Engine::Frame(1.0);
    EXPECT_EQ(completed, 10);

    // Killing with completion jumps to the end value and calls back once.
    Tweens::Fade(image, 0.3f, 5.0)->OnComplete([&] { ++completed; });
    EXPECT_EQ(Tweens::Kill(image, true), 1);
    EXPECT_EQ(image->color.a, 0.3f);
    EXPECT_EQ(completed, 11);
}

TEST_F(TweenTest, ANewTweenStartedByACallbackRunsFromTheNextFrame) {
    // A mask shown again right after hiding: the callback kills and restarts on the image.
    auto hide = Tweens::Fade(image, 0.0f, 0.1);
    hide->SetEase(Ease::Linear).OnComplete([&] {
        Tweens::Kill(image);
        Tweens::Fade(image, 1.0f, 1.0)->SetEase(Ease::Linear);
    });
    Engine::Frame(0.1);
    EXPECT_EQ(image->color.a, 0.0f);
    Engine::Frame(0.5);
    EXPECT_FLOAT_EQ(image->color.a, 0.5f);
}

TEST_F(TweenTest, ADestroyedTargetEndsItsTweenWithoutTheCallback) {
    int completed = 0;
    Tweens::Fade(image, 0.0f, 1.0)->OnComplete([&] { ++completed; });
    Engine::Destroy(object);
    Engine::RunFrames(3);
    Engine::Frame(2.0);
    EXPECT_EQ(completed, 0);
    EXPECT_EQ(Tweens::Count(), 0);
}

TEST_F(TweenTest, ResetEndsEveryTweenAndANewOneStillRuns) {
    int completed = 0;
    Tweens::Fade(image, 0.0f, 1.0)->OnComplete([&] { ++completed; });
    Engine::Reset();
    EXPECT_EQ(Tweens::Count(), 0);
    auto* fresh = engine::SceneObject::Create("Fresh", nullptr, engine::TransformKind::Rect)
                      ->AddComponent<engine::Image>();
    Tweens::Fade(fresh, 0.0f, 0.5)->OnComplete([&] { completed += 10; });
    Engine::Frame(0.5);
    EXPECT_EQ(completed, 10);
}

TEST_F(TweenTest, BadArgumentsAreRefused) {
    EXPECT_THROW(Tweens::Fade(static_cast<engine::Image*>(nullptr), 0.0f, 1.0),
                 engine::ArgumentError);
    EXPECT_THROW(Tweens::Fade(image, 0.0f, -1.0), engine::ArgumentError);
    auto tween = Tweens::Fade(image, 0.0f, 1.0);
    EXPECT_THROW(tween->SetDelay(-0.1), engine::ArgumentError);
    EXPECT_THROW(tween->SetEase(static_cast<Ease>(99)), engine::ArgumentError);
}

TEST(EaseTest, CurvesAtKnownPoints) {
    struct Case {
        Ease ease;
        float t, value;
    };
    const Case cases[] = {
        {Ease::Linear, 0.3f, 0.3f},
        {Ease::InQuad, 0.5f, 0.25f},
        {Ease::OutQuad, 0.5f, 0.75f},
        {Ease::InOutQuad, 0.25f, 0.125f},
        {Ease::InOutQuad, 0.75f, 0.875f},
        {Ease::InCubic, 0.5f, 0.125f},
        {Ease::OutCubic, 0.5f, 0.875f},
        {Ease::OutSine, 1.0f / 3.0f, 0.5f},
        {Ease::InSine, 0.5f, 0.29289322f},
        // OutBack overshoots: 1 + (s + 1)(t - 1)^3 + s (t - 1)^2 with s = 1.70158.
        {Ease::OutBack, 0.5f, 1.0876975f},
        {Ease::InBack, 0.5f, -0.0876975f},
        {Ease::InOutBack, 0.5f, 0.5f},
        {Ease::OutBack, -1.0f, 0.0f},
        {Ease::OutBack, 2.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.ease) << " at " << c.t);
        EXPECT_NEAR(engine::Evaluate(c.ease, c.t), c.value, 1e-5f);
    }
    for (const auto& [name, ease] : engine::EaseNames()) {
        SCOPED_TRACE(name);
        EXPECT_NEAR(engine::Evaluate(ease, 0.0f), 0.0f, 1e-6f);
        EXPECT_NEAR(engine::Evaluate(ease, 1.0f), 1.0f, 1e-6f);
        EXPECT_EQ(engine::EaseByName(name), ease);
    }
    EXPECT_EQ(engine::EaseByName("outback"), std::nullopt);
}

}  // namespace
