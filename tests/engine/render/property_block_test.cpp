// Property blocks: every kind reads back what was written, kinds replace each other, absent
// properties read as zero; a renderer's block is a copy in and out; sorting layers by name and
// id; the clip rectangle a renderer carries.
#include <gtest/gtest.h>

#include <memory>

#include "engine/assets.h"
#include "engine/engine.h"
#include "engine/render/property_block.h"
#include "engine/render/sorting_layer.h"
#include "engine/render/sprite_renderer.h"
#include "engine/scene_object.h"
#include "support/asset_content.h"

namespace {

using engine::Color;
using engine::MaterialPropertyBlock;
using engine::PropertyToID;
using engine::Vector4;

// One id holds one value of one kind. Reading it as another kind gives zero, except that a colour
// can also be read as a vector.
TEST(PropertyBlockTest, EachKindReadsBackWhatWasWritten) {
    MaterialPropertyBlock block;
    EXPECT_TRUE(block.IsEmpty());
    const int f = PropertyToID("_Alpha");
    const int v = PropertyToID("_Offset");
    const int c = PropertyToID("_Tint");
    block.SetFloat(f, 0.25f);
    block.SetVector(v, {1, 2, 3, 4});
    block.SetColor(c, {0.1f, 0.2f, 0.3f, 0.4f});
    EXPECT_FLOAT_EQ(block.GetFloat(f), 0.25f);
    EXPECT_EQ(block.GetVector(v), Vector4(1, 2, 3, 4));
    EXPECT_EQ(block.GetColor(c), (Color{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(block.GetVector(c), Vector4(0.1f, 0.2f, 0.3f, 0.4f)) << "colours read as vectors";
    EXPECT_TRUE(block.HasFloat(f));
    EXPECT_FALSE(block.HasFloat(v)) << "a vector is not a float";
    EXPECT_FLOAT_EQ(block.GetFloat(v), 0.0f);
    // Reading an absent property is no error: numbers come back as 0 and textures as null, so
    // callers who must tell absent from zero need the Has methods.
    EXPECT_FLOAT_EQ(block.GetFloat(PropertyToID("_Absent")), 0.0f);
    EXPECT_EQ(block.GetTexture(PropertyToID("_Absent")), nullptr);

    block.SetVector(f, {9, 9, 9, 9});  // another kind replaces the float
    EXPECT_FALSE(block.HasFloat(f));
    EXPECT_EQ(block.GetVector(f), Vector4(9));
    block.Clear();
    EXPECT_TRUE(block.IsEmpty());
}

// Ids are positive and the same name gives the same id, so callers can look one up once and keep
// it. An id that belongs to no name gives an empty string instead of an error.
TEST(PropertyBlockTest, IdsAreStablePerName) {
    EXPECT_EQ(PropertyToID("_RendererClipRect"), PropertyToID("_RendererClipRect"));
    EXPECT_NE(PropertyToID("_RendererClipRect"), PropertyToID("_ClipWeight"));
    EXPECT_GT(PropertyToID("_ClipWeight"), 0);
    EXPECT_EQ(engine::PropertyName(PropertyToID("_ClipWeight")), "_ClipWeight");
    EXPECT_EQ(engine::PropertyName(-4), "");
}

TEST(PropertyBlockTest, TexturesReadAsNullOnceUnloaded) {
    // This pointer is the sprite's only owner and the block gets just the raw address. The reset
    // below therefore destroys the sprite, and the block has to notice that instead of returning a
    // dangling pointer.
    auto sprite = std::make_shared<engine::Sprite>("a.png", kiln::test::SamplePng(), std::nullopt);
    MaterialPropertyBlock block;
    block.SetTexture(PropertyToID("_MainTex"), sprite.get());
    EXPECT_EQ(block.GetTexture(PropertyToID("_MainTex")), sprite.get());
    sprite.reset();
    EXPECT_EQ(block.GetTexture(PropertyToID("_MainTex")), nullptr);
    // The entry outlives its texture, so HasTexture being true does not promise that GetTexture
    // returns something other than null.
    EXPECT_TRUE(block.HasTexture(PropertyToID("_MainTex")));
}

class RendererBlockTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Engine::Reset();
        // Layers added by an earlier test would shift the values, and the sorting test expects its
        // first added layer to have value 1.
        engine::SortingLayer::Reset();
        renderer = engine::SceneObject::Create("r")->AddComponent<engine::SpriteRenderer>();
    }
    engine::SpriteRenderer* renderer = nullptr;
};

TEST_F(RendererBlockTest, AWriteThatReadsFirstKeepsTheOtherProperties) {
    MaterialPropertyBlock block;
    renderer->GetPropertyBlock(block);
    block.SetFloat(PropertyToID("_Alpha"), 0.5f);
    renderer->SetPropertyBlock(block);
    EXPECT_TRUE(renderer->HasPropertyBlock());

    MaterialPropertyBlock second;
    // The copy already holds _Alpha at 0.5, so writing it back with the rectangle added carries
    // both properties.
    renderer->GetPropertyBlock(second);
    second.SetVector(PropertyToID("_RendererClipRect"), {0, 0, 2, 1});
    renderer->SetPropertyBlock(second);
    block.SetFloat(PropertyToID("_Alpha"), 0.9f);  // the script's copy, not the renderer's

    MaterialPropertyBlock read;
    renderer->GetPropertyBlock(read);
    EXPECT_FLOAT_EQ(read.GetFloat(PropertyToID("_Alpha")), 0.5f);
    EXPECT_EQ(read.GetVector(PropertyToID("_RendererClipRect")), Vector4(0, 0, 2, 1));
}

// The optional result is set only when the block holds a rectangle, the weight is 0 and the
// material, if one was set, declares the rectangle property. The test changes one condition at a
// time.
TEST_F(RendererBlockTest, ClipRectAppliesWhileTheWeightIsZeroAndTheMaterialClips) {
    EXPECT_FALSE(renderer->GetClipRect()) << "nothing written";
    MaterialPropertyBlock block;
    block.SetVector(PropertyToID("_RendererClipRect"), {-1, -1, 1, 1});
    renderer->SetPropertyBlock(block);
    EXPECT_EQ(renderer->GetClipRect(), Vector4(-1, -1, 1, 1)) << "no weight reads as 0";
    block.SetFloat(PropertyToID("_ClipWeight"), 1);
    renderer->SetPropertyBlock(block);
    EXPECT_FALSE(renderer->GetClipRect()) << "weight 1";
    block.SetFloat(PropertyToID("_ClipWeight"), 0);
    renderer->SetPropertyBlock(block);
    EXPECT_TRUE(renderer->GetClipRect()) << "weight 0";

    // The renderer is handed a raw pointer, so these local owners keep the materials alive for the
    // rest of the test.
    const auto plain = std::make_shared<engine::Material>(
        "plain.mat", R"({"shader": "Custom/Plain", "properties": {}})");
    renderer->SetMaterial(plain.get());
    EXPECT_FALSE(renderer->GetClipRect()) << "a material that does not clip";
    // The block still holds the rectangle and weight 0 from above, so only the material's
    // declaration differs from the plain case.
    const auto clipping = std::make_shared<engine::Material>(
        "clip.mat",
        R"({"shader": "Custom/Clip", "properties": {"_RendererClipRect": [0, 0, 0, 0]}})");
    renderer->SetMaterial(clipping.get());
    EXPECT_TRUE(renderer->GetClipRect()) << "a material that declares the clip rectangle";
}

TEST_F(RendererBlockTest, SortingLayersByNameAndId) {
    // After the reset only "Default" is expected, with id 0, so the first added layer gets value
    // 1. The id names a layer, while the value is its place in the order.
    const int front = engine::SortingLayer::Add("Front");
    EXPECT_EQ(engine::SortingLayer::Add("Front"), front) << "adding again";
    EXPECT_EQ(engine::SortingLayer::NameToID("Default"), 0);
    EXPECT_EQ(engine::SortingLayer::NameToID("Nowhere"), -1);
    EXPECT_EQ(engine::SortingLayer::GetLayerValueFromID(front), 1);
    renderer->SetSortingLayerName("Front");
    EXPECT_EQ(renderer->GetSortingLayerID(), front);
    // A lookup of an unknown name gives -1, but assigning an unknown name or id throws and leaves
    // the renderer on its earlier layer.
    EXPECT_THROW(renderer->SetSortingLayerName("Nowhere"), engine::ArgumentError);
    EXPECT_THROW(renderer->SetSortingLayerID(999), engine::ArgumentError);
    EXPECT_EQ(renderer->GetSortingLayerName(), "Front") << "a refused change keeps the layer";
    EXPECT_THROW(engine::SortingLayer::Add(""), engine::ArgumentError);
}

}  // namespace
