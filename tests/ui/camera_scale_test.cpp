// CameraScale: the widened half-height across screen shapes (narrower than 16:9 widens, as wide
// or wider keeps the designed one, never narrower, an empty screen side changes nothing), and
// the component on a camera from a template, acting at "StartAppLoading" until destroyed.
#include "ui/camera_scale.h"

#include <gtest/gtest.h>

#include "core/messenger.h"
#include "engine/engine.h"
#include "engine/render/camera.h"
#include "engine/screen.h"
#include "ui_scene.h"

namespace {

using engine::Camera;
using engine::Screen;

constexpr float EPS = 1e-4f;

struct WidenCase {
    float designed;
    int width;
    int height;
    float expected;
};

class WidenedHalfHeightTest : public ::testing::TestWithParam<WidenCase> {};

TEST_P(WidenedHalfHeightTest, ShowsTheDesignWidth) {
    const WidenCase& c = GetParam();
    EXPECT_NEAR(CameraScale::WidenedHalfHeight(c.designed, c.width, c.height), c.expected, EPS);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, WidenedHalfHeightTest,
    ::testing::Values(WidenCase{5.4f, 1024, 768, 7.2f},    // 4:3 shows 19.2 units across
                      WidenCase{5.4f, 2048, 1536, 7.2f},   // the shape counts, not the size
                      WidenCase{5.4f, 1080, 1080, 9.6f},   // square
                      WidenCase{5.4f, 1920, 1080, 5.4f},   // 16:9 itself
                      WidenCase{5.4f, 2000, 1000, 5.4f},   // 2:1 stays
                      WidenCase{5.4f, 2436, 1125, 5.4f},   // a notched phone
                      WidenCase{3.0f, 2000, 1000, 3.0f},   // a small camera on 2:1 is not narrowed
                      WidenCase{3.0f, 1024, 768, 4.0f},    // and widens alike on 4:3
                      WidenCase{10.8f, 1024, 768, 14.4f},  // so does a large one
                      WidenCase{5.4f, 1024, 0, 5.4f},      // no height: nothing to divide by
                      WidenCase{5.4f, 0, 768, 5.4f}));     // no width

const char* const CAMERA_TEMPLATE = R"({
  "name": "WorldCamera",
  "components": [
    {"type": "Camera", "fields": {"orthographic": true, "orthographicSize": 5.4}},
    {"type": "CameraScale"}
  ]
})";

class CameraScaleTest : public kiln::test::UiSceneTest {
protected:
    static Camera* MakeCamera() { return Build(CAMERA_TEMPLATE)->GetComponent<Camera>(); }
    static void StartAppLoading() { Messenger::ForceBroadcast("StartAppLoading"); }
};

TEST_F(CameraScaleTest, WidensAtStartAppLoadingOnANarrowScreen) {
    Screen::SetResolution(1024, 768, true);
    Camera* camera = MakeCamera();
    EXPECT_NEAR(camera->orthographicSize, 5.4f, EPS) << "nothing before the event";
    StartAppLoading();
    EXPECT_NEAR(camera->orthographicSize, 7.2f, EPS);
}

TEST_F(CameraScaleTest, KeepsTheHalfHeightOnAWideScreen) {
    Screen::SetResolution(2000, 1000, true);
    Camera* camera = MakeCamera();
    StartAppLoading();
    EXPECT_NEAR(camera->orthographicSize, 5.4f, EPS);
}

TEST_F(CameraScaleTest, WorksFromTheHalfHeightAtCreationAndTheScreenAtTheEvent) {
    Screen::SetResolution(2000, 1000, true);
    Camera* camera = MakeCamera();
    camera->orthographicSize = 1.0f;
    Screen::SetResolution(1024, 768, true);
    Messenger::Broadcast("StartAppLoading");
    EXPECT_NEAR(camera->orthographicSize, 1.0f, EPS) << "a queued event waits for the update";
    Messenger::Update();
    EXPECT_NEAR(camera->orthographicSize, 7.2f, EPS);
    StartAppLoading();
    EXPECT_NEAR(camera->orthographicSize, 7.2f, EPS) << "again: the same, not widened twice";
}

TEST_F(CameraScaleTest, ADestroyedComponentNoLongerListens) {
    Screen::SetResolution(1024, 768, true);
    Camera* camera = MakeCamera();
    Camera* other = MakeCamera();
    engine::Engine::DestroyImmediate(camera->GetComponent<CameraScale>());
    StartAppLoading();
    EXPECT_NEAR(camera->orthographicSize, 5.4f, EPS);
    EXPECT_NEAR(other->orthographicSize, 7.2f, EPS);
    engine::Engine::DestroyImmediate(other->GetSceneObject());
    StartAppLoading();
    EXPECT_EQ(Messenger::eventTable.Find("StartAppLoading"), nullptr) << "no listener left";
}

}  // namespace
