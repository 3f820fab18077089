// `Pack` with asset packages: bundles written as zips of their assets, the asset manifest, the
// file list naming every package file, byte-identical output, and the refused declarations.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "content/asset_records.h"
#include "content/util.h"
#include "core/global.h"
#include "engine/asset_manifest.h"
#include "engine/asset_package.h"
#include "support/asset_content.h"
#include "tools/bundles.h"
#include "tools/pack.h"
#include "tools_fixture.h"

namespace {

namespace fs = std::filesystem;
using kiln::tools::Pack;
using namespace kiln::tools::test;

std::set<std::string> FilesUnder(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files.insert(entry.path().lexically_relative(root).generic_string());
        }
    }
    return files;
}

TEST(PackBundles, WritesEachBundleItsManifestAndListsThem) {
    const fs::path folder = FreshFolder();
    kiln::test::WriteSampleContent(folder / "src");
    Pack(folder / "src", folder / "out");
    EXPECT_EQ(FilesUnder(folder / "out" / "mainshell"),
              (std::set<std::string>{"Main.lua", "assetManifest.json", "common.kiln3d",
                                     "ui_boot.kiln3d"}));

    const auto manifest = engine::AssetManifest::Parse(
        ReadFile(folder / "out/mainshell/assetManifest.json"), "manifest");
    EXPECT_EQ(manifest.DependenciesOf("mainshell/ui_boot.kiln3d"),
              (std::vector<std::string>{"mainshell/common.kiln3d"}));
    EXPECT_TRUE(manifest.DependenciesOf("mainshell/common.kiln3d").empty());
    for (const auto& [path, bytes] : kiln::test::SampleAssets()) {
        const std::string* package = manifest.PackageOf(path);
        ASSERT_NE(package, nullptr) << path;
        EXPECT_EQ(*package, path.find("/Boot/") != std::string::npos ? "mainshell/ui_boot.kiln3d"
                                                                     : "mainshell/common.kiln3d");
        auto archive = engine::AssetPackage::LoadFromFile((folder / "out" / *package).string());
        EXPECT_EQ(archive->LoadAsset(path), bytes) << path;
    }
    EXPECT_EQ(manifest.Assets().size(), kiln::test::SampleAssets().size());

    const auto list =
        RecordJson::FromJson<AssetFileRoot>(ReadFile(folder / "out" / Global::AssetListFileName));
    ASSERT_EQ(list.assetNodes.size(), 1u);
    std::vector<std::string> names;
    for (const auto& info : list.assetNodes[0]->assetFiles) {
        names.push_back(info->fileName);
        const fs::path file = folder / "out" / info->fileName;
        EXPECT_EQ(info->size, static_cast<std::int64_t>(fs::file_size(file))) << info->fileName;
        EXPECT_EQ(info->md5, Util::MD5File(file.string())) << info->fileName;
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"mainshell/Main.lua", "mainshell/assetManifest.json",
                                        "mainshell/common.kiln3d", "mainshell/ui_boot.kiln3d"}));

    Pack(folder / "src", folder / "again");
    for (const auto& name : FilesUnder(folder / "out")) {
        EXPECT_TRUE(ReadFile(folder / "out" / name) == ReadFile(folder / "again" / name)) << name;
    }
}

TEST(PackBundles, PatternsMatchSegmentsFoldersAndDepths) {
    const struct {
        const char* pattern;
        const char* path;
        bool matches;
    } cases[] = {
        {"UI/Boot/**", "UI/Boot/a.png", true},
        {"UI/Boot/**", "UI/Boot/x/y/a.png", true},
        {"UI/Boot/**", "UI/Booty/a.png", false},
        {"UI/Boot", "UI/Boot/x/a.png", true},  // a folder takes everything below it
        {"UI/*.png", "UI/a.png", true},
        {"UI/*.png", "UI/x/a.png", false},
        {"UI/**/*.png", "UI/a.png", true},
        {"UI/**/*.png", "UI/x/y/a.png", true},
        {"UI/**/*.png", "UI/x/a.txt", false},
        {"UI/?.txt", "UI/a.txt", true},
        {"UI/?.txt", "UI/ab.txt", false},
        {"**", "a/b/c", true},
        {"a.txt", "a.txt", true},
        {"a.txt", "b/a.txt", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kiln::tools::MatchesPattern(c.pattern, c.path), c.matches)
            << c.pattern << " " << c.path;
    }
}

struct BadBundle {
    const char* name;
    const char* manifest;  // packages.json
    const char* message;   // part of the error text
};

void PrintTo(const BadBundle& bad, std::ostream* out) {
    *out << bad.name;
}

class PackBadBundles : public ::testing::TestWithParam<BadBundle> {};

TEST_P(PackBadBundles, AreRefusedWithTheirCause) {
    const fs::path folder = FreshFolder();
    const fs::path src = folder / "src";
    kiln::test::WriteSampleContent(src);
    WriteFile(src / "slots_a" / "Reels.txt", "reels");
    WriteFile(src / "slots_a" / "common.kiln3d", "a file with a bundle's name");
    WriteFile(src / "packages.json", GetParam().manifest);
    ExpectPackRefused(src, folder / "out", GetParam().message);
}

#define GAMES(MAIN, SLOTS)                                                          \
    R"({"packages": [{"gameName": "mainshell", "version": "1.0", "bundles": )" MAIN \
    R"(}, {"gameName": "slots_a", "version": "1.0", "bundles": )" SLOTS R"(}]})"

INSTANTIATE_TEST_SUITE_P(
    Cases, PackBadBundles,
    ::testing::Values(
        BadBundle{"NotArray", GAMES("{}", "[]"), "\"bundles\" is not an array"},
        BadBundle{"UnknownMember", GAMES(R"([{"name": "a", "paths": ["UI"], "pack": 1}])", "[]"),
                  "unknown member \"pack\""},
        BadBundle{"NoName", GAMES(R"([{"paths": ["UI"]}])", "[]"), "\"name\" is missing"},
        BadBundle{"BadName", GAMES(R"([{"name": "a/b", "paths": ["UI"]}])", "[]"),
                  "not a bundle name"},
        BadBundle{"NoPaths", GAMES(R"([{"name": "a"}])", "[]"), "\"paths\" is missing or empty"},
        BadBundle{"Outside", GAMES(R"([{"name": "a", "paths": ["../slots_a/**"]}])", "[]"),
                  "is not a path pattern inside the package folder"},
        BadBundle{"Twice",
                  GAMES(R"([{"name": "a", "paths": ["UI"]}, {"name": "a", "paths": ["x"]}])", "[]"),
                  "the bundle \"a\" is declared twice"},
        BadBundle{
            "Overlap",
            GAMES(R"([{"name": "a", "paths": ["UI"]}, {"name": "b", "paths": ["UI/Boot"]}])", "[]"),
            "UI/Boot/BootLoading.prefab is in the bundles \"a\" and \"b\""},
        BadBundle{"MatchesNothing", GAMES(R"([{"name": "a", "paths": ["Nothing/**"]}])", "[]"),
                  "the bundle \"a\" matches no file"},
        BadBundle{"UnknownDependency",
                  GAMES(R"([{"name": "a", "paths": ["UI"], "dependencies": ["b"]}])", "[]"),
                  "depends on mainshell/b.kiln3d, which is not a bundle"},
        BadBundle{"Cycle",
                  GAMES(R"([{"name": "a", "paths": ["UI/Boot"], "dependencies": ["b"]},
                            {"name": "b", "paths": ["UI/Common"], "dependencies": ["a"]}])",
                        "[]"),
                  "depends on itself"},
        BadBundle{"OtherGameWithoutDepGame",
                  GAMES(R"([{"name": "a", "paths": ["UI"], "dependencies": ["slots_a/r"]}])",
                        R"([{"name": "r", "paths": ["Reels.txt"]}])"),
                  "depends on slots_a/r.kiln3d, which is not a bundle of the package or of its"},
        BadBundle{"NameOfAFile", GAMES("[]", R"([{"name": "common", "paths": ["Reels.txt"]}])"),
                  "the file common.kiln3d has the name of a file pack writes there"}));

#undef GAMES

}  // namespace
