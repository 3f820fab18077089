// Cameras: point conversions against hand-computed values (orthographic, perspective, a turned
// camera, a partial viewport), rays, and the sound results of an empty screen and of a point on
// the camera's plane.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/engine.h"
#include "engine/math.h"
#include "engine/render/camera.h"
#include "engine/scene_object.h"
#include "engine/screen.h"

namespace {

using engine::Camera;
using engine::Engine;
using engine::Screen;
using engine::Vector3;

// Serves for world units and pixels alike: near 1920 neighbouring floats are about 0.00012 apart,
// so 0.001 leaves room for several rounding steps.
constexpr float EPS = 1e-3f;
// The orthographic tests never set a size, so their expected values rest on the camera's default
// half-height being 5.
constexpr float HALF_WIDTH_AT_5 = 5.0f * 16.0f / 9.0f;  // 8.8889

void ExpectNear(Vector3 actual, Vector3 expected, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, EPS) << what;
    EXPECT_NEAR(actual.y, expected.y, EPS) << what;
    EXPECT_NEAR(actual.z, expected.z, EPS) << what;
}

class CameraTest : public ::testing::Test {
protected:
    // Pixel expectations below are worked out for 1920 x 1080, so the resolution is set again
    // before each test.
    void SetUp() override {
        Engine::Reset();
        Screen::SetResolution(1920, 1080, false);
    }
    void TearDown() override { Screen::Reset(); }

    static Camera* MakeCamera(Vector3 position, bool orthographic) {
        auto* object = engine::SceneObject::Create("Camera");
        object->GetTransform()->SetPosition(position);
        auto* camera = object->AddComponent<Camera>();
        camera->orthographic = orthographic;
        return camera;
    }
};

// The two points are images of each other, so one row checks both directions. The screen point's z
// is the distance along the camera's forward axis, not a pixel value.
struct PointCase {
    const char* what;
    Vector3 world;
    Vector3 screen;
};

TEST_F(CameraTest, OrthographicPointsBothWays) {
    Camera* camera = MakeCamera({0, 0, -10}, true);
    // For the quarter row, x is -0.5 of the half-width, so (-0.5 + 1) / 2 * 1920 = 480, and the
    // depth is 5 - (-10) = 15. Behind the camera the depth turns negative, yet x and y still
    // convert.
    const PointCase cases[] = {
        {"centre", {0, 0, 0}, {960, 540, 10}},
        {"top right corner", {HALF_WIDTH_AT_5, 5, 0}, {1920, 1080, 10}},
        {"quarter, further away", {-HALF_WIDTH_AT_5 / 2, -2.5f, 5}, {480, 270, 15}},
        {"behind the camera", {0, 5, -20}, {960, 1080, -10}},
    };
    for (const PointCase& c : cases) {
        ExpectNear(camera->WorldToScreenPoint(c.world), c.screen, c.what);
        ExpectNear(camera->ScreenToWorldPoint(c.screen), c.world, c.what);
    }
}

TEST_F(CameraTest, PerspectivePointsBothWays) {
    Camera* camera = MakeCamera({0, 0, 0}, false);
    camera->fieldOfView = 90.0f;  // half-height equals the distance
    // At distance 10 the half-height is 10, so y = 5 is half of it: (0.5 + 1) / 2 * 1080 = 810. At
    // distance 20 the right edge lies twice as far out as at 10.
    const PointCase cases[] = {
        {"centre", {0, 0, 10}, {960, 540, 10}},
        {"top right corner at 10", {10 * 16.0f / 9.0f, 10, 10}, {1920, 1080, 10}},
        {"halfway up at 10", {0, 5, 10}, {960, 810, 10}},
        {"right edge at 20", {20 * 16.0f / 9.0f, 0, 20}, {1920, 540, 20}},
    };
    for (const PointCase& c : cases) {
        ExpectNear(camera->WorldToScreenPoint(c.world), c.screen, c.what);
        ExpectNear(camera->ScreenToWorldPoint(c.screen), c.world, c.what);
    }
}

TEST_F(CameraTest, TurnedCameraLooksAlongItsOwnAxes) {
    Camera* camera = MakeCamera({1, 2, 3}, false);
    camera->fieldOfView = 90.0f;
    camera->GetTransform()->SetEulerAngles({0, 90, 0});  // forward is +X, right is -Z
    ExpectNear(camera->WorldToScreenPoint({11, 2, 3}), {960, 540, 10}, "straight ahead");
    // From z = 3 to z = -2 is 5 units to the right. The half-width at distance 10 is 17.78, so the
    // point lies 5 / 17.78 * 960 = 270 pixels right of the centre, at 1230.
    ExpectNear(camera->WorldToScreenPoint({11, 2, -2}),
               {960 + 5 / (10 * 16.0f / 9.0f) * 960, 540, 10}, "to the right");
}

TEST_F(CameraTest, ViewportLimitsThePixelsAndTheAspect) {
    Camera* camera = MakeCamera({0, 0, -10}, true);
    camera->SetRect({0.5f, 0, 0.5f, 1});  // the right half: 960 x 1080
    EXPECT_NEAR(camera->GetAspect(), 960.0f / 1080.0f, 1e-5f);
    // Screen pixels count from the whole screen's left edge: 960 + 960 / 2 = 1440.
    ExpectNear(camera->WorldToScreenPoint({0, 0, 0}), {1440, 540, 10}, "centre of the half");
    ExpectNear(camera->WorldToScreenPoint({5 * 960.0f / 1080.0f, 5, 0}), {1920, 1080, 10},
               "corner of the half");
    // Viewport coordinates run from 0 to 1 inside the camera's own rectangle, so its centre is 0.5
    // although the pixel there is 1440.
    ExpectNear(camera->WorldToViewportPoint({0, 5, 0}), {0.5f, 1, 10}, "viewport top");
}

TEST_F(CameraTest, RaysStartOnTheNearPlane) {
    Camera* ortho = MakeCamera({0, 0, -10}, true);
    const engine::Ray flat = ortho->ScreenPointToRay({1920, 1080, 0});
    // The ray starts at the near distance of 0.3, not at the camera: -10 + 0.3 = -9.7.
    ExpectNear(flat.origin, {HALF_WIDTH_AT_5, 5, -9.7f}, "orthographic origin");
    ExpectNear(flat.direction, {0, 0, 1}, "orthographic direction");

    Camera* perspective = MakeCamera({0, 0, 0}, false);
    perspective->fieldOfView = 90.0f;
    const engine::Ray ray = perspective->ScreenPointToRay({1920, 1080, 0});
    // With a 90 degree field the half-height at 0.3 is 0.3, and the aspect widens that to 0.533.
    ExpectNear(ray.origin, {0.3f * 16.0f / 9.0f, 0.3f, 0.3f}, "perspective origin");
    ExpectNear(ray.direction, glm::normalize(Vector3(16.0f / 9.0f, 1, 1)), "perspective direction");
    ExpectNear(ray.GetPoint(0), ray.origin, "GetPoint(0)");
}

TEST_F(CameraTest, CameraPlanePointsAreFiniteAndBadScreenSizesAreRefused) {
    Camera* camera = MakeCamera({0, 0, 0}, false);
    // The point's depth is 0, which a plain perspective division would turn into infinity or NaN.
    const Vector3 onPlane = camera->WorldToScreenPoint({1, 1, 0});
    EXPECT_TRUE(std::isfinite(onPlane.x) && std::isfinite(onPlane.y)) << "point on the plane";
    // Width and height are both 0 here, so the aspect cannot come from dividing them and is
    // expected to be 1.
    camera->SetRect({0, 0, 0, 0});
    EXPECT_FLOAT_EQ(camera->GetAspect(), 1.0f) << "an empty viewport";
    const Vector3 screen = camera->WorldToScreenPoint({1, 1, 10});
    const Vector3 world = camera->ScreenToWorldPoint({5, 5, 10});
    for (float v : {screen.x, screen.y, world.x, world.y}) {
        EXPECT_TRUE(std::isfinite(v));
    }
    EXPECT_THROW(Screen::SetResolution(-1, 10, false), engine::ArgumentError);
    EXPECT_THROW(Screen::SetResolution(0, 0, false), engine::ArgumentError);
}

TEST_F(CameraTest, CamerasDrawByDepthAndMasksSelectLayers) {
    Camera* late = MakeCamera({}, true);
    late->SetDepth(5);
    Camera* early = MakeCamera({}, true);
    early->SetDepth(-1);
    // The list is ordered by ascending depth, not by creation: the camera made second comes first.
    EXPECT_EQ(Camera::AllCameras(), (std::vector<Camera*>{early, late}));
    EXPECT_EQ(Camera::GetMain(), early);
    early->SetCullingMask(1 << 5);
    EXPECT_TRUE(early->Sees(5));
    EXPECT_FALSE(early->Sees(0));
    // A 32-bit mask has bits 0 to 31, so layer 32 must be answered without shifting by 32, which
    // is undefined in C++.
    EXPECT_FALSE(early->Sees(32));
    // The main camera is the enabled one with the lowest depth, so disabling it hands the role to
    // the next.
    early->SetEnabled(false);
    EXPECT_EQ(Camera::GetMain(), late);
}

}  // namespace
