// Canvas scalers: the scale factor of each mode against hand-computed cases, the root canvas's
// rectangle, bad reference resolutions; the event system switched off.
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/rect_transform.h"
#include "engine/scene_object.h"
#include "engine/screen.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_scaler.h"
#include "engine/ui/event_system.h"

namespace {

using engine::CanvasScaler;
using engine::Screen;
using engine::Vector2;
using Mode = CanvasScaler::ScreenMatchMode;

// Canvas and scaler sit on one object, made anew for each test, because the scaler's result is
// checked on the canvas beside it.
class CanvasScalerTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Engine::Reset();
        // A Rect transform is needed because the frame test reads the canvas rectangle through
        // AsRectTransform.
        object = engine::SceneObject::Create("Root", nullptr, engine::TransformKind::Rect);
        object->AddComponent<engine::Canvas>();
        scaler = object->AddComponent<CanvasScaler>();
        // In this mode the reference resolution takes part in the result. The scale test switches
        // to constant pixels at its end, where it does not.
        scaler->uiScaleMode = CanvasScaler::ScaleMode::ScaleWithScreenSize;
    }
    // The resolution is shared state of Screen and not part of the fixture, so it would otherwise
    // carry over into later tests.
    void TearDown() override { Screen::Reset(); }

    engine::SceneObject* object = nullptr;
    CanvasScaler* scaler = nullptr;
};

TEST_F(CanvasScalerTest, ScaleFactorOfEachMode) {
    struct Case {
        int width, height;
        Vector2 reference;
        Mode mode;
        float match;
        float expected;
    };
    // For 800x600 the two ratios are 1920 / 800 = 2.4 and 1080 / 600 = 1.8. Match 0 takes the
    // width ratio and 1 the height ratio, Expand takes the smaller and Shrink the larger. In the
    // first row both ratios are 1.5.
    const Case cases[] = {
        {1920, 1080, {1280, 720}, Mode::MatchWidthOrHeight, 0.0f, 1.5f},
        {1920, 1080, {800, 600}, Mode::MatchWidthOrHeight, 0.0f, 2.4f},
        {1920, 1080, {800, 600}, Mode::MatchWidthOrHeight, 1.0f, 1.8f},
        {1920, 1080, {800, 600}, Mode::MatchWidthOrHeight, 0.5f, 2.078461f},  // sqrt(2.4 * 1.8)
        {1920, 1080, {800, 600}, Mode::Expand, 0.0f, 1.8f},
        {1920, 1080, {800, 600}, Mode::Shrink, 0.0f, 2.4f},
        {1920, 1080, {800, 600}, Mode::MatchWidthOrHeight, 7.0f, 1.8f},  // match clamped to 1
    };
    for (const Case& c : cases) {
        Screen::SetResolution(c.width, c.height, false);
        scaler->SetReferenceResolution(c.reference);
        scaler->screenMatchMode = c.mode;
        scaler->SetMatchWidthOrHeight(c.match);
        // A tolerance is needed because the row with match 0.5 expects a root rounded to six
        // decimals.
        EXPECT_NEAR(scaler->ComputeScaleFactor(), c.expected, 1e-4f)
            << c.width << "x" << c.height << " mode " << static_cast<int>(c.mode) << " match "
            << c.match;
    }
    // Screen size, reference and match are still those of the last row, which gave 1.8. Getting 2
    // shows that this mode uses scaleFactor alone.
    scaler->uiScaleMode = CanvasScaler::ScaleMode::ConstantPixelSize;
    scaler->scaleFactor = 2.0f;
    EXPECT_FLOAT_EQ(scaler->ComputeScaleFactor(), 2.0f);
}

TEST_F(CanvasScalerTest, EachFrameSetsTheCanvasFactorAndRectangle) {
    Screen::SetResolution(1920, 1080, false);
    scaler->SetReferenceResolution({1280, 720});
    // The scaler is never called directly here; running a frame must be enough to bring canvas
    // factor and rectangle up to date.
    engine::Engine::Frame();
    EXPECT_FLOAT_EQ(object->GetComponent<engine::Canvas>()->scaleFactor, 1.5f);
    // The rectangle is the screen divided by the factor: 1920 / 1.5 = 1280 and 1080 / 1.5 = 720.
    EXPECT_EQ(object->GetTransform()->AsRectTransform()->GetSizeDelta(), Vector2(1280, 720));
    Screen::SetResolution(1440, 1080, false);
    engine::Engine::Frame();
    // Match was left at its default, which follows the width: 1440 / 1280 = 1.125, and 1080 /
    // 1.125 = 960. Following the height would give a factor of 1.5 and a rectangle of 960x720.
    EXPECT_EQ(object->GetTransform()->AsRectTransform()->GetSizeDelta(), Vector2(1280, 960));
}

TEST_F(CanvasScalerTest, ReferenceResolutionNeedsPositiveSides) {
    // The scale is the screen size divided by these sides, so a zero would have no usable result.
    EXPECT_THROW(scaler->SetReferenceResolution({0, 600}), engine::ArgumentError);
    EXPECT_THROW(scaler->SetReferenceResolution({800, -1}), engine::ArgumentError);
    // No resolution was set before, so 800x600 is the default, and the two refused calls did not
    // change even the side that was valid.
    EXPECT_EQ(scaler->GetReferenceResolution(), Vector2(800, 600));
}

// Does not use the fixture, so it resets the engine itself; an event system left by an earlier
// test would break the first check.
TEST(EventSystemTest, SwitchedOffThereIsNoCurrentOne) {
    engine::Engine::Reset();
    EXPECT_EQ(engine::EventSystem::GetCurrent(), nullptr);
    auto* events = engine::SceneObject::Create("EventSystem")->AddComponent<engine::EventSystem>();
    EXPECT_EQ(engine::EventSystem::GetCurrent(), events);
    // The component disabled and its object inactive are two separate ways to be switched off, and
    // either one must take it out of GetCurrent. Enabling it again brings the same instance back.
    events->SetEnabled(false);
    EXPECT_EQ(engine::EventSystem::GetCurrent(), nullptr);
    events->SetEnabled(true);
    EXPECT_EQ(engine::EventSystem::GetCurrent(), events);
    events->GetSceneObject()->SetActive(false);
    EXPECT_EQ(engine::EventSystem::GetCurrent(), nullptr);
}

}  // namespace
