// Rect transforms: the layout arithmetic against hand-computed cases (anchors, pivot, sizes and
// offsets), parents that change size, world corners under a turned and scaled parent, and what
// re-parenting and Instantiate keep.
#include <gtest/gtest.h>

#include <array>

#include "engine/engine.h"
#include "engine/math.h"
#include "engine/rect_transform.h"
#include "support/math_expect.h"

namespace {

using engine::Engine;
using engine::Rect;
using engine::RectTransform;
using engine::SceneObject;
using engine::TransformKind;
using engine::Vector2;
using engine::Vector3;
using Axis = RectTransform::Axis;
using Edge = RectTransform::Edge;

// Coordinates here reach about 1000, where neighbouring floats lie some 0.00006 apart, so this
// leaves room for rounding but not for a wrong term.
constexpr float EPS = 1e-3f;

Vector2 XY(Vector3 v) {
    return {v.x, v.y};
}

// Each test starts with a fresh engine and a root canvas whose pivot lies at the world origin.
// Until a test moves the canvas, positions in its space are therefore world positions too.
class RectTransformTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Reset();
        Engine::Configure(engine::EngineSettings{});
        // An 800 x 600 canvas centred on its pivot: its rect is (-400, -300, 800, 600).
        canvas = MakeRect("canvas");
        canvas->SetSizeDelta({800, 600});
    }
    void TearDown() override { Engine::Reset(); }

    // The Rect kind is what makes AsRectTransform return a rect; for an object created without it
    // the result is null. A null parent makes a root.
    static RectTransform* MakeRect(const char* name, RectTransform* parent = nullptr) {
        SceneObject* object = SceneObject::Create(
            name, parent != nullptr ? parent->GetSceneObject() : nullptr, TransformKind::Rect);
        return object->GetTransform()->AsRectTransform();
    }
    // Sets all five layout values, so none of the defaults (centred anchors and pivot, 100 x 100)
    // stays behind in a case.
    static void Lay(RectTransform* rect, Vector2 anchorMin, Vector2 anchorMax, Vector2 pivot,
                    Vector2 anchored, Vector2 sizeDelta) {
        rect->SetAnchorMin(anchorMin);
        rect->SetAnchorMax(anchorMax);
        rect->SetPivot(pivot);
        rect->SetSizeDelta(sizeDelta);
        rect->SetAnchoredPosition(anchored);
    }

    RectTransform* canvas = nullptr;
};

TEST_F(RectTransformTest, DefaultsAndARootRect) {
    SceneObject* plain = SceneObject::Create("plain");
    RectTransform* rect = MakeRect("rect");
    EXPECT_EQ(plain->GetTransform()->AsRectTransform(), nullptr);
    EXPECT_VEC2_NEAR(rect->GetAnchorMin(), Vector2(0.5f));
    EXPECT_VEC2_NEAR(rect->GetAnchorMax(), Vector2(0.5f));
    EXPECT_VEC2_NEAR(rect->GetPivot(), Vector2(0.5f));
    EXPECT_VEC2_NEAR(rect->GetSizeDelta(), Vector2(100));
    // The rect is measured from its own pivot, so a centred pivot puts the lower-left corner of a
    // 100 x 100 rect at (-50, -50).
    EXPECT_RECT_NEAR(rect->GetRect(), Rect(-50, -50, 100, 100));
    // At the root (or under a plain transform) the parent rect is a point at its origin, so
    // stretched anchors add nothing and the anchored position is the local one.
    rect->SetAnchorMax({1, 1});
    rect->SetAnchoredPosition({7, 8});
    EXPECT_RECT_NEAR(rect->GetRect(), Rect(-50, -50, 100, 100));
    EXPECT_VEC3_NEAR(rect->localPosition, Vector3(7, 8, 0));
    // Under a plain transform the parent rect is still a point, so moving there changes nothing.
    rect->SetParent(plain->GetTransform(), false);
    EXPECT_VEC3_NEAR(rect->localPosition, Vector3(7, 8, 0));
}

// Size is the anchor span times the parent's size, plus sizeDelta. The pivot lies at the parent's
// lower-left corner, plus the parent's size times the point that the pivot picks between the
// anchors, plus the anchored position. For the rect along the top, the width is 800 - 40 = 760 and
// the pivot is at x = -400 + 800 * 0.5 = 0, y = -300 + 600 - 10 = 290.
TEST_F(RectTransformTest, LayoutArithmetic) {
    // local is the pivot in the canvas's space, while rect is measured from the rect's own pivot.
    // The offsets run from each anchor to the matching corner: along the top, offsetMin.x = 0 -
    // 0.5 * -40 = 20 and offsetMax.x = -20.
    struct {
        const char* what;
        Vector2 anchorMin, anchorMax, pivot, anchored, sizeDelta;
        Vector2 local;
        Rect rect;
        Vector2 offsetMin, offsetMax;
    } cases[] = {
        {"centred",
         {.5f, .5f},
         {.5f, .5f},
         {.5f, .5f},
         {10, 20},
         {100, 50},
         {10, 20},
         {-50, -25, 100, 50},
         {-40, -5},
         {60, 45}},
        {"bottom-left corner",
         {0, 0},
         {0, 0},
         {0, 0},
         {10, 20},
         {100, 50},
         {-390, -280},
         {0, 0, 100, 50},
         {10, 20},
         {110, 70}},
        {"stretched along the top",
         {0, 1},
         {1, 1},
         {.5f, 1},
         {0, -10},
         {-40, 80},
         {0, 290},
         {-380, -80, 760, 80},
         {20, -90},
         {-20, -10}},
        {"middle half, full height, pivot bottom-right",
         {.25f, 0},
         {.75f, 1},
         {1, 0},
         {0, 0},
         {0, 0},
         {200, -300},
         {-400, 0, 400, 600},
         {0, 0},
         {0, 0}},
        {"stretched inset",
         {0, 0},
         {1, 1},
         {.5f, .5f},
         {5, 0},
         {-20, -40},
         {5, 0},
         {-390, -280, 780, 560},
         {15, 20},
         {-5, -20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new rect for each case, so no layout value carries over from the case before.
        RectTransform* rect = MakeRect("rect", canvas);
        Lay(rect, c.anchorMin, c.anchorMax, c.pivot, c.anchored, c.sizeDelta);
        EXPECT_VEC2_NEAR(XY(rect->localPosition), c.local);
        EXPECT_VEC2_NEAR(rect->GetAnchoredPosition(), c.anchored);
        EXPECT_RECT_NEAR(rect->GetRect(), c.rect);
        EXPECT_VEC2_NEAR(rect->GetOffsetMin(), c.offsetMin);
        EXPECT_VEC2_NEAR(rect->GetOffsetMax(), c.offsetMax);
        // The corners run clockwise from the lower left: lower left, upper left, upper right,
        // lower right. Other tests rely on 0 and 2 being opposite corners.
        const std::array<Vector3, 4> corners = rect->GetLocalCorners();
        EXPECT_VEC3_NEAR(corners[0], Vector3(c.rect.xMin(), c.rect.yMin(), 0));
        EXPECT_VEC3_NEAR(corners[1], Vector3(c.rect.xMin(), c.rect.yMax(), 0));
        EXPECT_VEC3_NEAR(corners[2], Vector3(c.rect.xMax(), c.rect.yMax(), 0));
        EXPECT_VEC3_NEAR(corners[3], Vector3(c.rect.xMax(), c.rect.yMin(), 0));
    }
}

TEST_F(RectTransformTest, OffsetsRoundTripAndPlaceTheCorners) {
    RectTransform* rect = MakeRect("rect", canvas);
    Lay(rect, {0, 0}, {1, 1}, {.25f, .75f}, {3, 4}, {-10, -10});
    // The two offsets replace both the anchored position and the sizeDelta given to Lay. The
    // off-centre pivot matters because the anchored position has to be worked out from it.
    rect->SetOffsetMin({30, 40});
    rect->SetOffsetMax({-50, -60});
    EXPECT_VEC2_NEAR(rect->GetOffsetMin(), Vector2(30, 40));
    EXPECT_VEC2_NEAR(rect->GetOffsetMax(), Vector2(-50, -60));
    // Inset 30 from the left, 50 from the right, 40 from the bottom, 60 from the top.
    EXPECT_VEC2_NEAR(rect->GetSizeDelta(), Vector2(-80, -100));
    // From the canvas edges: left -400 + 30 = -370, bottom -300 + 40 = -260, right 400 - 50 = 350,
    // top 300 - 60 = 240.
    const std::array<Vector3, 4> corners = rect->GetWorldCorners();
    EXPECT_VEC3_NEAR(corners[0], Vector3(-370, -260, 0));
    EXPECT_VEC3_NEAR(corners[2], Vector3(350, 240, 0));
    // Setting one keeps the other.
    rect->SetOffsetMin({0, 0});
    EXPECT_VEC2_NEAR(rect->GetOffsetMax(), Vector2(-50, -60));
    rect->SetOffsetMax({0, 0});
    EXPECT_VEC2_NEAR(rect->GetOffsetMin(), Vector2(0, 0));
    // With both offsets zero the rect fills the canvas. Its corner lies a quarter of 800 left of
    // the pivot and three quarters of 600 below it.
    EXPECT_RECT_NEAR(rect->GetRect(), Rect(-200, -450, 800, 600));
    EXPECT_VEC2_NEAR(rect->GetAnchoredPosition(), Vector2(0, 0));
}

TEST_F(RectTransformTest, StretchedChildrenFollowTheirParentsSize) {
    // A panel stretched over the canvas with its pivot at the lower left, and a badge anchored
    // at the panel's upper-right corner.
    RectTransform* panel = MakeRect("panel", canvas);
    Lay(panel, {0, 0}, {1, 1}, {0, 0}, {10, 10}, {-20, -20});
    RectTransform* badge = MakeRect("badge", panel);
    Lay(badge, {1, 1}, {1, 1}, {.5f, .5f}, {0, 0}, {30, 30});
    EXPECT_VEC2_NEAR(XY(panel->localPosition), Vector2(-390, -290));
    // The panel is 780 x 580 and its pivot is its lower-left corner, so its upper-right corner,
    // where the badge is anchored, is at (780, 580).
    EXPECT_VEC2_NEAR(XY(badge->localPosition), Vector2(780, 580));
    RectTransform* centred = MakeRect("centred", canvas);  // not stretched: stays put
    centred->SetAnchoredPosition({5, 5});

    // Only the canvas is touched; the panel and the badge inside it must follow without a call of
    // their own. The canvas's left edge moves to -500, so the panel's pivot goes to -490 and its
    // width to 1000 - 20 = 980.
    canvas->SetSizeDelta({1000, 600});
    EXPECT_VEC2_NEAR(panel->GetAnchoredPosition(), Vector2(10, 10));
    EXPECT_VEC2_NEAR(XY(panel->localPosition), Vector2(-490, -290));
    EXPECT_RECT_NEAR(panel->GetRect(), Rect(0, 0, 980, 580));
    EXPECT_VEC2_NEAR(XY(badge->localPosition), Vector2(980, 580));
    EXPECT_VEC2_NEAR(XY(centred->localPosition), Vector2(5, 5));
    // The panel's position plus the badge's position in it: -490 + 980 = 490 and -290 + 580 = 290.
    EXPECT_VEC3_NEAR(badge->GetPosition(), Vector3(490, 290, 0));

    // Moving the canvas's pivot moves its rect; the children keep their anchored positions.
    canvas->SetPivot({0, 0});
    EXPECT_RECT_NEAR(canvas->GetRect(), Rect(0, 0, 1000, 600));
    EXPECT_VEC2_NEAR(XY(panel->localPosition), Vector2(10, 10));
    // The canvas's centre now lies at (500, 300) from its pivot, and the anchored (5, 5) is added
    // to that.
    EXPECT_VEC2_NEAR(XY(centred->localPosition), Vector2(505, 305));
    EXPECT_VEC3_NEAR(badge->GetPosition(), Vector3(990, 590, 0));
}

TEST_F(RectTransformTest, WorldCornersUnderATurnedAndScaledParent) {
    // The canvas sits at (100, 50), turned 90 degrees about Z, scaled 2; its rect is 200 x 100.
    canvas->SetSizeDelta({200, 100});
    canvas->localPosition = {100, 50, 0};
    canvas->localRotation = engine::EulerToQuaternion({0, 0, 90});
    canvas->localScale = {2, 2, 1};
    RectTransform* fill = MakeRect("fill", canvas);
    // Stretched with no inset, so its corners are the canvas's own corners.
    Lay(fill, {0, 0}, {1, 1}, {.5f, .5f}, {0, 0}, {0, 0});
    RectTransform* corner = MakeRect("corner", canvas);
    // Anchored at the canvas's lower-left corner, so it covers x from -100 to -80 and y from -50
    // to -40 in the canvas's space.
    Lay(corner, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {20, 10});

    // Local (x, y) goes to (100 - 2y, 50 + 2x).
    const std::array<Vector3, 4> expectedFill = {Vector3(200, -150, 0), Vector3(0, -150, 0),
                                                 Vector3(0, 250, 0), Vector3(200, 250, 0)};
    const std::array<Vector3, 4> expectedCorner = {Vector3(200, -150, 0), Vector3(180, -150, 0),
                                                   Vector3(180, -110, 0), Vector3(200, -110, 0)};
    // The corner order belongs to the rect's own space and turns with it. Corner 0 of fill is
    // local (-100, -50), which goes to (100 + 100, 50 - 200) = (200, -150), the lower right as
    // seen in the world.
    const std::array<Vector3, 4> fillCorners = fill->GetWorldCorners();
    const std::array<Vector3, 4> cornerCorners = corner->GetWorldCorners();
    for (int i = 0; i < 4; ++i) {
        EXPECT_VEC3_NEAR(fillCorners[i], expectedFill[i]);
        EXPECT_VEC3_NEAR(cornerCorners[i], expectedCorner[i]);
    }
}

// sizeDelta must become the wanted size less what the anchors already span: 300 - 800 = -500 when
// stretched across the canvas, and 100 - 0.5 * 600 = -200 for the middle half of its height. The
// other axis keeps its default of 100.
TEST_F(RectTransformTest, SetSizeWithCurrentAnchors) {
    struct {
        Vector2 anchorMin, anchorMax;
        Axis axis;
        float size;
        Vector2 sizeDelta;
    } cases[] = {
        {{.5f, .5f}, {.5f, .5f}, Axis::Horizontal, 300, {300, 100}},
        {{0, 0}, {1, 1}, Axis::Horizontal, 300, {-500, 100}},
        {{0, .25f}, {1, .75f}, Axis::Vertical, 100, {100, -200}},
        {{0, 0}, {1, 1}, Axis::Vertical, 0, {100, -600}},
    };
    for (const auto& c : cases) {
        RectTransform* rect = MakeRect("rect", canvas);
        rect->SetAnchorMin(c.anchorMin);
        rect->SetAnchorMax(c.anchorMax);
        rect->SetAnchoredPosition({12, 34});
        // The rect must grow or shrink around its pivot, so this point has to stay where it is.
        const Vector3 pivotBefore = rect->localPosition;
        rect->SetSizeWithCurrentAnchors(c.axis, c.size);
        EXPECT_VEC2_NEAR(rect->GetSizeDelta(), c.sizeDelta);
        const Rect r = rect->GetRect();
        EXPECT_NEAR(c.axis == Axis::Horizontal ? r.width : r.height, c.size, EPS);
        EXPECT_VEC3_NEAR(rect->localPosition, pivotBefore);
    }
    RectTransform* rect = MakeRect("rect", canvas);
    // The cast makes a value that is neither axis; it has to be refused, not taken for one of
    // them.
    EXPECT_THROW(rect->SetSizeWithCurrentAnchors(static_cast<Axis>(2), 1), engine::ArgumentError);
}

TEST_F(RectTransformTest, SetInsetAndSizeFromParentEdge) {
    struct {
        Edge edge;
        float inset, size;
        // The rect's near and far edges along the axis, in the canvas's space.
        float low, high;
    } cases[] = {
        {Edge::Left, 10, 50, -390, -340},
        {Edge::Right, 10, 50, 340, 390},
        {Edge::Bottom, 5, 20, -295, -275},
        {Edge::Top, 5, 20, 275, 295},
    };
    for (const auto& c : cases) {
        RectTransform* rect = MakeRect("rect", canvas);
        // Off centre and different on each axis, so a pivot share taken from the wrong side or the
        // wrong axis would shift the edges.
        rect->SetPivot({.25f, .75f});
        rect->SetInsetAndSizeFromParentEdge(c.edge, c.inset, c.size);
        const bool vertical = c.edge == Edge::Top || c.edge == Edge::Bottom;
        const std::array<Vector3, 4> corners = rect->GetWorldCorners();
        // In this unturned canvas, corner 0 has the lowest x and y and corner 2 the highest.
        EXPECT_NEAR(vertical ? corners[0].y : corners[0].x, c.low, EPS);
        EXPECT_NEAR(vertical ? corners[2].y : corners[2].x, c.high, EPS);
        // The other axis is left as it was: 100 across, around the centre at the pivot (a
        // quarter of the width left of it, three quarters of the height below it).
        EXPECT_NEAR(vertical ? corners[0].x : corners[0].y, vertical ? -25.0f : -75.0f, EPS);
    }
}

TEST_F(RectTransformTest, ReparentingKeepsTheLayoutOrTheWorldPosition) {
    RectTransform* small = MakeRect("small", canvas);
    small->SetSizeDelta({200, 100});
    small->SetAnchoredPosition({100, 0});
    RectTransform* item = MakeRect("item", canvas);
    // Stretched along the canvas's bottom edge: 800 - 20 = 780 wide and 30 high, with the pivot 10
    // in from the lower-left corner.
    Lay(item, {0, 0}, {1, 0}, {0, 0}, {10, 10}, {-20, 30});
    EXPECT_VEC2_NEAR(XY(item->localPosition), Vector2(-390, -290));

    // Without worldPositionStays the layout holds against the new parent's rect.
    item->SetParent(small, false);
    EXPECT_VEC2_NEAR(item->GetAnchoredPosition(), Vector2(10, 10));
    EXPECT_VEC2_NEAR(item->GetSizeDelta(), Vector2(-20, 30));
    // Against the 200 x 100 parent the same layout gives a width of 200 - 20 = 180 and a pivot at
    // (-100 + 10, -50 + 10).
    EXPECT_RECT_NEAR(item->GetRect(), Rect(0, 0, 180, 30));
    EXPECT_VEC2_NEAR(XY(item->localPosition), Vector2(-90, -40));

    // With it the world position holds; the anchored position follows from it.
    const Vector3 world = item->GetPosition();
    // The item is at world (10, -40). Measured from the canvas's lower-left corner (-400, -300),
    // that is an anchored position of (410, 260).
    item->SetParent(canvas, true);
    EXPECT_VEC3_NEAR(item->GetPosition(), world);
    EXPECT_VEC2_NEAR(item->GetAnchoredPosition(), Vector2(410, 260));
    // Only the position is held. sizeDelta stays at -20 across, so the width follows the wider
    // parent and is 780 again.
    EXPECT_RECT_NEAR(item->GetRect(), Rect(0, 0, 780, 30));
}

TEST_F(RectTransformTest, BecomingARectLaysOutTheRectChildren) {
    SceneObject* holder = SceneObject::Create("holder");
    RectTransform* child = MakeRect("child", nullptr);
    child->SetParent(holder->GetTransform(), false);
    Lay(child, {0, 0}, {1, 1}, {.5f, .5f}, {10, 0}, {-10, -10});
    // The plain holder counts as a parent of no size, so sizeDelta alone gives the size. It is
    // negative here, and the corner at -0.5 * -10 = 5 lies above and to the right of the pivot.
    EXPECT_RECT_NEAR(child->GetRect(), Rect(5, 5, -10, -10));

    // The holder's transform becomes a rect while it already has a child, and the child must be
    // laid out again at once: 100 - 10 = 90 on each axis.
    auto* rect = holder->AddComponent<RectTransform>();  // 100 x 100 around its pivot
    EXPECT_RECT_NEAR(child->GetRect(), Rect(-45, -45, 90, 90));
    EXPECT_VEC2_NEAR(child->GetAnchoredPosition(), Vector2(10, 0));
    // Later changes must reach the child as well: its width becomes 300 - 10 = 290, half of it
    // left of the pivot.
    rect->SetSizeDelta({300, 100});
    EXPECT_RECT_NEAR(child->GetRect(), Rect(-145, -45, 290, 90));
}

TEST_F(RectTransformTest, InstantiateCopiesTheLayout) {
    RectTransform* panel = MakeRect("panel", canvas);
    Lay(panel, {0, 0}, {1, 1}, {0, 0}, {10, 10}, {-20, -20});
    // The layout settles only x and y; z is set directly and has to be copied in its own right.
    panel->localPosition.z = 3;
    RectTransform* label = MakeRect("label", panel);
    Lay(label, {1, 1}, {1, 1}, {1, 1}, {-5, -5}, {40, 20});
    RectTransform* wide = MakeRect("wide", canvas);
    // Differs from the canvas on both axes, so a copy that kept the old computed size or positions
    // would fail below.
    wide->SetSizeDelta({1000, 400});

    // The copy is laid out against its new parent: 1000 - 20 = 980 by 400 - 20 = 380.
    SceneObject* copy = Engine::Instantiate(*panel->GetSceneObject(), wide->GetSceneObject());
    RectTransform* panelCopy = copy->GetTransform()->AsRectTransform();
    // The pointer is used below, so a null has to stop the test here.
    ASSERT_NE(panelCopy, nullptr);
    EXPECT_VEC2_NEAR(panelCopy->GetAnchoredPosition(), Vector2(10, 10));
    EXPECT_RECT_NEAR(panelCopy->GetRect(), Rect(0, 0, 980, 380));
    EXPECT_NEAR(panelCopy->localPosition.z, 3, EPS);
    // The label is the panel's only child, so its copy is child 0.
    RectTransform* labelCopy = panelCopy->GetChild(0)->AsRectTransform();
    ASSERT_NE(labelCopy, nullptr);
    // The upper-right corner of the copied panel at (980, 380), less the label's offset of 5 on
    // each axis. The label's position thus follows the copy's size and not that of the original
    // panel.
    EXPECT_VEC2_NEAR(XY(labelCopy->localPosition), Vector2(975, 375));
    EXPECT_RECT_NEAR(labelCopy->GetRect(), Rect(-40, -20, 40, 20));
}

}  // namespace
