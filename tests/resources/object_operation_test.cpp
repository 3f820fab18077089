// ObjectOperation: sprite icons, renderer switches, sorting groups and dynamic icons by pool id,
// on a reel built from a template, and every operation refusing (changing nothing) when an
// object it requires does not resolve.
#include "resources/object_operation.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets.h"
#include "engine/engine.h"
#include "engine/render/render_types.h"
#include "engine/render/sorting_group.h"
#include "engine/render/sprite_renderer.h"
#include "engine/scene_object.h"
#include "engine/template.h"
#include "engine/type_registry.h"
#include "resources/object_pools.h"
#include "support/asset_content.h"
#include "support/math_expect.h"

namespace {

using engine::SceneObject;
using engine::SortingGroup;
using engine::Sprite;
using engine::SpriteRenderer;
using engine::Transform;
using engine::TypeOf;
using engine::Vector3;
using Optimize::ObjectOperation;
using Optimize::ObjectPools;

constexpr float EPS = 1e-5f;
// An id no object is registered under.
constexpr int NONE = 12345;

// A reel: an icon renderer, a sorting group, a placement node (moved and scaled) and an
// inactive dynamic icon.
const char* const REEL_TEMPLATE = R"({
  "name": "Reel",
  "children": [
    {"name": "Icon", "components": [
      {"type": "Transform", "fields": {"localPosition": {"x": 1, "y": 2, "z": 0}}},
      {"type": "SpriteRenderer"}]},
    {"name": "Group", "components": [{"type": "SortingGroup", "fields": {"sortingOrder": 4}}]},
    {"name": "Node", "components": [
      {"type": "Transform", "fields": {"localPosition": {"x": 10, "y": 0, "z": 0},
                                       "localScale": {"x": 2, "y": 2, "z": 2}}}]},
    {"name": "Dynamic", "active": false, "components": [
      {"type": "Transform", "fields": {"localPosition": {"x": 0, "y": 5, "z": 0}}}]}
  ]
})";

// Builds a fresh reel for each test and registers five of its objects or assets. The tests rely on
// the starting state: the icon shows other at (1, 2, 0) and is enabled, the group has order 4, and
// the dynamic icon is inactive.
class ObjectOperationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The template names its components by type, so the render types have to be known before
        // it is instantiated.
        engine::RegisterRenderTypes();
        engine::Engine::Reset();
        pools.Reset();
        // Numbers the types 0 to 4 in this order, and RegisterObject throws for a type that is not
        // listed. Renderer ids thus start at 0 and sprite ids at 16777216. NONE, 12345, falls in
        // the renderers' range, where only serial 0 is handed out.
        for (const engine::TypeInfo* type :
             {&TypeOf<SpriteRenderer>(), &TypeOf<Sprite>(), &TypeOf<SortingGroup>(),
              &TypeOf<SceneObject>(), &TypeOf<Transform>()}) {
            pools.RegisterType(*type);
        }
        SceneObject* reel = engine::ObjectTemplate("Slots/Reel.prefab", REEL_TEMPLATE)
                                .Instantiate(nullptr, nullptr);
        renderer = Part(reel, "Icon")->GetComponent<SpriteRenderer>();
        group = Part(reel, "Group")->GetComponent<SortingGroup>();
        node = Part(reel, "Node")->GetTransform();
        dynamic = Part(reel, "Dynamic");
        // The fixture owns both sprites, as the pools hold objects weakly; letting go of the
        // pointer is how a test makes a sprite disappear while its id remains.
        sprite = std::static_pointer_cast<Sprite>(
            engine::MakeAsset("Slots/Seven.png", kiln::test::SamplePng()));
        other = std::static_pointer_cast<Sprite>(
            engine::MakeAsset("Slots/Bell.png", kiln::test::SamplePng()));
        // Starts with a sprite other than the registered one, so that setting the registered
        // sprite and clearing the renderer both make a visible difference.
        renderer->SetSprite(other.get());

        rendererId = pools.RegisterObject(TypeOf<SpriteRenderer>(), renderer);
        spriteId = pools.RegisterObject(TypeOf<Sprite>(), sprite.get());
        groupId = pools.RegisterObject(TypeOf<SortingGroup>(), group);
        dynamicId = pools.RegisterObject(TypeOf<SceneObject>(), dynamic);
        nodeId = pools.RegisterObject(TypeOf<Transform>(), node);
    }
    void TearDown() override {
        pools.Reset();
        engine::Engine::Reset();
    }

    // The name must be that of a direct child in the template, since the result of Find is used
    // without a check.
    static SceneObject* Part(SceneObject* reel, const std::string& name) {
        return reel->GetTransform()->Find(name)->GetSceneObject();
    }
    Vector3 IconPosition() const { return renderer->GetTransform()->localPosition; }

    // Both are singletons shared by the tests of the program, which is why SetUp and TearDown
    // reset the pools.
    ObjectPools& pools = *ObjectPools::Instance();
    ObjectOperation& operation = *ObjectOperation::Instance();
    SpriteRenderer* renderer = nullptr;
    SortingGroup* group = nullptr;
    Transform* node = nullptr;
    SceneObject* dynamic = nullptr;
    std::shared_ptr<Sprite> sprite;
    std::shared_ptr<Sprite> other;
    // Negative until SetUp fills them in, and a negative id does not resolve to an object.
    int rendererId = -1, spriteId = -1, groupId = -1, dynamicId = -1, nodeId = -1;
};

TEST_F(ObjectOperationTest, SetRendererSpriteIconShowsTheSpriteAtThePosition) {
    EXPECT_TRUE(operation.SetRendererSpriteIcon(rendererId, spriteId, Vector3(3.0f, 4.0f, 5.0f)));
    EXPECT_EQ(renderer->GetSprite(), sprite.get());
    EXPECT_VEC3_NEAR(IconPosition(), Vector3(3.0f, 4.0f, 5.0f));

    renderer->SetSprite(other.get());
    // Leaving out the position means zero, not the present place: the icon goes from (3, 4, 5)
    // back to the origin.
    EXPECT_TRUE(operation.SetRendererSpriteIcon(rendererId, spriteId));
    EXPECT_EQ(renderer->GetSprite(), sprite.get());
    EXPECT_VEC3_NEAR(IconPosition(), Vector3(0.0f));
}

// A missing sprite is not a failure, unlike a missing renderer: the call returns true, shows
// nothing and still moves the icon.
TEST_F(ObjectOperationTest, SetRendererSpriteIconWithoutASpriteClearsIt) {
    // Unregistered, negative and registered as another type; then a sprite gone since.
    const int spriteless[] = {NONE, -1, groupId};
    for (int id : spriteless) {
        // Put back on each turn, or the null left by the previous id would make the check pass
        // without the call doing its part.
        renderer->SetSprite(other.get());
        EXPECT_TRUE(operation.SetRendererSpriteIcon(rendererId, id, Vector3(1.0f))) << id;
        EXPECT_EQ(renderer->GetSprite(), nullptr) << id;
        EXPECT_VEC3_NEAR(IconPosition(), Vector3(1.0f));
    }
    renderer->SetSprite(other.get());
    // Drops the owning pointer. The id is still well formed and was once valid, but the pool's
    // weak reference has expired.
    sprite.reset();
    EXPECT_TRUE(operation.SetRendererSpriteIcon(rendererId, spriteId));
    EXPECT_EQ(renderer->GetSprite(), nullptr);
}

TEST_F(ObjectOperationTest, SwitchesRenderersAndSortsGroups) {
    EXPECT_TRUE(operation.SetRendererEnabled(rendererId, false));
    EXPECT_FALSE(renderer->GetEnabled());
    EXPECT_TRUE(operation.SetRendererEnabled(rendererId, true));
    EXPECT_TRUE(renderer->GetEnabled());

    // Sorting orders may be negative, while ids may not.
    EXPECT_TRUE(operation.SetSortingGroup(groupId, -30));
    EXPECT_EQ(group->GetSortingOrder(), -30);

    // Removing also sends the icon to the origin, from the (1, 2, 0) the template gave it.
    EXPECT_TRUE(operation.RemoveRendererSpriteIcon(rendererId));
    EXPECT_EQ(renderer->GetSprite(), nullptr);
    EXPECT_VEC3_NEAR(IconPosition(), Vector3(0.0f));
}

TEST_F(ObjectOperationTest, GetDynamicIconTakesTheIconsPlaceUnderTheNode) {
    EXPECT_TRUE(operation.GetDynamicIcon(rendererId, dynamicId, nodeId));
    EXPECT_EQ(dynamic->GetTransform()->GetParent(), node);
    // The local position is copied as it is. Keeping the icon's world position under a node at
    // (10, 0, 0) with scale 2 would have given (-4.5, 1, 0) instead.
    EXPECT_VEC3_NEAR(dynamic->GetTransform()->localPosition, Vector3(1.0f, 2.0f, 0.0f));
    // The world scale stayed while it moved under the scaled node.
    EXPECT_VEC3_NEAR(dynamic->GetTransform()->localScale, Vector3(0.5f));
    // The two swap roles: the dynamic icon was saved inactive and now shows, and the renderer it
    // stands in for is switched off.
    EXPECT_TRUE(dynamic->GetActiveSelf());
    EXPECT_FALSE(renderer->GetEnabled());
}

// Every operation with one required object that does not resolve: false, and the reel as it was.
TEST_F(ObjectOperationTest, AMissingRequiredObjectChangesNothing) {
    struct Case {
        const char* name;
        std::function<bool()> call;
    };
    // Ids of another type count as missing too. A node id passed as the icon names a Transform
    // where a SceneObject is needed, so it is refused although the object exists. The arguments,
    // such as position 9 or order 99, differ from the starting state so that a stray write would
    // show.
    const Case cases[] = {
        {"icon, no renderer",
         [this] { return operation.SetRendererSpriteIcon(NONE, spriteId, Vector3(9)); }},
        {"icon at zero, no renderer",
         [this] { return operation.SetRendererSpriteIcon(NONE, spriteId); }},
        {"icon, a group's id",
         [this] { return operation.SetRendererSpriteIcon(groupId, spriteId); }},
        {"enable, no renderer", [this] { return operation.SetRendererEnabled(NONE, false); }},
        {"enable, a negative id", [this] { return operation.SetRendererEnabled(-1, false); }},
        {"remove, no renderer", [this] { return operation.RemoveRendererSpriteIcon(NONE); }},
        {"remove, a sprite's id", [this] { return operation.RemoveRendererSpriteIcon(spriteId); }},
        {"group, no group", [this] { return operation.SetSortingGroup(NONE, 99); }},
        {"group, a renderer's id", [this] { return operation.SetSortingGroup(rendererId, 99); }},
        {"dynamic, no renderer",
         [this] { return operation.GetDynamicIcon(NONE, dynamicId, nodeId); }},
        {"dynamic, no icon", [this] { return operation.GetDynamicIcon(rendererId, NONE, nodeId); }},
        {"dynamic, no node",
         [this] { return operation.GetDynamicIcon(rendererId, dynamicId, NONE); }},
        {"dynamic, the node as the icon",
         [this] { return operation.GetDynamicIcon(rendererId, nodeId, nodeId); }},
    };
    // The cases share one reel without a reset, so a change made by one case also fails those
    // after it. For the dynamic icon this means all three ids must be resolved before the first
    // change: a missing node may not leave the renderer off or the icon active.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.call());
        EXPECT_EQ(renderer->GetSprite(), other.get());
        EXPECT_VEC3_NEAR(IconPosition(), Vector3(1.0f, 2.0f, 0.0f));
        EXPECT_TRUE(renderer->GetEnabled());
        EXPECT_EQ(group->GetSortingOrder(), 4);
        // The dynamic icon and the node start as siblings under the reel, so equal parents mean
        // that it has not moved.
        EXPECT_EQ(dynamic->GetTransform()->GetParent(), node->GetParent());
        EXPECT_FALSE(dynamic->GetActiveSelf());
    }
}

TEST_F(ObjectOperationTest, DestroyedAndClearedObjectsNoLongerResolve) {
    // Destroying the scene object takes its sorting group along, so the group's id stops resolving
    // although only the owner was named.
    engine::Engine::DestroyImmediate(group->GetSceneObject());
    EXPECT_FALSE(operation.SetSortingGroup(groupId, 1));
    // Clearing drops the pool's references and not the objects. The renderer is alive, as the
    // check on it below needs, but its id no longer leads to it.
    pools.Clear();
    EXPECT_FALSE(operation.SetRendererEnabled(rendererId, false));
    EXPECT_TRUE(renderer->GetEnabled());
    EXPECT_FALSE(operation.GetDynamicIcon(rendererId, dynamicId, nodeId));
}

}  // namespace
