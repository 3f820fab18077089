// `Pack` checks every object template it packs, without instantiating it: a bad one fails the
// pack naming the template and the JSON path, before anything is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/assets.h"
#include "engine/type_registry.h"
#include "support/asset_content.h"
#include "tools/pack.h"
#include "tools_fixture.h"

namespace {

namespace fs = std::filesystem;
using kiln::tools::Pack;
using kiln::tools::ToolError;
using namespace kiln::tools::test;

// A component with a sprite, so templates can reference an asset.
class Badge : public engine::Component {
public:
    engine::ObjectRef<engine::Sprite> sprite;
};

class PackTemplates : public ::testing::Test {
protected:
    void SetUp() override {
        engine::RegisterType<Badge>("PackBadge")
            .Base<engine::Component>()
            .Field("sprite", &Badge::sprite);
        kiln::test::WriteSampleContent(folder / "src");
    }

    // Writes the template `json` into the bundle "ui_boot" and packs.
    void PackWith(const std::string& json) {
        WriteFile(folder / "src/mainshell/UI/Boot/Box.prefab", json);
        Pack(folder / "src", folder / "out");
    }

    fs::path folder = FreshFolder();
};

TEST_F(PackTemplates, PacksTemplatesReferencingAssetsOfTheRelease) {
    // The sprite is in another bundle of the release.
    PackWith(R"({"name": "Box", "children": [
        {"name": "Icon", "components": [
          {"type": "RectTransform", "fields": {"sizeDelta": {"x": 10, "y": 20}}},
          {"type": "PackBadge", "fields": {"sprite": {"asset": "mainshell/UI/Common/Atlas.png"}}}]}]})");
    EXPECT_TRUE(fs::exists(folder / "out/mainshell/ui_boot.kiln3d"));
}

struct BadTemplate {
    const char* name;
    std::string json;
    std::string message;
};

void PrintTo(const BadTemplate& bad, std::ostream* out) {
    *out << bad.name;
}

class PackBadTemplates : public PackTemplates, public ::testing::WithParamInterface<BadTemplate> {};

TEST_P(PackBadTemplates, FailThePackNamingFileAndJsonPath) {
    try {
        PackWith(GetParam().json);
        ADD_FAILURE() << "packed";
    } catch (const ToolError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "bad object template mainshell/UI/Boot/Box.prefab: " + GetParam().message);
    }
    EXPECT_FALSE(fs::exists(folder / "out"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackBadTemplates,
    ::testing::Values(
        BadTemplate{"DoesNotParse", "{\"name\": ",
                    "$: not JSON: [json.exception.parse_error.101] parse error at line 1, column "
                    "10: syntax error while parsing value - unexpected end of input; expected "
                    "'[', '{', or a literal"},
        BadTemplate{"UnknownType",
                    R"({"name": "Box", "children": [{"name": "a"}, {"name": "b", "components": [
                        {"type": "Image"}]}]})",
                    "$.children[1].components[0].type: unknown component type \"Image\""},
        BadTemplate{"UnknownField",
                    R"({"name": "Box", "components": [{"type": "Transform",
                        "fields": {"position": {"x": 0, "y": 0, "z": 0}}}]})",
                    "$.components[0].fields.position: Transform has no stored field "
                    "\"position\""},
        BadTemplate{"MissingAsset",
                    R"({"name": "Box", "components": [{"type": "PackBadge",
                        "fields": {"sprite": {"asset": "mainshell/UI/Common/None.png"}}}]})",
                    "$.components[0].fields.sprite: no asset \"mainshell/UI/Common/None.png\""},
        BadTemplate{"MissingPath",
                    R"({"name": "Box", "components": [{"type": "PackBadge",
                        "fields": {"sprite": {"ref": "Icon"}}}]})",
                    "$.components[0].fields.sprite.ref: no object \"Icon\" in the template"}));

}  // namespace
