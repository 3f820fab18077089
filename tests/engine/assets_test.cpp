// The asset kinds made from bytes, and the asset manifest's text form.
#include "engine/assets.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/asset_manifest.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/template.h"
#include "support/asset_content.h"

namespace {

using engine::AssetKind;

TEST(AssetKinds, ComeFromTheExtension) {
    const struct {
        const char* path;
        AssetKind kind;
    } cases[] = {
        {"a/b.prefab", AssetKind::Template},
        {"a/b.txt", AssetKind::Text},
        {"a/b.lua", AssetKind::Text},
        {"a/b.bytes", AssetKind::Text},
        {"a/b.json", AssetKind::Text},
        {"a/b.png", AssetKind::Sprite},
        {"a/b.jpg", AssetKind::Sprite},
        {"a/b.mat", AssetKind::Material},
        {"a/b.shader", AssetKind::Shader},
        {"a/b.ogg", AssetKind::AudioClip},
        {"a/b.wav", AssetKind::AudioClip},
        {"a/b.PNG", AssetKind::Object},
        {"a/b.lua.bin", AssetKind::Object},
        {"a.png/b", AssetKind::Object},
        {"b", AssetKind::Object},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(engine::AssetKindOf(c.path), c.kind) << c.path;
        EXPECT_EQ(engine::MakeAsset(c.path, c.kind == AssetKind::Sprite ? kiln::test::SamplePng()
                                            : c.kind == AssetKind::Template ? "{}"
                                            : c.kind == AssetKind::Material ? R"({"shader": "s"})"
                                            : c.kind == AssetKind::Shader   ? R"({"name": "s"})"
                                                                            : "bytes")
                      ->Kind(),
                  c.kind)
            << c.path;
    }
}

TEST(AssetKinds, SpriteWithoutSidecarIsCentredAndUnsliced) {
    const auto asset = engine::MakeAsset("UI/Icon.png", kiln::test::SamplePng());
    const auto& sprite = dynamic_cast<const engine::Sprite&>(*asset);
    EXPECT_EQ(sprite.GetName(), "Icon");
    EXPECT_EQ(sprite.Pivot(), engine::Vector2(0.5f, 0.5f));
    EXPECT_FALSE(sprite.IsSliced());
}

TEST(AssetKinds, TemplateKeepsItsCheckedFormAndInstantiatesIt) {
    engine::Engine::Reset();
    const auto asset = engine::MakeAsset("UI/Box.prefab", R"({"name": "Box", "layer": 5})");
    const auto& box = dynamic_cast<const engine::TemplateAsset&>(*asset);
    EXPECT_EQ(&box.Form(), &box.Form());
    engine::SceneObject* instance = box.Instantiate();
    EXPECT_EQ(instance->GetName(), "Box(Clone)");
    EXPECT_EQ(instance->GetLayer(), 5);
    engine::Engine::Reset();
}

struct BadAsset {
    const char* name;
    const char* path;
    std::string bytes;
    const char* meta;     // sidecar of a sprite, or null
    const char* message;  // part of the error text
};

void PrintTo(const BadAsset& bad, std::ostream* out) {
    *out << bad.name;
}

class BadAssets : public ::testing::TestWithParam<BadAsset> {};

TEST_P(BadAssets, AreRefusedNamingTheFile) {
    const BadAsset& bad = GetParam();
    try {
        engine::MakeAsset(bad.path, bad.bytes,
                          bad.meta ? std::optional<std::string>(bad.meta) : std::nullopt);
        FAIL() << "made";
    } catch (const engine::FormatError& e) {
        EXPECT_NE(std::string(e.what()).find(bad.message), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadAssets,
    ::testing::Values(
        BadAsset{"TemplateNotJson", "a/T.prefab", "{", nullptr, "a/T.prefab: not JSON"},
        BadAsset{"TemplateArray", "a/T.prefab", "[]", nullptr, "a/T.prefab: not a JSON object"},
        BadAsset{"ImageBytes", "a/I.png", "not a png", nullptr, "a/I.png: not an image"},
        BadAsset{"EmptyImage", "a/I.jpg", "", nullptr, "a/I.jpg: not an image"},
        BadAsset{"PivotText", "a/I.png", kiln::test::SamplePng(), R"({"pivot": "centre"})",
                 "a/I.png.meta: \"pivot\" is not two numbers"},
        BadAsset{"BorderNegative", "a/I.png", kiln::test::SamplePng(),
                 R"({"border": [-1, 0, 0, 0]})", "\"border\" is not four non-negative"},
        BadAsset{"BorderTooWide", "a/I.png", kiln::test::SamplePng(), R"({"border": [2, 0, 3, 0]})",
                 "fit the 4x3 image"},
        BadAsset{"MetaUnknown", "a/I.png", kiln::test::SamplePng(), R"({"pivots": [0, 0]})",
                 "unknown member \"pivots\""},
        BadAsset{"MaterialNoShader", "a/M.mat", R"({"properties": {}})", nullptr,
                 "\"shader\" is not a text"},
        BadAsset{"MaterialBadProperty", "a/M.mat", R"({"shader": "s", "properties": {"_A": true}})",
                 nullptr, "property \"_A\" is not a number"},
        BadAsset{"MaterialLongVector", "a/M.mat",
                 R"({"shader": "s", "properties": {"_A": [1, 2, 3, 4, 5]}})", nullptr,
                 "property \"_A\""},
        BadAsset{"ShaderBadKind", "a/S.shader", R"({"name": "s", "properties": {"_A": "Int"}})",
                 nullptr, "property \"_A\" is not \"Float\""},
        BadAsset{"ShaderUnknown", "a/S.shader", R"({"name": "s", "pass": 1})", nullptr,
                 "unknown member \"pass\""}));

TEST(AssetManifest, ReadsWhatItWrites) {
    engine::AssetManifest manifest;
    manifest.AddPackage("g/b.kiln3d", {"g/a.kiln3d"});
    manifest.AddPackage("g/a.kiln3d", {});
    manifest.AddAsset("g/UI/x.txt", "g/b.kiln3d");
    const auto read = engine::AssetManifest::Parse(manifest.ToJson(), "m");
    EXPECT_EQ(read.ToJson(), manifest.ToJson());
    EXPECT_EQ(*read.PackageOf("g/UI/x.txt"), "g/b.kiln3d");
    EXPECT_EQ(read.PackageOf("g/UI/y.txt"), nullptr);
    EXPECT_EQ(read.DependenciesOf("g/b.kiln3d"), (std::vector<std::string>{"g/a.kiln3d"}));

    engine::AssetManifest other;
    other.AddPackage("h/c.kiln3d", {});
    other.AddAsset("g/UI/x.txt", "h/c.kiln3d");
    engine::AssetManifest merged = read;
    EXPECT_THROW(merged.Merge(other, "h"), engine::FormatError);  // an asset in two packages
}

TEST(AssetManifest, RefusesTextsThatAreNotManifests) {
    for (const char* text :
         {"", "[]", R"({"packages": {}})", R"({"packages": [], "assets": {}})",
          R"({"packages": {"p": {"dependencies": "x"}}, "assets": {}})",
          R"({"packages": {"p": {}}, "assets": {}})", R"({"packages": {}, "assets": {"a": "p"}})",
          R"({"packages": {}, "assets": {}, "more": 1})"}) {
        EXPECT_THROW(engine::AssetManifest::Parse(text, "m"), engine::FormatError) << text;
    }
}

}  // namespace
