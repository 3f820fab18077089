// RendererClip with RenderClipUnit, RenderClipRect and RenderClipTag: units clipped to the
// intersection of the container's rectangle and the nested rectangles they lie under (as the
// draw order reads it), nested units owning their renderers, the units' and rectangles'
// registration as the tree changes, clip weights, and containers without a mask.
#include "ui/renderer_clip.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/rect_transform.h"
#include "engine/render/sprite_renderer.h"
#include "ui/render_clip_rect.h"
#include "ui/render_clip_tag.h"
#include "ui/render_clip_unit.h"
#include "ui_scene.h"

namespace {

using engine::Engine;
using engine::Renderer;
using engine::SceneObject;
using engine::SpriteRenderer;
using engine::Vector4;

// Both ids are read back from a renderer's property block. The weight runs the other way from what
// one may expect: 0 is written when clipping is enabled and 1 when it is disabled.
const int CLIP_RECT = engine::PropertyToID("_RendererClipRect");
const int CLIP_WEIGHT = engine::PropertyToID("_ClipWeight");

// The container "Clip" spans (-5, -5)..(5, 5). "Outer" (-2, -3)..(4, 3) holds "Inner"
// (-1, 0)..(3, 4), which holds the unit "Deep". The unit "Side" lies under no rectangle; its
// child "Frame" (-1, -1)..(1, 1) is a rectangle holding the nested unit "Nested".
constexpr const char* CLIP_SCENE = R"({"name": "Clip", "components": [
    {"type": "RectTransform", "fields": {"sizeDelta": {"x": 10, "y": 10}}},
    {"type": "RendererClip", "fields": {"mask": {"ref": ""}}}],
  "children": [
    {"name": "Camera", "components": [{"type": "Camera"}]},
    {"name": "Outer", "components": [
       {"type": "RectTransform", "fields": {"sizeDelta": {"x": 6, "y": 6},
                                            "anchoredPosition": {"x": 1, "y": 0}}},
       {"type": "RenderClipRect"}],
     "children": [{"name": "Inner", "components": [
        {"type": "RectTransform", "fields": {"sizeDelta": {"x": 4, "y": 4},
                                             "anchoredPosition": {"x": 0, "y": 2}}},
        {"type": "RenderClipRect"}],
       "children": [{"name": "Deep", "components": [{"type": "RenderClipUnit"}],
         "children": [{"name": "Body", "children": [
           {"name": "deep", "components": [{"type": "SpriteRenderer"}]}]}]}]}]},
    {"name": "Side", "components": [{"type": "RenderClipUnit"}, {"type": "SpriteRenderer"}],
     "children": [
       {"name": "a", "components": [{"type": "SpriteRenderer"}]},
       {"name": "b", "active": false, "components": [{"type": "SpriteRenderer"}]},
       {"name": "Frame", "components": [
          {"type": "RectTransform", "fields": {"sizeDelta": {"x": 2, "y": 2}}},
          {"type": "RenderClipRect"}],
        "children": [{"name": "Nested", "components": [{"type": "RenderClipUnit"}],
          "children": [{"name": "n", "components": [{"type": "SpriteRenderer"}]}]}]}]}
  ]})";

// The vectors hold (xMin, yMin, xMax, yMax). A 10 by 10 rectangle centred on the origin reaches 5
// to each side, hence (-5, -5, 5, 5).
const Vector4 CONTAINER{-5, -5, 5, 5};
// Each edge is the tightest of the three rectangles. The lower left corner (-1, 0) comes from
// Inner, xMax 3 is Inner's too, and yMax is min(5, 3, 4) = 3, which is Outer's. So neither nested
// rectangle alone gives this result.
const Vector4 DEEP{-1, 0, 3, 3};
// Frame lies wholly inside the container, so the intersection is Frame's own 2 by 2 rectangle.
const Vector4 NESTED{-1, -1, 1, 1};

// Each test starts with a freshly spawned CLIP_SCENE and drives the frames itself. Units and
// rectangles register and get clipped as frames run, so a test can change the container before the
// first frame or change the tree between two frames and then read the blocks.
class RendererClipTest : public kiln::test::UiSceneTest {
protected:
    // The base fixture has to be set up before anything is spawned. No frame runs here, which lets
    // a test take the mask away before any rectangle has been written.
    void SetUp() override {
        UiSceneTest::SetUp();
        scene = Spawn(CLIP_SCENE);
        clip = scene->GetComponent<RendererClip>();
    }

    // The rectangle written into the renderer's block, or none.
    std::optional<Vector4> Written(const std::string& path) const {
        // HasVector separates a renderer that was not written to from one that was given a
        // rectangle. Without it, a missing entry could not be told from a vector that happens to
        // hold the default value.
        const auto& block = Get<Renderer>(scene, path)->GetPropertyBlock();
        return block.HasVector(CLIP_RECT) ? std::optional(block.GetVector(CLIP_RECT))
                                          : std::nullopt;
    }
    // Names come back in the order of the unit's list, so a comparison checks order as well as
    // membership. Every entry is dereferenced, so call this only while all renderers of the unit
    // are alive.
    std::vector<std::string> Owned(const std::string& unit) const {
        std::vector<std::string> names;
        for (const auto& renderer : Get<RenderClipUnit>(scene, unit)->GetRenderers()) {
            names.push_back(renderer->GetSceneObject()->GetName());
        }
        return names;
    }

    // Both are set anew for each test by SetUp. A test that destroys the container must not use
    // clip afterwards.
    SceneObject* scene = nullptr;
    RendererClip* clip = nullptr;
};

// The result is checked twice, in the property blocks after a frame and in the draw order, because
// a block can be right while the item to be drawn carries another rectangle.
TEST_F(RendererClipTest, UnitsDrawClippedToTheRectanglesTheyLieUnder) {
    Engine::Frame();
    const struct {
        const char* path;
        std::optional<Vector4> rect;
    } cases[] = {
        {"Outer/Inner/Deep/Body/deep", DEEP},  // the container, Outer and Inner intersected
        {"Side/a", CONTAINER},                 // under no rectangle: they are ignored
        {"Side/b", CONTAINER},                 // inactive renderers are clipped too
        {"Side/Frame/Nested/n", NESTED},       // the nested unit's, not the outer unit's
        {"Side", std::nullopt},                // on the unit's own object: not its own
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Written(c.path), c.rect) << c.path;
    }
    EXPECT_EQ(clip->clipRect, CONTAINER);

    // The names are collected in draw order together with the rectangle of each item, so one
    // comparison covers the order, the clipping and the absence of extra items.
    std::vector<std::pair<std::string, std::optional<Vector4>>> drawn;
    for (const engine::DrawItem& item : engine::DrawOrder::Get()) {
        drawn.emplace_back(item.component->GetSceneObject()->GetName(), item.clipRect);
    }
    // There are five renderers but four items, since the inactive "b" has a rectangle in its block
    // and yet is not drawn. The rest follow the tree depth first.
    const std::vector<std::pair<std::string, std::optional<Vector4>>> expected = {
        {"deep", DEEP}, {"Side", std::nullopt}, {"a", CONTAINER}, {"n", NESTED}};
    EXPECT_EQ(drawn, expected);
}

TEST_F(RendererClipTest, UnitsOwnTheRenderersBelowTheirChildrenUpToANestedUnit) {
    Engine::Frame();
    // "Side" has a renderer on its own object and one under Nested. Neither is listed: the search
    // begins at the children and stops where another unit begins.
    EXPECT_EQ(Owned("Side"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Owned("Side/Frame/Nested"), (std::vector<std::string>{"n"}));
    // A tag sits on each direct child of a unit, whether the child is active or not and whether it
    // has a renderer itself or, like Frame and Body, only something below it.
    for (const char* child : {"Side/a", "Side/b", "Side/Frame", "Outer/Inner/Deep/Body"}) {
        EXPECT_NE(At(scene, child)->GetComponent<RenderClipTag>(), nullptr) << child;
    }
    EXPECT_EQ(At(scene, "Side/Frame/Nested")->GetComponent<RenderClipTag>(), nullptr)
        << "not a direct child of a unit";
    // The units are Deep, Side and Nested, the rectangles Outer, Inner and Frame. Nested ones
    // register with the same container, and the frame has worked off the dirty list.
    EXPECT_EQ(clip->GetRenderUnits().size(), 3u);
    EXPECT_EQ(clip->GetRenderRects().size(), 3u);
    EXPECT_TRUE(clip->GetDirtyUnits().empty());
    EXPECT_EQ(Get<RenderClipUnit>(scene, "Side")->GetClip(), clip);
    EXPECT_EQ(Get<RenderClipRect>(scene, "Outer")->GetMask(),
              At(scene, "Outer")->GetTransform()->AsRectTransform())
        << "a rectangle's mask is its own rect unless set";
}

TEST_F(RendererClipTest, TheListsHoldEachEntryOnce) {
    auto* unit = Get<RenderClipUnit>(scene, "Side");
    auto* rect = Get<RenderClipRect>(scene, "Outer");
    Engine::Frame();
    // The frame has already registered both, so these calls repeat an entry. The counts must stay
    // at three.
    clip->AddRenderUnit(unit);
    clip->AddClipRect(rect);
    clip->SetDirtyUnit(unit);
    clip->SetDirtyUnit(unit);
    EXPECT_EQ(clip->GetRenderUnits().size(), 3u);
    EXPECT_EQ(clip->GetRenderRects().size(), 3u);
    EXPECT_EQ(clip->GetDirtyUnits().size(), 1u);
    // The second call removes an entry that is no longer there and has to be harmless. The
    // removals after it take one unit and one rectangle, leaving two of each.
    clip->RemoveDirtyUnit(unit);
    clip->RemoveDirtyUnit(unit);
    clip->RemoveRenderUnit(unit);
    clip->RemoveClipRect(rect);
    EXPECT_TRUE(clip->GetDirtyUnits().empty());
    EXPECT_EQ(clip->GetRenderUnits().size(), 2u);
    EXPECT_EQ(clip->GetRenderRects().size(), 2u);
}

// The mask goes before the first frame, so no earlier write can linger in the blocks. Clip is also
// called directly, to cover that path besides the one through the frame.
TEST_F(RendererClipTest, AContainerWithoutAMaskWritesNothing) {
    clip->SetMask(nullptr);
    Engine::Frame();
    clip->Clip();
    for (const char* path : {"Outer/Inner/Deep/Body/deep", "Side/a", "Side/Frame/Nested/n"}) {
        // Asking for any block at all is stricter than looking for the rectangle, as it would also
        // catch a weight or an empty block being set.
        EXPECT_FALSE(Get<Renderer>(scene, path)->HasPropertyBlock()) << path;
    }
}

TEST_F(RendererClipTest, ClipWeightIsWrittenOncePerChange) {
    Engine::Frame();
    auto* unit = Get<RenderClipUnit>(scene, "Side");
    auto* a = Get<SpriteRenderer>(scene, "Side/a");
    unit->SetClipEnabled(false);
    EXPECT_EQ(a->GetPropertyBlock().GetFloat(CLIP_WEIGHT), 1.0f);
    EXPECT_FALSE(a->GetClipRect()) << "a weight of 1 draws unclipped";
    // The block is copied out, changed and set back to plant 0.5, a value that neither state
    // writes. If it survives the repeated call, nothing was written; had the test left 1 in place,
    // a second write of 1 would go unnoticed.
    engine::MaterialPropertyBlock block;
    a->GetPropertyBlock(block);
    block.SetFloat(CLIP_WEIGHT, 0.5f);
    a->SetPropertyBlock(block);
    unit->SetClipEnabled(false);
    EXPECT_EQ(a->GetPropertyBlock().GetFloat(CLIP_WEIGHT), 0.5f)
        << "the second call writes nothing";
    unit->SetClipEnabled(true);
    EXPECT_EQ(a->GetPropertyBlock().GetFloat(CLIP_WEIGHT), 0.0f);
    EXPECT_TRUE(unit->ClipEnabled);
}

// The tint is set before the container or the unit writes anything. The frame then writes the
// rectangle and SetClipEnabled the weight, and each must add to the existing block. Replacing the
// block would lose the tint, or lose the rectangle at the second write.
TEST_F(RendererClipTest, WritesKeepTheRenderersOtherProperties) {
    auto* a = Get<SpriteRenderer>(scene, "Side/a");
    engine::MaterialPropertyBlock block;
    block.SetColor(engine::PropertyToID("_Tint"), {1, 0, 0, 1});
    a->SetPropertyBlock(block);
    Engine::Frame();
    Get<RenderClipUnit>(scene, "Side")->SetClipEnabled(false);
    EXPECT_EQ(a->GetPropertyBlock().GetColor(engine::PropertyToID("_Tint")),
              engine::Color(1, 0, 0, 1));
    EXPECT_EQ(Written("Side/a"), CONTAINER);
}

// The changes build on each other and must run in this order, with a frame after each to let the
// clipping catch up. For example, the container is already 8 by 8 when Inner is disabled: Deep is
// then left with Outer, (-2, -3, 4, 3), which still fits inside (-4, -4, 4, 4).
TEST_F(RendererClipTest, ClippingFollowsTheTree) {
    Engine::Frame();
    struct Change {
        const char* what;
        std::function<void()> apply;
        const char* path;  // the renderer to read afterwards
        std::optional<Vector4> rect;
    };
    SceneObject* added = nullptr;
    const Change changes[] = {
        {"a child with a renderer added to a unit",
         [&] {
             added = SceneObject::Create("added", At(scene, "Outer/Inner/Deep"));
             added->AddComponent<SpriteRenderer>();
         },
         "Outer/Inner/Deep/added", DEEP},
        {"the container's mask moved",
         [&] {
             At(scene, "")->GetTransform()->AsRectTransform()->SetSizeDelta({8, 8});
         },
         "Side/a", Vector4(-4, -4, 4, 4)},
        {"a nested rectangle disabled",
         [&] { Get<RenderClipRect>(scene, "Outer/Inner")->SetEnabled(false); },
         "Outer/Inner/Deep/Body/deep", Vector4(-2, -3, 4, 3)},
        {"a tagged child moved out from under a rectangle",
         [&] { At(scene, "Side/Frame")->SetParent(At(scene, "Side/a")); }, "Side/a/Frame/Nested/n",
         Vector4(-1, -1, 1, 1)},
    };
    for (const Change& change : changes) {
        change.apply();
        Engine::Frame();
        EXPECT_EQ(Written(change.path), change.rect) << change.what;
    }
    // Frame now lies below "a", inside what Side searches, but Nested still stops the search, so
    // "n" does not join the list.
    EXPECT_EQ(Owned("Side"), (std::vector<std::string>{"a", "b"}))
        << "the moved Frame's renderers are still the nested unit's";
}

TEST_F(RendererClipTest, AUnitMovedToAnotherContainerLeavesTheFirst) {
    SceneObject* other = Spawn(R"({"name": "Other", "components": [
        {"type": "RectTransform", "fields": {"sizeDelta": {"x": 2, "y": 2}}},
        {"type": "RendererClip", "fields": {"mask": {"ref": ""}}}]})");
    // This frame registers Side with the first container, so that the move below is a real change
    // of container and not a first registration.
    Engine::Frame();
    At(scene, "Side")->SetParent(other);
    Engine::Frame();
    EXPECT_EQ(Get<RenderClipUnit>(other, "Side")->GetClip(), other->GetComponent<RendererClip>());
    const auto& block = Get<Renderer>(other, "Side/a")->GetPropertyBlock();
    EXPECT_EQ(block.GetVector(CLIP_RECT), Vector4(-1, -1, 1, 1));
    // Side and Nested leave together, which takes the count from three to one.
    EXPECT_EQ(clip->GetRenderUnits().size(), 1u) << "only Deep is left (Nested moved along)";
    EXPECT_EQ(Get<RenderClipUnit>(other, "Side/Frame/Nested")->GetClip(),
              other->GetComponent<RendererClip>());
    // Were Side still listed here, this call would write the first container's (-5, -5, 5, 5) over
    // the smaller rectangle.
    clip->Clip();
    EXPECT_EQ(block.GetVector(CLIP_RECT), Vector4(-1, -1, 1, 1))
        << "the first container clips it no more";
}

TEST_F(RendererClipTest, DestroyedUnitsAndRenderersLeaveTheLists) {
    Engine::Frame();
    Engine::DestroyImmediate(Get<SpriteRenderer>(scene, "Side/a"));
    clip->Clip();  // its entry reads as gone and is skipped
    // Destroying Outer takes its whole subtree along: the unit Deep and the rectangles Outer and
    // Inner. That leaves two units, Side and Nested, and one rectangle, Frame.
    Engine::DestroyImmediate(At(scene, "Outer"));
    EXPECT_EQ(clip->GetRenderUnits().size(), 2u);
    EXPECT_EQ(clip->GetRenderRects().size(), 1u);
    // The units outlive their container here. After the next frame Side must report no container
    // instead of holding on to the destroyed one.
    Engine::DestroyImmediate(clip);
    Engine::Frame();
    EXPECT_EQ(Get<RenderClipUnit>(scene, "Side")->GetClip(), nullptr);
}

TEST_F(RendererClipTest, ACopyRegistersItsOwnUnitsAndRectangles) {
    // The original is registered before it is copied, so the copy is made from a container whose
    // lists are filled. Entries carried over from the original would show up as wrong counts
    // below.
    Engine::Frame();
    SceneObject* copy = Engine::Instantiate(*scene);
    auto* copyClip = copy->GetComponent<RendererClip>();
    EXPECT_EQ(copyClip->GetMask(), copy->GetTransform()->AsRectTransform())
        << "the copy's mask is the copy's own rectangle";
    Engine::Frame();
    EXPECT_EQ(copyClip->GetRenderUnits().size(), 3u);
    EXPECT_EQ(copyClip->GetRenderRects().size(), 3u);
    EXPECT_EQ(clip->GetRenderUnits().size(), 3u);
    EXPECT_EQ(Get<RenderClipUnit>(copy, "Side")->GetClip(), copyClip);
    EXPECT_EQ(Get<Renderer>(copy, "Outer/Inner/Deep/Body/deep")->GetClipRect(), DEEP);
}

TEST_F(RendererClipTest, ClipSelfMakesTheObjectAUnit) {
    SceneObject* root = Spawn(R"({"name": "Self", "components": [
        {"type": "RectTransform", "fields": {"sizeDelta": {"x": 2, "y": 2}}},
        {"type": "RendererClip", "fields": {"ClipSelf": true, "mask": {"ref": ""}}}],
      "children": [{"name": "Box", "components": [
          {"type": "RectTransform", "fields": {"sizeDelta": {"x": 1, "y": 4}}},
          {"type": "RenderClipRect", "fields": {"ClipSelf": true}}],
        "children": [{"name": "s", "components": [{"type": "SpriteRenderer"}]}]}]})");
    // The units exist right after spawning, before any frame has run.
    EXPECT_NE(root->GetComponent<RenderClipUnit>(), nullptr);
    EXPECT_NE(At(root, "Box")->GetComponent<RenderClipUnit>(), nullptr);
    Engine::Frame();
    // Box spans (-0.5, -2)..(0.5, 2) and the container (-1, -1)..(1, 1). Box narrows the width and
    // the container cuts the height, giving (-0.5, -1, 0.5, 1).
    EXPECT_EQ(At(root, "Box/s")->GetComponent<Renderer>()->GetPropertyBlock().GetVector(CLIP_RECT),
              Vector4(-0.5f, -1, 0.5f, 1));
}

}  // namespace
