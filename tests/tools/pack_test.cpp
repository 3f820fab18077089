// `Pack` on real folders: byte-identical output for the same input, file and version lists that
// match the files and the manifest, the packed version file, and the refusals.
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "content/asset_records.h"
#include "content/util.h"
#include "core/global.h"
#include "engine/asset_package.h"
#include "tools/pack.h"
#include "tools_fixture.h"

namespace {

namespace fs = std::filesystem;
using kiln::tools::Pack;
using kiln::tools::ToolError;
using namespace kiln::tools::test;

// Every regular file under `root` by its relative path, with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files[entry.path().lexically_relative(root).generic_string()] = ReadFile(entry.path());
        }
    }
    return files;
}

const char* GOOD_MANIFEST = R"({"packages": [
  {"gameName": "mainshell", "version": "1.2.0", "isPreload": true},
  {"gameName": "slots_a", "version": "2.0.1.7", "isSplit": true, "depGame": ["mainshell"]}]})";

// A content folder of two packages with nested folders and an empty file.
fs::path MakeContent(const fs::path& folder, const std::string& manifest = GOOD_MANIFEST) {
    const fs::path src = folder / "src";
    WriteFile(src / "packages.json", manifest);
    WriteFile(src / "mainshell" / "b.txt", "bee");
    WriteFile(src / "mainshell" / "a" / "z.lua.txt", "return 1\n");
    WriteFile(src / "mainshell" / "a" / "empty.bin", "");
    WriteFile(src / "slots_a" / "reels.bin", std::string(70000, '\x07'));
    return src;
}

TEST(Pack, TwiceGivesByteIdenticalOutput) {
    const fs::path folder = FreshFolder();
    Pack(ExampleContent(), folder / "one");
    Pack(ExampleContent(), folder / "two");
    const auto one = Snapshot(folder / "one");
    const auto two = Snapshot(folder / "two");
    EXPECT_EQ(one.size(), 8u);  // five package files and the three release files
    EXPECT_EQ(one, two);
}

TEST(Pack, ForceReplacesAnEarlierReleaseWithTheSameBytes) {
    const fs::path folder = FreshFolder();
    const fs::path src = MakeContent(folder);
    Pack(src, folder / "first");
    WriteFile(folder / "again" / "stale.txt", "old");
    EXPECT_THROW(Pack(src, folder / "again"), ToolError);
    Pack(src, folder / "again", true);
    EXPECT_EQ(Snapshot(folder / "first"), Snapshot(folder / "again"));
}

TEST(Pack, FileListHoldsSizeAndMd5OfEveryFile) {
    const fs::path folder = FreshFolder();
    const fs::path src = MakeContent(folder);
    const fs::path out = folder / "out";
    Pack(src, out);

    const auto list =
        RecordJson::FromJson<AssetFileRoot>(ReadFile(out / Global::AssetListFileName));
    ASSERT_EQ(list.assetNodes.size(), 2u);
    EXPECT_EQ(list.assetNodes[0]->gameName, "mainshell");
    EXPECT_EQ(list.assetNodes[1]->gameName, "slots_a");
    std::vector<std::string> names;
    std::set<std::string> listed;
    for (const auto& node : list.assetNodes) {
        for (const auto& file : node->assetFiles) {
            names.push_back(file->fileName);
            listed.insert(file->fileName);
            const fs::path path = out / file->fileName;
            ASSERT_TRUE(fs::is_regular_file(path)) << file->fileName;
            EXPECT_EQ(file->size, static_cast<std::int64_t>(fs::file_size(path)));
            EXPECT_EQ(file->md5, Util::MD5File(path.string()));
            EXPECT_EQ(ReadFile(path), ReadFile(src / file->fileName));
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"mainshell/a/empty.bin", "mainshell/a/z.lua.txt",
                                               "mainshell/b.txt", "slots_a/reels.bin"}));
    // Nothing else is in the release.
    std::set<std::string> present;
    for (const auto& [name, bytes] : Snapshot(out)) {
        present.insert(name);
    }
    listed.insert(
        {Global::AssetVersionFileName, Global::AssetListFileName, Global::VersionConfigName});
    EXPECT_EQ(present, listed);
    EXPECT_EQ(list.assetNodes[0]->assetFiles[0]->md5, "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Pack, VersionListFollowsTheManifest) {
    const fs::path folder = FreshFolder();
    const fs::path out = folder / "out";
    Pack(MakeContent(folder), out);
    const auto versions =
        RecordJson::FromJson<AssetGameVersions>(ReadFile(out / Global::AssetVersionFileName));
    ASSERT_EQ(versions.assetGameVersions.size(), 2u);
    const auto& shell = *versions.assetGameVersions[0];
    EXPECT_EQ(shell.gameName, "mainshell");
    EXPECT_EQ(shell.version, "1.2.0");
    EXPECT_FALSE(shell.isSplit);
    EXPECT_TRUE(shell.isPreload);
    EXPECT_TRUE(shell.depGame.empty());
    const auto& game = *versions.assetGameVersions[1];
    EXPECT_EQ(game.gameName, "slots_a");
    EXPECT_EQ(game.version, "2.0.1.7");
    EXPECT_TRUE(game.isSplit);
    EXPECT_FALSE(game.isPreload);
    EXPECT_EQ(game.depGame, std::vector<std::string>{"mainshell"});
    // The text is the records' own JSON form.
    EXPECT_EQ(ReadFile(out / Global::AssetVersionFileName), RecordJson::ToJson(versions));
}

TEST(Pack, VersionPackageHoldsExactlyTheTwoTexts) {
    const fs::path folder = FreshFolder();
    const fs::path out = folder / "out";
    Pack(MakeContent(folder), out);
    const fs::path packed = out / Global::VersionConfigName;

    int code = 0;
    zip_t* archive = zip_open(packed.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    ASSERT_NE(archive, nullptr);
    ASSERT_EQ(zip_get_num_entries(archive, 0), 2);
    EXPECT_STREQ(zip_get_name(archive, 0, 0), "assetVersion.txt");
    EXPECT_STREQ(zip_get_name(archive, 1, 0), "assetList.txt");
    zip_close(archive);

    // Read as the client reads it: an asset package with two named text entries.
    const auto package = engine::AssetPackage::LoadFromFile(packed.string());
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(package->LoadAsset(Global::AssetVersionFileName),
              ReadFile(out / Global::AssetVersionFileName));
    EXPECT_EQ(package->LoadAsset(Global::AssetListFileName),
              ReadFile(out / Global::AssetListFileName));
}

TEST(Pack, SymbolicLinksInAPackageAreRefused) {
    const fs::path folder = FreshFolder();
    const fs::path src = MakeContent(folder);
    WriteFile(folder / "secret.txt", "outside");
    fs::create_symlink(folder / "secret.txt", src / "mainshell" / "link.txt");
    try {
        Pack(src, folder / "out");
        FAIL() << "packed a link";
    } catch (const ToolError& e) {
        EXPECT_NE(std::string(e.what()).find("link.txt is a symbolic link"), std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(fs::exists(folder / "out"));
}

TEST(Pack, FileNamesThatNeedEscapingInAnAddressAreRefused) {
    for (const std::string name : {"with space.txt", "percent%41.txt", "hash#.txt", "q?.txt"}) {
        const fs::path folder = FreshFolder();
        const fs::path src = MakeContent(folder);
        WriteFile(src / "slots_a" / "sub" / name, "x");
        try {
            Pack(src, folder / "out");
            FAIL() << "packed " << name;
        } catch (const ToolError& e) {
            EXPECT_NE(std::string(e.what()).find("sub/" + name + ": file names may hold only"),
                      std::string::npos)
                << e.what();
        }
    }
}

TEST(Pack, ReleaseInsideTheContentFolderIsRefused) {
    const fs::path folder = FreshFolder();
    const fs::path src = MakeContent(folder);
    EXPECT_THROW(Pack(src, src / "mainshell" / "out"), ToolError);
    EXPECT_THROW(Pack(src, folder), ToolError);
}

struct BadCase {
    const char* name;
    const char* manifest;  // null: no manifest file
    const char* message;   // part of the error text
};

void PrintTo(const BadCase& bad, std::ostream* out) {
    *out << bad.name;
}

class PackBadManifest : public ::testing::TestWithParam<BadCase> {};

TEST_P(PackBadManifest, IsRefusedWithItsCause) {
    const fs::path folder = FreshFolder();
    const fs::path src = MakeContent(folder);
    if (GetParam().manifest) {
        WriteFile(src / "packages.json", GetParam().manifest);
    } else {
        fs::remove(src / "packages.json");
    }
    ExpectPackRefused(src, folder / "out", GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackBadManifest,
    ::testing::Values(
        BadCase{"Missing", nullptr, "packages.json is missing"},
        BadCase{"NotJson", "{\"packages\": [", "not JSON"},
        BadCase{"NotObject", "[]", "not an object"},
        BadCase{"NoPackages", "{}", "\"packages\" is not an array"},
        BadCase{"Empty", "{\"packages\": []}", "no packages are listed"},
        BadCase{"UnknownTop", "{\"packages\": [], \"extra\": 1}", "unknown member \"extra\""},
        BadCase{"UnknownMember",
                R"({"packages": [{"gameName": "mainshell", "version": "1.0", "isSplt": true}]})",
                "unknown member \"isSplt\""},
        BadCase{"NoName", R"({"packages": [{"version": "1.0"}]})", "\"gameName\" is missing"},
        BadCase{"NoVersion", R"({"packages": [{"gameName": "mainshell"}]})",
                "\"version\" is missing"},
        BadCase{"BadVersion", R"({"packages": [{"gameName": "mainshell", "version": "1.x"}]})",
                "version \"1.x\" is not"},
        BadCase{"OneComponent", R"({"packages": [{"gameName": "mainshell", "version": "1"}]})",
                "version \"1\" is not"},
        BadCase{"VersionNumber", R"({"packages": [{"gameName": "mainshell", "version": 1}]})",
                "\"version\" is not a text"},
        BadCase{"SplitText",
                R"({"packages": [{"gameName": "mainshell", "version": "1.0", "isSplit": "no"}]})",
                "\"isSplit\" is not true or false"},
        BadCase{"DepNotArray",
                R"({"packages": [{"gameName": "mainshell", "version": "1.0", "depGame": "x"}]})",
                "\"depGame\" is not an array"},
        BadCase{"ParentName", R"({"packages": [{"gameName": "..", "version": "1.0"}]})",
                "\"..\" is not a package name"},
        BadCase{"PathName", R"({"packages": [{"gameName": "a/b", "version": "1.0"}]})",
                "\"a/b\" is not a package name"},
        BadCase{"Twice",
                R"({"packages": [{"gameName": "mainshell", "version": "1.0"},
                                 {"gameName": "mainshell", "version": "1.1"}]})",
                "\"mainshell\" is listed twice"},
        BadCase{"UnknownDep",
                R"({"packages": [{"gameName": "mainshell", "version": "1.0", "depGame": ["x"]}]})",
                "depends on \"x\", which is not listed"},
        BadCase{"SelfDep",
                R"({"packages": [{"gameName": "mainshell", "version": "1.0",
                                  "depGame": ["mainshell"]}]})",
                "depends on itself"},
        BadCase{"MissingFolder", R"({"packages": [{"gameName": "nogame", "version": "1.0"}]})",
                "the folder"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
