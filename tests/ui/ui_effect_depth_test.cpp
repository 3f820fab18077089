// UIEffectDepth: consecutive and equal numbering of the renderers, sorting groups and (in Image
// mode) graphics below it, once per base order, the lookup cache and ClearCaches.
#include "ui/ui_effect_depth.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/render/sorting_group.h"
#include "engine/render/sprite_renderer.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "ui_scene.h"

namespace {

using engine::Canvas;
using engine::SceneObject;
using engine::SortingGroup;
using engine::SpriteRenderer;

// Below the effect: a child with a renderer and a sorting group, and its child with a renderer.
std::string Effect(int order, bool same, int mode = 1) {
    // The flag is spelled out as true or false because the text is JSON, where streaming a bool
    // would give 1 or 0. Mode 1 numbers renderers and groups; mode 0 also takes in graphics.
    return R"({"name": "Effect", "components": [{"type": "UIEffectDepth", "fields": {"order": )" +
           std::to_string(order) + R"(, "same": )" + (same ? "true" : "false") + R"(, "mode": )" +
           std::to_string(mode) + R"(}}],
      "children": [{"name": "Child", "components": [{"type": "SpriteRenderer"},
                                                    {"type": "SortingGroup"}],
                    "children": [{"name": "Grand", "components": [{"type": "SpriteRenderer"}]}]}]})";
}

class UIEffectDepthTest : public kiln::test::UiSceneTest {
protected:
    // The defaulted comparison lets one EXPECT_EQ check all three numbers together.
    struct Orders {
        int childRenderer;
        int childGroup;
        int grandRenderer;
        bool operator==(const Orders&) const = default;
    };
    static Orders Read(SceneObject* root) {
        return {Get<SpriteRenderer>(root, "Child")->GetSortingOrder(),
                Get<SortingGroup>(root, "Child")->GetSortingOrder(),
                Get<SpriteRenderer>(root, "Child/Grand")->GetSortingOrder()};
    }
};

TEST_F(UIEffectDepthTest, NumbersConsecutivelyOrAllTheSame) {
    struct Case {
        bool same;
        Orders orders;
        int finalOrder;
    };
    // With base 100, consecutive numbering begins one above the base: Child's renderer gets 101,
    // its group 102, Grand's renderer 103, and the final order is the last number given. With
    // "same" set, all of them get the base itself, and so does the final order.
    const Case cases[] = {{false, {101, 102, 103}, 103}, {true, {100, 100, 100}, 100}};
    for (const Case& c : cases) {
        SceneObject* root = Spawn(Effect(100, c.same));
        auto* depth = root->GetComponent<UIEffectDepth>();
        depth->SetDepth();
        EXPECT_EQ(Read(root), c.orders) << "same " << c.same;
        EXPECT_EQ(depth->GetFinalOrder(), c.finalOrder) << "same " << c.same;
    }
}

TEST_F(UIEffectDepthTest, NumbersOncePerOrderUntilTheCachesAreCleared) {
    SceneObject* root = Spawn(Effect(100, false));
    auto* depth = root->GetComponent<UIEffectDepth>();
    depth->SetDepth();
    auto* child = Get<SpriteRenderer>(root, "Child");
    // The 7 is a marker that no numbering from base 100 would give. It survives only if the next
    // call leaves the renderer alone.
    child->SetSortingOrder(7);
    depth->SetDepth();
    EXPECT_EQ(child->GetSortingOrder(), 7) << "the same order numbers nothing again";

    // The lookups are kept: a group added later to an object already seen is not numbered
    // until the caches are cleared.
    auto* late = At(root, "Child/Grand")->AddComponent<SortingGroup>();
    // A base that differs from the one last applied makes SetDepth number again, which also
    // overwrites the marker with 201.
    depth->order = 200;
    depth->SetDepth();
    EXPECT_EQ(Read(root), (Orders{201, 202, 203}));
    EXPECT_EQ(late->GetSortingOrder(), 0);

    depth->ClearCaches();
    // Clearing resets the remembered base to 0. As order is still 200, the two differ and the next
    // call runs, this time looking the components up afresh and finding the late group as the
    // fourth to number.
    EXPECT_EQ(depth->currentOrder, 0);
    depth->SetDepth();
    EXPECT_EQ(Read(root), (Orders{201, 202, 203}));
    EXPECT_EQ(late->GetSortingOrder(), 204);

    // Here order equals the reset base, so SetDepth sees no change even straight after clearing,
    // and the marker stays.
    depth->order = 0;
    depth->ClearCaches();
    child->SetSortingOrder(7);
    depth->SetDepth();
    EXPECT_EQ(child->GetSortingOrder(), 7) << "order 0 is the cleared base: nothing runs";
}

// Both modes run on the same tree, so the difference lies in the graphic alone. The icon is
// created after Grand and is therefore the last child to be visited.
TEST_F(UIEffectDepthTest, ImageModeGivesGraphicsACanvasOfTheirOwn) {
    for (const int mode : {0, 1}) {
        SceneObject* root = Spawn(Effect(10, false, mode));
        SceneObject* icon =
            SceneObject::Create("Icon", At(root, "Child"), engine::TransformKind::Rect);
        icon->AddComponent<engine::Graphic>();
        root->GetComponent<UIEffectDepth>()->SetDepth();
        auto* canvas = icon->GetComponent<Canvas>();
        if (mode == 0) {
            ASSERT_NE(canvas, nullptr);
            EXPECT_TRUE(canvas->GetOverrideSorting());
            // Child: renderer 11, group 12; Grand: renderer 13; Icon (after Grand): canvas 14.
            EXPECT_EQ(canvas->GetSortingOrder(), 14);
        } else {
            EXPECT_EQ(canvas, nullptr) << "SpriteRenderer mode leaves graphics alone";
            // The skipped graphic uses up no number, so the count ends with Grand's renderer: 10 +
            // 3 = 13.
            EXPECT_EQ(root->GetComponent<UIEffectDepth>()->GetFinalOrder(), 13);
        }
    }
}

// The template has no canvas on "All"; numbering adds it for the graphic. The three numbers after
// base 50 pin the order within one object, 51 for the renderer, 52 for the canvas and 53 for the
// group.
TEST_F(UIEffectDepthTest, ImageModeNumbersRendererCanvasThenGroupOnOneObject) {
    SceneObject* root = Spawn(R"({"name": "Effect",
      "components": [{"type": "UIEffectDepth", "fields": {"order": 50, "mode": 0}}],
      "children": [{"name": "All", "components": [{"type": "SpriteRenderer"}, {"type": "Graphic"},
                                                  {"type": "SortingGroup"}]}]})");
    root->GetComponent<UIEffectDepth>()->SetDepth();
    EXPECT_EQ(Get<SpriteRenderer>(root, "All")->GetSortingOrder(), 51);
    EXPECT_EQ(Get<Canvas>(root, "All")->GetSortingOrder(), 52);
    EXPECT_EQ(Get<SortingGroup>(root, "All")->GetSortingOrder(), 53);
}

}  // namespace
