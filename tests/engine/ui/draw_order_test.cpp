// The draw order: canvases by sorting order (and swapping places), graphics in hierarchy order,
// nested canvases with and without override sorting, world renderers by sorting layer, group
// and order among the canvases of their camera, culling masks, clip rectangles, and the cache
// (nothing computed again until something changed).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/render/camera.h"
#include "engine/render/sorting_group.h"
#include "engine/render/sorting_layer.h"
#include "engine/render/sprite_renderer.h"
#include "engine/scene_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/draw_order.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_types.h"

namespace {

using engine::Camera;
using engine::Canvas;
using engine::DrawItem;
using engine::DrawOrder;
using engine::Graphic;
using engine::SceneObject;
using engine::SortingGroup;
using engine::SpriteRenderer;
using engine::TransformKind;
using Names = std::vector<std::string>;

class DrawOrderTest : public ::testing::Test {
protected:
    // Sorting layers get a reset of their own, because one test adds the layer "Top" and the
    // checks on layers should start from the default list.
    void SetUp() override {
        engine::RegisterUiTypes();
        engine::Engine::Reset();
        engine::SortingLayer::Reset();
    }

    static SceneObject* Ui(const std::string& name, SceneObject* parent) {
        return SceneObject::Create(name, parent, TransformKind::Rect);
    }
    // Without a parent this makes a root canvas. Under another canvas the order is stored but has
    // no effect until override sorting is switched on.
    static Canvas* MakeCanvas(const std::string& name, int order, SceneObject* parent = nullptr) {
        auto* canvas = Ui(name, parent)->AddComponent<Canvas>();
        canvas->SetSortingOrder(order);
        return canvas;
    }
    // Returns the object and not the Graphic, since the tests mostly move it, hide it or use it as
    // a parent.
    static SceneObject* MakeGraphic(const std::string& name, SceneObject* parent) {
        SceneObject* object = Ui(name, parent);
        object->AddComponent<Graphic>();
        return object;
    }
    // Made with an ordinary transform, as it belongs to the world and not to a canvas.
    static SpriteRenderer* MakeRenderer(const std::string& name, int order,
                                        SceneObject* parent = nullptr) {
        auto* renderer = SceneObject::Create(name, parent)->AddComponent<SpriteRenderer>();
        renderer->SetSortingOrder(order);
        return renderer;
    }
    static Camera* MakeCamera() { return SceneObject::Create("Camera")->AddComponent<Camera>(); }
    // Turns the draw list into object names, first drawn first. Only graphics and renderers are
    // items, so a canvas shows up here only if its own object also has a Graphic.
    static Names Drawn() {
        Names names;
        for (const DrawItem& item : DrawOrder::Get()) {
            names.push_back(item.component->GetSceneObject()->GetName());
        }
        return names;
    }
};

TEST_F(DrawOrderTest, CanvasesSwapPlacesWhenTheirOrdersSwap) {
    Canvas* a = MakeCanvas("A", 1);
    Canvas* b = MakeCanvas("B", 2);
    MakeGraphic("a1", a->GetSceneObject());
    MakeGraphic("b1", b->GetSceneObject());
    EXPECT_EQ(Drawn(), (Names{"a1", "b1"}));
    // For a moment both canvases have order 2. The list is not read until the second call, so only
    // the finished swap is compared.
    a->SetSortingOrder(2);
    b->SetSortingOrder(1);
    EXPECT_EQ(Drawn(), (Names{"b1", "a1"}));
    // B has the lower order, 1 against 2, but moves to the end because its layer was added after
    // the default one.
    b->SetSortingLayerID(engine::SortingLayer::Add("Top"));
    EXPECT_EQ(Drawn(), (Names{"a1", "b1"})) << "a later sorting layer beats any order";
}

TEST_F(DrawOrderTest, GraphicsInHierarchyOrder) {
    Canvas* canvas = MakeCanvas("C", 0);
    SceneObject* root = canvas->GetSceneObject();
    // Puts a graphic on the canvas object itself, which must then come before its children; this
    // is the "C" at the head of the lists below.
    root->AddComponent<Graphic>();
    SceneObject* g1 = MakeGraphic("g1", root);
    MakeGraphic("g1a", g1);
    SceneObject* g2 = MakeGraphic("g2", root);
    // Covers two ways of hiding: here the whole object is inactive, on the next line only the
    // component is disabled. Neither may appear.
    MakeGraphic("g3", root)->SetActive(false);
    MakeGraphic("g4", root)->GetComponent<Graphic>()->SetEnabled(false);
    Ui("plain", root);  // no graphic: nothing drawn, its children are
    MakeGraphic("under plain", root->GetTransform()->Find("plain")->GetSceneObject());
    EXPECT_EQ(Drawn(), (Names{"C", "g1", "g1a", "g2", "under plain"}));

    g2->GetTransform()->SetAsFirstSibling();
    EXPECT_EQ(Drawn(), (Names{"C", "g2", "g1", "g1a", "under plain"}));
    // The list does not change, as g2 already came before g1 and a parent is drawn before its
    // children. The move matters for the next step.
    g1->SetParent(g2);
    EXPECT_EQ(Drawn(), (Names{"C", "g2", "g1", "g1a", "under plain"}));
    // Hides g1 and g1a as well, since both are now below g2.
    g2->SetActive(false);
    EXPECT_EQ(Drawn(), (Names{"C", "under plain"}));
    MakeGraphic("stray", nullptr);  // under no canvas
    EXPECT_EQ(Drawn(), (Names{"C", "under plain"}));
}

TEST_F(DrawOrderTest, NestedCanvasesJoinTheirParentUnlessTheyOverrideSorting) {
    Canvas* root = MakeCanvas("R", 0);
    MakeGraphic("r1", root->GetSceneObject());
    // The order of 50 must be ignored: n1 stays between r1 and r2, where the hierarchy puts it.
    Canvas* nested = MakeCanvas("N", 50, root->GetSceneObject());
    MakeGraphic("n1", nested->GetSceneObject());
    Canvas* overriding = MakeCanvas("O", 5, root->GetSceneObject());
    overriding->SetOverrideSorting(true);
    MakeGraphic("o1", overriding->GetSceneObject());
    Canvas* hidden = MakeCanvas("D", 0, root->GetSceneObject());
    MakeGraphic("d1", hidden->GetSceneObject());
    // A disabled nested canvas takes its graphics with it; d1 does not fall back to the parent
    // canvas.
    hidden->SetEnabled(false);
    MakeGraphic("r2", root->GetSceneObject());
    // Order 3 lies between the root's 0 and the overriding canvas's 5, so s1 separates o1 from the
    // rest of its own hierarchy.
    Canvas* other = MakeCanvas("S", 3);
    MakeGraphic("s1", other->GetSceneObject());

    EXPECT_EQ(Drawn(), (Names{"r1", "n1", "r2", "s1", "o1"}));
    const auto& items = DrawOrder::Get();
    EXPECT_EQ(items[1].canvas, root) << "a nested canvas draws in its parent's batch";
    EXPECT_EQ(items[4].canvas, overriding);
    EXPECT_EQ(items[4].sortingOrder, 5);
    // The nested canvas knows its root, while FindNearest stops at the first canvas above the
    // graphic, which is the nested one.
    EXPECT_TRUE(nested->GetRootCanvas() == root && !nested->IsRootCanvas());
    EXPECT_EQ(Canvas::FindNearest(
                  nested->GetSceneObject()->GetTransform()->GetChild(0)->GetSceneObject()),
              nested);

    // Its order of 5 no longer counts, so o1 returns to its place among the siblings, after n1 and
    // before r2.
    overriding->SetOverrideSorting(false);
    EXPECT_EQ(Drawn(), (Names{"r1", "n1", "o1", "r2", "s1"}));
    hidden->SetEnabled(true);
    EXPECT_EQ(Drawn(), (Names{"r1", "n1", "o1", "d1", "r2", "s1"}));
}

TEST_F(DrawOrderTest, SortingGroupsSortTheirRenderersAsOne) {
    // World renderers are drawn for a camera: when the only one is disabled, as in the camera
    // canvas test, they drop out of the list.
    MakeCamera();
    auto* group = SceneObject::Create("G")->AddComponent<SortingGroup>();
    group->SetSortingOrder(5);
    // Compared only with others inside the group. To the outside it counts as part of the group's
    // order 5, so "free 6" is still drawn after it.
    MakeRenderer("in high", 100, group->GetSceneObject());
    MakeRenderer("in low", -1, group->GetSceneObject());
    auto* inner =
        SceneObject::Create("inner", group->GetSceneObject())->AddComponent<SortingGroup>();
    // Inside the outer group the inner one competes with its -5 against -1 and 100 and comes
    // first. The 50 of its own renderer never leaves it.
    inner->SetSortingOrder(-5);
    MakeRenderer("inner one", 50, inner->GetSceneObject());
    MakeRenderer("free 6", 6);
    MakeRenderer("free 4", 4);
    EXPECT_EQ(Drawn(), (Names{"free 4", "inner one", "in low", "in high", "free 6"}));
    EXPECT_EQ(DrawOrder::Get()[1].sortingGroup, inner);
    EXPECT_EQ(DrawOrder::Get()[2].sortingGroup, group);

    // Raising the group from 5 to 7 carries the whole block past "free 6" without changing the
    // order inside.
    group->SetSortingOrder(7);
    EXPECT_EQ(Drawn(), (Names{"free 4", "free 6", "inner one", "in low", "in high"}));
    // What was inside now competes with the free renderers: inner group -5, "in low" -1, then 4, 6
    // and "in high" at 100.
    group->SetEnabled(false);
    EXPECT_EQ(Drawn(), (Names{"inner one", "in low", "free 4", "free 6", "in high"}))
        << "without the outer group its renderers and the inner group sort on their own";
}

TEST_F(DrawOrderTest, CameraCanvasesSortAmongRenderersAndOverlaysComeLast) {
    Camera* camera = MakeCamera();
    Canvas* windowCanvas = MakeCanvas("Window", 10);
    windowCanvas->SetRenderMode(engine::RenderMode::ScreenSpaceCamera);
    windowCanvas->SetWorldCamera(camera);
    MakeGraphic("window", windowCanvas->GetSceneObject());
    // The very low order does not help it: overlays are drawn after what the cameras show, and
    // their orders count only among themselves.
    Canvas* overlay = MakeCanvas("Overlay", -100);
    MakeGraphic("overlay", overlay->GetSceneObject());
    MakeRenderer("above", 11);
    // Has the same order as the canvas "Window". The expected list fixes the tie: the canvas comes
    // first and the renderer after it.
    MakeRenderer("tie", 10);
    MakeRenderer("below", 9);
    SpriteRenderer* hidden = MakeRenderer("hidden layer", 0);
    hidden->GetSceneObject()->SetLayer(8);
    // Clears bit 8 and leaves the others set, so the camera skips exactly the layer the hidden
    // renderer was given.
    camera->SetCullingMask(~(1 << 8));
    EXPECT_EQ(Drawn(), (Names{"below", "window", "tie", "above", "overlay"}));
    EXPECT_EQ(DrawOrder::Get()[1].camera, camera);
    EXPECT_EQ(DrawOrder::Get()[4].camera, nullptr);

    hidden->GetSceneObject()->SetLayer(0);  // seen without any hook: the layer is checked
    EXPECT_EQ(Drawn(), (Names{"hidden layer", "below", "window", "tie", "above", "overlay"}));
    // The renderers disappear with their camera. The window canvas becomes an overlay and sorts by
    // order, 10 after -100.
    camera->SetEnabled(false);
    EXPECT_EQ(Drawn(), (Names{"overlay", "window"}))
        << "a camera canvas without its camera draws as an overlay, by its order";
}

TEST_F(DrawOrderTest, RenderersCarryTheirClipRectangle) {
    MakeCamera();
    SpriteRenderer* clipped = MakeRenderer("clipped", 0);
    SpriteRenderer* off = MakeRenderer("off", 1);
    engine::MaterialPropertyBlock block;
    block.SetVector(engine::PropertyToID("_RendererClipRect"), {0, 0, 4, 3});
    // With weight 0 the rectangle applies, with weight 1 it does not. The one block is reused for
    // both renderers, so the first must keep the values it was given when the block changes.
    block.SetFloat(engine::PropertyToID("_ClipWeight"), 0);
    clipped->SetPropertyBlock(block);
    block.SetFloat(engine::PropertyToID("_ClipWeight"), 1);
    off->SetPropertyBlock(block);
    const auto& items = DrawOrder::Get();
    // Ends the test if the size is wrong, because the lines below index into the list.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].clipRect, engine::Vector4(0, 0, 4, 3));
    EXPECT_FALSE(items[1].clipRect);
}

TEST_F(DrawOrderTest, NothingIsComputedAgainUntilSomethingChanges) {
    MakeCamera();
    Canvas* canvas = MakeCanvas("C", 0);
    SceneObject* graphic = MakeGraphic("g", canvas->GetSceneObject());
    SpriteRenderer* renderer = MakeRenderer("r", 0);
    engine::MaterialPropertyBlock block;
    block.SetVector(engine::PropertyToID("_RendererClipRect"), {0, 0, 1, 1});
    renderer->SetPropertyBlock(block);

    // Brings the list up to date after the setup, so that the count taken next covers only what
    // follows.
    DrawOrder::Get();
    const auto computed = DrawOrder::ComputeCount();
    DrawOrder::Get();
    canvas->SetSortingOrder(0);         // the same value
    renderer->SetPropertyBlock(block);  // the same block, as clipping passes write each frame
    // A frame in which nothing changed must not make the list stale.
    engine::Engine::Frame();
    DrawOrder::Get();
    // Equal writes are recognised as no change; a setter that marked the order dirty each time
    // would raise the count here.
    EXPECT_EQ(DrawOrder::ComputeCount(), computed);

    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    // The steps run in this order on the same objects, each starting from what the one before
    // left. Destroying the renderer is last because the property block step still needs it.
    const Change changes[] = {
        {"sorting order", [&] { canvas->SetSortingOrder(3); }},
        {"property block",
         [&] {
             block.SetFloat(engine::PropertyToID("_ClipWeight"), 1);
             renderer->SetPropertyBlock(block);
         }},
        {"graphic disabled", [&] { graphic->GetComponent<Graphic>()->SetEnabled(false); }},
        {"object moved", [&] { graphic->SetParent(nullptr); }},
        {"renderer destroyed", [&] { engine::Engine::DestroyImmediate(renderer); }},
    };
    for (const Change& change : changes) {
        const auto before = DrawOrder::ComputeCount();
        change.apply();
        DrawOrder::Get();
        // Reading twice makes the check exact: the first call must compute once and the second
        // must be served from the cache, giving one more than before.
        DrawOrder::Get();
        EXPECT_EQ(DrawOrder::ComputeCount(), before + 1) << change.what;
    }
}

TEST_F(DrawOrderTest, ReorderingUnderAnObjectWithoutCanvasGraphicOrRendererIsSeen) {
    Canvas* canvas = MakeCanvas("C", 0);
    SceneObject* plain = Ui("plain", canvas->GetSceneObject());
    MakeGraphic("g1", plain);
    SceneObject* g2 = MakeGraphic("g2", plain);
    SceneObject* holder = Ui("holder", canvas->GetSceneObject());
    SceneObject* g3 = MakeGraphic("g3", holder);
    EXPECT_EQ(Drawn(), (Names{"g1", "g2", "g3"}));

    g2->GetTransform()->SetAsFirstSibling();  // only "plain" hears of it, and it draws nothing
    EXPECT_EQ(Drawn(), (Names{"g2", "g1", "g3"}));
    // Moves the parent, not the graphic: g3 goes to the front because its holder now precedes
    // "plain".
    holder->GetTransform()->SetAsFirstSibling();
    EXPECT_EQ(Drawn(), (Names{"g3", "g2", "g1"}));
    const auto computed = DrawOrder::ComputeCount();
    holder->GetTransform()->SetAsFirstSibling();  // already first: nothing changed
    DrawOrder::Get();
    EXPECT_EQ(DrawOrder::ComputeCount(), computed);
    // A new child goes to the end of "plain", after g2 and g1. The holder is still the first
    // sibling but has nothing left to draw.
    g3->SetParent(plain);
    EXPECT_EQ(Drawn(), (Names{"g2", "g1", "g3"}));
}

TEST_F(DrawOrderTest, TemplatesSetTheStoredFields) {
    SceneObject* object = Ui("C", nullptr);
    const engine::TypeInfo* type = engine::FindType("Canvas");
    ASSERT_NE(type, nullptr);
    // AddComponent with a TypeInfo returns the base type. The cast is valid because the TypeInfo
    // was looked up as "Canvas".
    auto* canvas = static_cast<Canvas*>(object->AddComponent(*type));
    // Written by field name, as a template does, and then read through the getters, which shows
    // that both reach the same state.
    type->SetField(canvas, "sortingOrder", engine::Value(42));
    type->SetField(canvas, "overrideSorting", engine::Value(true));
    EXPECT_EQ(canvas->GetSortingOrder(), 42);
    EXPECT_TRUE(canvas->GetOverrideSorting());
    const engine::TypeInfo* sprite = engine::FindType("SpriteRenderer");
    ASSERT_NE(sprite, nullptr);
    EXPECT_NE(sprite->FindField("sortingLayerName"), nullptr);
    // The field exists, as just checked, so the error is about the value: SetUp reset the layers
    // and none is called "Nowhere".
    EXPECT_THROW(sprite->SetField(SceneObject::Create("r")->AddComponent(*sprite),
                                  "sortingLayerName", engine::Value(std::string("Nowhere"))),
                 engine::ArgumentError);
}

}  // namespace
