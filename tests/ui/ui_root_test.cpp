// The UI root from a template: what its creation sets up (kept across scenes, camera, scaler,
// the effect layer), the landscape fix of its first frame, the look-ups of its children,
// instantiation under a parent, effects, canvas re-numbering and orientation switching.
#include "ui/render_sort_component.h"
#include "ui/ui_root.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/rect_transform.h"
#include "engine/render/sorting_group.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic_raycaster.h"
#include "support/math_expect.h"
#include "ui/ui_def.h"
#include "ui_scene.h"

namespace {

using engine::Canvas;
using engine::Engine;
using engine::SceneObject;
using engine::Screen;
using engine::ScreenOrientation;
using engine::Vector3;
using kiln::test::TestLog;

constexpr float EPS = 1e-4f;

// The UI root as a game's template has it: a canvas with a scaler, its camera as a child.
const char* const ROOT_TEMPLATE = R"({
  "name": "UIRoot", "layer": 5,
  "components": [
    {"type": "RectTransform", "fields": {"sizeDelta": {"x": 1920, "y": 1080}}},
    {"type": "Canvas"},
    {"type": "CanvasScaler"},
    {"type": "UIRoot", "fields": {"UICamera": {"ref": "UICamera", "component": "Camera"}}}
  ],
  "children": [
    {"name": "UICamera", "components": [{"type": "Camera", "fields": {"orthographic": true}}]}
  ]
})";

// Tests of the root itself build ROOT_TEMPLATE, whose creation also makes the effect layer. Tests
// of the static helpers work on bare objects and leave the root out, some of them because its
// absence is the case under test.
class UIRootTest : public kiln::test::UiSceneTest {
protected:
    static SceneObject* MakeRoot() { return Build(ROOT_TEMPLATE); }
    // The child gets a rect transform, as canvases and windows have. A null parent makes a root
    // object, which the sorting tests use for their windows.
    static SceneObject* Child(SceneObject* parent, const std::string& name) {
        return SceneObject::Create(name, parent, engine::TransformKind::Rect);
    }
    // The order is set without numbering anything else, so tests can start from arbitrary, equal
    // or negative orders.
    static Canvas* AddCanvas(SceneObject* object, int order) {
        auto* canvas = object->AddComponent<Canvas>();
        canvas->SetSortingOrder(order);
        return canvas;
    }
};

TEST_F(UIRootTest, CreationKeepsTheRootAndTakesItsCameraAndScaler) {
    SceneObject* root = MakeRoot();
    auto* ui = root->GetComponent<UIRoot>();
    EXPECT_TRUE(root->IsKeptAcrossScenes());
    EXPECT_EQ(
        ui->GetUICamera(),
        root->GetTransform()->Find("UICamera")->GetSceneObject()->GetComponent<engine::Camera>());
    EXPECT_EQ(ui->GetUIScaler(), root->GetComponent<engine::CanvasScaler>());

    // The flag above is only a statement about the object. Loading a scene shows that it has the
    // effect.
    Engine::LoadScene("Lobby");
    EXPECT_FALSE(root->IsDestroyed()) << "the root survives a scene change";
}

TEST_F(UIRootTest, TheEffectLayerIsACanvasAboveEveryWindowStretchedOverTheRoot) {
    SceneObject* root = MakeRoot();
    engine::Transform* layer = UIRoot::EffectLayer.Get();
    // The layer is reached through a static handle that can be empty, so it is asserted before it
    // is dereferenced.
    ASSERT_NE(layer, nullptr);
    SceneObject* effect = layer->GetSceneObject();
    EXPECT_EQ(effect->GetName(), "Effect");
    EXPECT_EQ(effect->GetParent(), root);
    // The 5 comes from the root's "layer" in the template, so the effect object takes on its
    // parent's layer.
    EXPECT_EQ(effect->GetLayer(), 5);
    auto* canvas = effect->GetComponent<Canvas>();
    ASSERT_NE(canvas, nullptr);
    EXPECT_TRUE(canvas->GetOverrideSorting());
    EXPECT_EQ(canvas->GetSortingOrder(), static_cast<int>(UIDef::LayerDepth::Effect));
    // Checking the number besides the enum pins the actual value, so changing the enum alone
    // cannot go unnoticed.
    EXPECT_EQ(canvas->GetSortingOrder(), 10000);
    EXPECT_NE(effect->GetComponent<engine::GraphicRaycaster>(), nullptr);
    EXPECT_NE(effect->GetComponent<engine::SortingGroup>(), nullptr);
    const auto* sort = effect->GetComponent<RenderSortComponent>();
    ASSERT_NE(sort, nullptr);
    EXPECT_EQ(sort->GetTarget(), effect) << "the effect layer's sort follows the layer itself";
    const engine::RectTransform* rect = layer->AsRectTransform();
    ASSERT_NE(rect, nullptr);
    // Anchors at (0, 0) and (1, 1) with zero offsets tie each edge to the matching edge of the
    // parent. That makes the layer fill the root at any size.
    EXPECT_VEC2_NEAR(rect->GetAnchorMin(), engine::Vector2(0.0f));
    EXPECT_VEC2_NEAR(rect->GetAnchorMax(), engine::Vector2(1.0f));
    EXPECT_VEC2_NEAR(rect->GetOffsetMin(), engine::Vector2(0.0f));
    EXPECT_VEC2_NEAR(rect->GetOffsetMax(), engine::Vector2(0.0f));

    // The layer follows the root's size.
    root->GetTransform()->AsRectTransform()->SetSizeDelta({1280.0f, 720.0f});
    // The rectangle is given as x, y, width and height around a centred pivot: x is -1280 / 2 =
    // -640 and y is -720 / 2 = -360.
    EXPECT_RECT_NEAR(rect->GetRect(), (engine::Rect{-640.0f, -360.0f, 1280.0f, 720.0f}));
}

TEST_F(UIRootTest, TheFirstFrameFixesTheScreenToLandscapeEitherWayUp) {
    // Everything is set to portrait beforehand, so that the landscape state found after the frame
    // must come from the root.
    Screen::SetAutorotateTo(ScreenOrientation::Portrait, true);
    Screen::SetDeviceOrientation(ScreenOrientation::Portrait);
    Screen::SetOrientation(ScreenOrientation::Portrait);
    MakeRoot();
    EXPECT_EQ(Screen::Orientation(), ScreenOrientation::Portrait) << "not before the first frame";
    Engine::Frame();
    EXPECT_EQ(Screen::Orientation(), ScreenOrientation::LandscapeLeft);
    EXPECT_TRUE(Screen::AutoRotates());
    EXPECT_TRUE(Screen::AutorotateTo(ScreenOrientation::LandscapeLeft));
    EXPECT_TRUE(Screen::AutorotateTo(ScreenOrientation::LandscapeRight));
    EXPECT_FALSE(Screen::AutorotateTo(ScreenOrientation::Portrait));
    EXPECT_FALSE(Screen::AutorotateTo(ScreenOrientation::PortraitUpsideDown));

    // Turning the device to the other landscape is followed at once, without another frame.
    // Upside-down portrait is not among the allowed orientations, so the screen keeps the last
    // landscape one.
    Screen::SetDeviceOrientation(ScreenOrientation::LandscapeRight);
    EXPECT_EQ(Screen::Orientation(), ScreenOrientation::LandscapeRight);
    Screen::SetDeviceOrientation(ScreenOrientation::PortraitUpsideDown);
    EXPECT_EQ(Screen::Orientation(), ScreenOrientation::LandscapeRight);
}

TEST_F(UIRootTest, FindUIRootNeedsTheObjectAndItsComponent) {
    EXPECT_EQ(UIRoot::FindUIRoot(), nullptr);
    EXPECT_TRUE(TestLog().Contains("UIRoot Is Not Exist!!!"));
    // Contains searches the whole log, so it is cleared between the steps. Otherwise the first
    // message would satisfy the next check, or break the one at the end.
    TestLog().Clear();

    SceneObject* impostor = SceneObject::Create("UIRoot");
    EXPECT_EQ(UIRoot::FindUIRoot(), nullptr) << "named so, but no UIRoot on it";
    EXPECT_TRUE(TestLog().Contains("UIRoot Is Not Exist!!!"));
    // The impostor has to go before the real root is built, or two objects of the same name would
    // be there for the look-up.
    Engine::DestroyImmediate(impostor);
    TestLog().Clear();

    SceneObject* root = MakeRoot();
    EXPECT_EQ(UIRoot::FindUIRoot(), root->GetTransform());
    EXPECT_FALSE(TestLog().Contains("UIRoot Is Not Exist!!!"));
}

TEST_F(UIRootTest, FindTakesDirectChildrenOnly) {
    // No root exists yet, so any real search would log the missing root. The clean log proves that
    // the empty name returns before the root is looked up.
    EXPECT_EQ(UIRoot::Find(""), nullptr);
    EXPECT_FALSE(TestLog().Contains("UIRoot Is Not Exist!!!")) << "an empty name searches nothing";

    SceneObject* root = MakeRoot();
    SceneObject* window = Child(root, "Window");
    AddCanvas(window, 0);
    Child(window, "Deep");
    SceneObject* hidden = Child(root, "Hidden");
    hidden->SetActive(false);
    Child(root, "Window");  // a second one of the name: the first is found

    EXPECT_EQ(UIRoot::Find("Window"), window);
    EXPECT_EQ(UIRoot::Find("Hidden"), hidden) << "inactive children are found";
    EXPECT_EQ(UIRoot::Find("Deep"), nullptr) << "a grandchild is not";
    EXPECT_EQ(UIRoot::Find("Window/Deep"), nullptr) << "a name is no path";
    EXPECT_EQ(UIRoot::Find("None"), nullptr);
    // The typed form finds the child by name and then takes the component from it. Null can mean
    // two things: "Hidden" exists without a canvas, while "None" does not exist at all.
    EXPECT_EQ(UIRoot::Find<Canvas>("Window"), window->GetComponent<Canvas>());
    EXPECT_EQ(UIRoot::Find<Canvas>("Hidden"), nullptr);
    EXPECT_EQ(UIRoot::Find<Canvas>("None"), nullptr);
}

TEST_F(UIRootTest, AddChildInstantiatesUnderTheParentKeepingLocalPlacement) {
    // The parent is moved and scaled so that keeping the local placement and keeping the world
    // placement give different results.
    SceneObject* parent = SceneObject::Create("Parent");
    parent->GetTransform()->localPosition = Vector3(10.0f, 0.0f, 0.0f);
    parent->GetTransform()->localScale = Vector3(2.0f);
    SceneObject* prefab = SceneObject::Create("Icon");
    prefab->GetTransform()->localPosition = Vector3(1.0f, 2.0f, 3.0f);
    prefab->GetTransform()->localScale = Vector3(0.5f);
    Child(prefab, "Glow");
    // The shared pointer keeps the asset alive for the whole test, as AddChild is handed the bare
    // pointer.
    const auto asset = std::make_shared<engine::TemplateAsset>(
        "UI/Badge.prefab",
        R"({"name": "Badge", "components": [{"type": "Transform", "fields": {
              "localPosition": {"x": 4, "y": 5, "z": 0}}}]})");

    SceneObject* copy = UIRoot::AddChild(parent, prefab);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetParent(), parent);
    EXPECT_EQ(copy->GetName(), "Icon(Clone)");
    EXPECT_NE(copy->GetTransform()->Find("Glow"), nullptr) << "a deep copy";
    EXPECT_VEC3_NEAR(copy->GetTransform()->localPosition, Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_VEC3_NEAR(copy->GetTransform()->localScale, Vector3(0.5f));
    // World position is the parent's position plus its scale times the local one: (10 + 2 * 1, 2 *
    // 2, 2 * 3) = (12, 4, 6).
    EXPECT_VEC3_NEAR(copy->GetTransform()->GetPosition(), Vector3(12.0f, 4.0f, 6.0f));

    SceneObject* badge = UIRoot::AddChild(parent->GetTransform(), asset.get());
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->GetParent(), parent);
    EXPECT_VEC3_NEAR(badge->GetTransform()->localPosition, Vector3(4.0f, 5.0f, 0.0f));
    EXPECT_EQ(UIRoot::AddChild(parent->GetTransform(), prefab)->GetParent(), parent);
    EXPECT_EQ(UIRoot::AddChild(parent, asset.get())->GetParent(), parent);
    // The four calls cover a scene object or transform as the parent, each with a prefab or a
    // template, and each adds one child.
    EXPECT_EQ(parent->GetChildren().size(), 4u);
}

TEST_F(UIRootTest, AddChildWithANullArgumentMakesNothing) {
    SceneObject* parent = SceneObject::Create("Parent");
    SceneObject* prefab = SceneObject::Create("Icon");
    const auto asset =
        std::make_shared<engine::TemplateAsset>("UI/Badge.prefab", R"({"name": "Badge"})");
    // The null pointers carry a type because AddChild is overloaded. A bare nullptr would not say
    // which overload is meant.
    const SceneObject* noPrefab = nullptr;
    const engine::TemplateAsset* noTemplate = nullptr;
    EXPECT_EQ(UIRoot::AddChild(static_cast<SceneObject*>(nullptr), prefab), nullptr);
    EXPECT_EQ(UIRoot::AddChild(static_cast<engine::Transform*>(nullptr), prefab), nullptr);
    EXPECT_EQ(UIRoot::AddChild(static_cast<SceneObject*>(nullptr), asset.get()), nullptr);
    EXPECT_EQ(UIRoot::AddChild(static_cast<engine::Transform*>(nullptr), asset.get()), nullptr);
    EXPECT_EQ(UIRoot::AddChild(parent, noPrefab), nullptr);
    EXPECT_EQ(UIRoot::AddChild(parent->GetTransform(), noTemplate), nullptr);
    EXPECT_TRUE(parent->GetChildren().empty());
    // Only Parent and Icon are there. An instance made before the null parent was noticed would be
    // left over as a third root object.
    EXPECT_EQ(Engine::GetRootObjects().size(), 2u);
}

TEST_F(UIRootTest, AddEffectPutsTheObjectAtTheEffectLayersOrigin) {
    SceneObject* root = MakeRoot();
    // With the root away from the origin, a local position of zero differs from a world position
    // of zero. The check below therefore tells being placed at the layer from being placed at the
    // world's origin.
    root->GetTransform()->localPosition = Vector3(5.0f, 5.0f, 0.0f);
    SceneObject* spark = SceneObject::Create("Spark");
    spark->GetTransform()->localPosition = Vector3(1.0f, 1.0f, 1.0f);
    spark->GetTransform()->localScale = Vector3(3.0f);
    spark->GetTransform()->SetLocalEulerAngles(Vector3(0.0f, 0.0f, 90.0f));

    // The object itself is moved and handed back, not a copy of it.
    EXPECT_EQ(UIRoot::AddEffect(spark), spark);
    EXPECT_EQ(spark->GetTransform()->GetParent(), UIRoot::EffectLayer.Get());
    EXPECT_VEC3_NEAR(spark->GetTransform()->localPosition, Vector3(0.0f));
    EXPECT_VEC3_NEAR(spark->GetTransform()->localScale, Vector3(1.0f));
    // The world rotation stays (the layer is not turned).
    EXPECT_VEC3_NEAR(spark->GetTransform()->GetLocalEulerAngles(), Vector3(0.0f, 0.0f, 90.0f));
    EXPECT_EQ(UIRoot::AddEffect(nullptr), nullptr);
}

// No root is built, so there is no layer to attach to. The object must be left where it was when
// the call throws.
TEST_F(UIRootTest, AddEffectWithoutAnEffectLayerRaises) {
    SceneObject* spark = SceneObject::Create("Spark");
    EXPECT_THROW(UIRoot::AddEffect(spark), engine::InvalidOperationError);
    EXPECT_EQ(spark->GetParent(), nullptr);
}

// A canvas further down is not enough: the call returns false before touching it, so Inner keeps
// its 7. A null object is also answered with false and not with an error.
TEST_F(UIRootTest, AdjustSortingOrderNeedsACanvasOnTheObjectItself) {
    SceneObject* window = Child(nullptr, "Window");
    Canvas* inner = AddCanvas(Child(window, "Inner"), 7);
    EXPECT_FALSE(UIRoot::AdjustSortingOrder(window, 3000));
    EXPECT_EQ(inner->GetSortingOrder(), 7);
    EXPECT_FALSE(UIRoot::AdjustSortingOrder(nullptr, 3000));
}

// Canvases are sorted by their current order and numbered from the adjustment in steps of 3. For
// {5, 1, 9} and 3000, the 1 becomes 3000, the 5 becomes 3003 and the 9 becomes 3006. In the third
// case -8 becomes -10, 0 becomes -7, and the two canvases at 2 follow in tree order with -4 and
// -1.
TEST_F(UIRootTest, AdjustSortingOrderRenumbersInTheOrderOfTheCurrentOrders) {
    struct Case {
        std::vector<int> orders;  // the root's canvas first, then its descendants depth first
        int adjustment;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {{5, 1, 9}, 3000, {3003, 3000, 3006}},
        {{4, 4, 4}, 0, {0, 3, 6}},                // equal orders keep their place
        {{2, -8, 2, 0}, -10, {-4, -10, -1, -7}},  // negative orders and adjustments
        {{0}, 2000, {2000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.orders));
        SceneObject* window = Child(nullptr, "Window");
        // The vector keeps the canvases in the order of the case's numbers, so the results can be
        // compared by position after the call.
        std::vector<Canvas*> canvases{AddCanvas(window, c.orders[0])};
        SceneObject* parent = window;
        for (std::size_t i = 1; i < c.orders.size(); ++i) {
            // Alternately a child of the last one and a sibling of it: depth first either way.
            SceneObject* object = Child(i % 2 == 1 ? parent : parent->GetParent(), "C");
            canvases.push_back(AddCanvas(object, c.orders[i]));
            parent = object;
        }
        EXPECT_TRUE(UIRoot::AdjustSortingOrder(window, c.adjustment));
        std::vector<int> given;
        for (const Canvas* canvas : canvases) {
            given.push_back(canvas->GetSortingOrder());
        }
        EXPECT_EQ(given, c.expected);
        // Each case gets a window of its own, and removing it keeps the scene from filling up with
        // canvases of earlier cases.
        Engine::DestroyImmediate(window);
    }
}

// Canvases that are not shown take part in the sort and use up a step like any other: 1, 10 and 20
// become 100, 103 and 106. The inactive one even comes first.
TEST_F(UIRootTest, AdjustSortingOrderIncludesInactiveAndDisabledCanvases) {
    SceneObject* window = Child(nullptr, "Window");
    Canvas* top = AddCanvas(window, 10);
    SceneObject* hidden = Child(window, "Hidden");
    hidden->SetActive(false);
    Canvas* inactive = AddCanvas(hidden, 1);
    Canvas* disabled = AddCanvas(Child(window, "Off"), 20);
    disabled->SetEnabled(false);
    EXPECT_TRUE(UIRoot::AdjustSortingOrder(window, 100));
    EXPECT_EQ(inactive->GetSortingOrder(), 100);
    EXPECT_EQ(top->GetSortingOrder(), 103);
    EXPECT_EQ(disabled->GetSortingOrder(), 106);
}

TEST_F(UIRootTest, AdjustSortingOrderPastTheRangeOfAnIntRaisesChangingNothing) {
    SceneObject* window = Child(nullptr, "Window");
    Canvas* top = AddCanvas(window, 1);
    Canvas* inner = AddCanvas(Child(window, "Inner"), 2);
    // With two canvases the second would get INT_MAX - 2 + 3, one past the range. The range must
    // be checked before the first write, since the first number alone would still fit. Starting
    // one lower, the second lands exactly on INT_MAX.
    EXPECT_THROW(UIRoot::AdjustSortingOrder(window, INT_MAX - 2), engine::ArgumentOutOfRangeError);
    EXPECT_EQ(top->GetSortingOrder(), 1);
    EXPECT_EQ(inner->GetSortingOrder(), 2);
    EXPECT_TRUE(UIRoot::AdjustSortingOrder(window, INT_MAX - 3)) << "the last order fits";
    EXPECT_EQ(inner->GetSortingOrder(), INT_MAX);
}

TEST_F(UIRootTest, ActiveFlagsAreTheObjectsOwn) {
    SceneObject* parent = SceneObject::Create("Parent");
    SceneObject* child = Child(parent, "Child");
    parent->SetActive(false);
    EXPECT_TRUE(UIRoot::GetActive(child)) << "its own flag, not the hierarchy's";
    UIRoot::SetActive(child, false);
    EXPECT_FALSE(child->GetActiveSelf());
    UIRoot::SetActive(child, true);
    EXPECT_TRUE(UIRoot::GetActive(child));
    // The two treat null differently: asking gives false, while setting raises an error.
    EXPECT_FALSE(UIRoot::GetActive(nullptr));
    EXPECT_THROW(UIRoot::SetActive(nullptr, true), engine::ArgumentNullError);
}

TEST_F(UIRootTest, SwitchOrientation) {
    // Both landscape flags are cleared first, so that finding them set at the end must be the work
    // of switching to auto-rotation.
    Screen::SetAutorotateTo(ScreenOrientation::LandscapeLeft, false);
    Screen::SetAutorotateTo(ScreenOrientation::LandscapeRight, false);
    UIRoot::SwitchOrientation(ScreenOrientation::Portrait);
    EXPECT_EQ(Screen::Orientation(), ScreenOrientation::Portrait);
    EXPECT_FALSE(Screen::AutoRotates());
    EXPECT_FALSE(Screen::AutorotateTo(ScreenOrientation::LandscapeLeft)) << "a fixed one only";

    // The device is turned while the orientation is fixed to portrait. Switching to auto-rotation
    // afterwards must take up the position it already has, without waiting for another turn.
    Screen::SetDeviceOrientation(ScreenOrientation::LandscapeRight);
    UIRoot::SwitchOrientation(ScreenOrientation::AutoRotation);
    EXPECT_TRUE(Screen::AutoRotates());
    EXPECT_TRUE(Screen::AutorotateTo(ScreenOrientation::LandscapeLeft));
    EXPECT_TRUE(Screen::AutorotateTo(ScreenOrientation::LandscapeRight));
    EXPECT_EQ(Screen::Orientation(), ScreenOrientation::LandscapeRight) << "follows the device";
}

TEST_F(UIRootTest, GetUIScalerFetchesALostScalerAgain) {
    SceneObject* root = MakeRoot();
    auto* ui = root->GetComponent<UIRoot>();
    // The root took this scaler at creation. Once it is destroyed the getter has to look again: it
    // gives null while the object has none, and the new one as soon as it is added.
    Engine::DestroyImmediate(root->GetComponent<engine::CanvasScaler>());
    EXPECT_EQ(ui->GetUIScaler(), nullptr);
    auto* fresh = root->AddComponent<engine::CanvasScaler>();
    EXPECT_EQ(ui->GetUIScaler(), fresh);
}

}  // namespace
