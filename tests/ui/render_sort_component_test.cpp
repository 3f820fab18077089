// RenderSortComponent: a sorting group following a canvas (and staying just above it in the
// draw order while the canvas's order changes), a renderer, or the target SetSortingOrder
// names; its own group, added or found; a missing target logged and raised.
#include "ui/render_sort_component.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/render/camera.h"
#include "engine/render/sorting_group.h"
#include "engine/render/sprite_renderer.h"
#include "engine/ui/canvas.h"
#include "ui_scene.h"

namespace {

using engine::Canvas;
using engine::Engine;
using engine::SceneObject;
using engine::SortingGroup;
using engine::SpriteRenderer;
using Names = std::vector<std::string>;

// Each test spawns a small scene from JSON, runs a frame so that the component can act, and then
// reads the order of its sorting group or the names in draw order. A changed target order is
// likewise checked only after another frame. The fixture adds nothing to its base; the scenes
// differ in what the target carries and in whether the follower already has a group.
class RenderSortComponentTest : public kiln::test::UiSceneTest {};

// A camera, a window canvas drawn by it at order 10, an effect following the window one order
// above it, and free renderers below, between and above.
constexpr const char* WINDOW_AND_EFFECT = R"({"name": "Scene", "children": [
  {"name": "Camera", "components": [{"type": "Camera"}]},
  {"name": "Window", "components": [
     {"type": "Canvas", "fields": {"renderMode": 1, "sortingOrder": 10,
                                   "worldCamera": {"ref": "Camera"}}},
     {"type": "Graphic"}],
   "children": [{"name": "Panel", "components": [{"type": "Graphic"}]}]},
  {"name": "Effect", "components": [
     {"type": "RenderSortComponent", "fields": {"target": {"ref": "Window/Panel"}, "offset": 1}}],
   "children": [{"name": "spark", "components": [{"type": "SpriteRenderer",
                                                  "fields": {"sortingOrder": -50}}]}]},
  {"name": "low", "components": [{"type": "SpriteRenderer", "fields": {"sortingOrder": 5}}]},
  {"name": "mid", "components": [{"type": "SpriteRenderer", "fields": {"sortingOrder": 15}}]},
  {"name": "top", "components": [{"type": "SpriteRenderer", "fields": {"sortingOrder": 30}}]}
]})";

TEST_F(RenderSortComponentTest, ARendererFollowingACanvasStaysJustAboveItWhileItMoves) {
    SceneObject* scene = Spawn(WINDOW_AND_EFFECT);
    Canvas* window = Get<Canvas>(scene, "Window");
    auto* sort = Get<RenderSortComponent>(scene, "Effect");
    Engine::Frame();
    // The target is "Panel", which has no canvas of its own, so the lookup has to climb to its
    // parent "Window".
    EXPECT_EQ(sort->GetTargetCanvas(), window) << "the nearest canvas above the target";
    ASSERT_NE(sort->GetSortingGroup(), nullptr);
    // The group sits at 10 + 1 = 11, between the window at 10 and "mid" at 15. The sprite's own
    // -50 would put "spark" below "low" if the group did not decide its place.
    EXPECT_EQ(Drawn(), (Names{"low", "Window", "Panel", "spark", "mid", "top"}));

    // The moves go up, down and up again on one scene, so the follower must track both directions.
    // With offset 1 the group lands at 21 (between "mid" at 15 and "top" at 30), at -2 (below
    // "low" at 5) and at 41 (above "top").
    const struct {
        int canvasOrder;
        Names drawn;
    } moves[] = {
        {20, {"low", "mid", "Window", "Panel", "spark", "top"}},
        {-3, {"Window", "Panel", "spark", "low", "mid", "top"}},
        {40, {"low", "mid", "top", "Window", "Panel", "spark"}},
    };
    for (const auto& move : moves) {
        window->SetSortingOrder(move.canvasOrder);
        Engine::Frame();
        EXPECT_EQ(sort->GetSortingGroup()->GetSortingOrder(), move.canvasOrder + 1);
        EXPECT_EQ(Drawn(), move.drawn) << "canvas at " << move.canvasOrder;
    }
}

// The canvas and the renderer have different orders, so the result tells which one was followed:
// 10 - 2 = 8 for the canvas, 40 - 2 = 38 for the renderer. Type 4 follows neither, although a
// target is set, and the group stays at 0.
TEST_F(RenderSortComponentTest, FollowsWhatItsTypeLooksUp) {
    struct Case {
        const char* type;
        int renderType;
        int expected;  // the group's order after a frame
    };
    // The target has a canvas at 10 above it and a renderer at 40 on it; the offset is -2.
    const Case cases[] = {
        {"Normal", 1, 8}, {"Spine", 2, 38}, {"Renderer", 3, 38}, {"UIEffectDepth", 4, 0}};
    for (const Case& c : cases) {
        SceneObject* scene = Spawn(R"({"name": "Scene", "children": [
          {"name": "Window", "components": [{"type": "Canvas", "fields": {"sortingOrder": 10}}],
           "children": [{"name": "Target", "components": [
              {"type": "MeshRenderer", "fields": {"sortingOrder": 40}}]}]},
          {"name": "Follower", "components": [
             {"type": "SortingGroup"},
             {"type": "RenderSortComponent", "fields": {"target": {"ref": "Window/Target"},
                                                        "offset": -2, "targetRenderType": )" +
                                   std::to_string(c.renderType) + "}}]}]}");
        Engine::Frame();
        auto* group = Get<SortingGroup>(scene, "Follower");
        EXPECT_EQ(Get<RenderSortComponent>(scene, "Follower")->GetSortingGroup(), group)
            << c.type << ": the object's own group is used";
        // The template already holds one group, so a count of two would mean the component had
        // added another.
        EXPECT_EQ(At(scene, "Follower")->GetComponents<SortingGroup>().size(), 1u) << c.type;
        EXPECT_EQ(group->GetSortingOrder(), c.expected) << c.type;
        // The scene goes before the next case spawns its own, so no earlier canvas or follower
        // takes part in later frames.
        Engine::DestroyImmediate(scene);
    }
}

// Type 4 looks nothing up by itself, so every order seen here comes from the SetSortingOrder
// calls.
TEST_F(RenderSortComponentTest, SetSortingOrderFollowsOnlyTheTargetItNames) {
    SceneObject* scene = Spawn(R"({"name": "Scene", "children": [
      {"name": "Window", "components": [{"type": "Canvas", "fields": {"sortingOrder": 10}}]},
      {"name": "Mesh", "components": [{"type": "MeshRenderer", "fields": {"sortingOrder": 70}}]},
      {"name": "Follower", "components": [
         {"type": "RenderSortComponent", "fields": {"targetRenderType": 4}}]}]})");
    auto* sort = Get<RenderSortComponent>(scene, "Follower");
    sort->SetSortingOrder(Get<engine::MeshRenderer>(scene, "Mesh"), 5);
    Engine::Frame();
    ASSERT_NE(sort->GetSortingGroup(), nullptr) << "added to its object";
    // The mesh's 70 plus the offset 5.
    EXPECT_EQ(sort->GetSortingGroup()->GetSortingOrder(), 75);
    // A second call replaces both target and offset: 10 + 3 = 13, and the mesh is let go, as the
    // null renderer below shows.
    sort->SetSortingOrder(Get<Canvas>(scene, "Window"), 3);
    Engine::Frame();
    EXPECT_EQ(sort->GetSortingGroup()->GetSortingOrder(), 13);
    EXPECT_EQ(sort->GetTargetRenderer(), nullptr);
    // No new SetSortingOrder on the component is needed: the canvas's order is read again and the
    // offset 3 is kept, giving 0 + 3.
    Get<Canvas>(scene, "Window")->SetSortingOrder(0);
    Engine::Frame();
    EXPECT_EQ(sort->GetSortingGroup()->GetSortingOrder(), 3);
}

TEST_F(RenderSortComponentTest, AMissingTargetIsLoggedWithTheObjectsNameAndRaised) {
    SceneObject* scene = Spawn(R"({"name": "Scene", "children": [
      {"name": "Lost", "components": [{"type": "RenderSortComponent"}]}]})");
    // The failure surfaces during this frame, not at the spawn's return value, and does not escape
    // Frame, since the test carries on after it.
    Engine::Frame();
    EXPECT_TRUE(kiln::test::TestLog().Contains("RenderSortComponent on \"Lost\" cannot follow"));
    EXPECT_TRUE(kiln::test::TestLog().Contains("no target object to follow"));
    // A failed lookup leaves the object without a group, so the next frame has to cope with having
    // neither target nor group.
    EXPECT_EQ(At(scene, "Lost")->GetComponent<SortingGroup>(), nullptr);
    Engine::Frame();  // following nothing, it does nothing
}

}  // namespace
