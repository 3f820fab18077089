// The asset loader on packages made by kiln pack, installed in a real store, and on the same
// content as loose files.
#include "engine/asset_loader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/errors.h"
#include "support/asset_content.h"
#include "support/test_folders.h"
#include "support/test_log.h"
#include "tools/pack.h"

namespace {

namespace fs = std::filesystem;
using namespace kiln::test;
using engine::AssetKind;

// Each test works on a small release of its own: sample content is written, packed, and its
// mainshell folder copied to the store. The content folder stays in place for loose-file mode, and
// the release folder for tests that need further copies of a package.
class AssetLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The engine's state is global, so it is reset before and after each test.
        engine::Engine::Reset();
        WriteSampleContent(dir / "content");
        kiln::tools::Pack(dir / "content", dir / "release");
        fs::copy(dir / "release" / "mainshell", dir / "store" / "mainshell",
                 fs::copy_options::recursive);
        // Cleared last, so that lines logged while packing do not appear among those a test
        // examines.
        TestLog().Clear();
    }
    void TearDown() override { engine::Engine::Reset(); }

    // A loader in the given mode, initialised.
    std::unique_ptr<engine::AssetLoader> MakeLoader(bool packageMode = true) {
        auto loader = std::make_unique<engine::AssetLoader>();
        loader->SetPackageMode(packageMode);
        // Starts as a non-empty text so that three outcomes can be told apart: success empties it,
        // failure replaces it, and a loader that calls neither callback leaves it as it is. It is
        // read right after Initialize() returns, so the callbacks have to run inside that call.
        std::string error = "not called";
        loader->Initialize([&] { error.clear(); }, [&](const std::string& e) { error = e; });
        EXPECT_EQ(error, "");
        return loader;
    }

    // The loader's package log lines ("open asset package ...", "close asset package ...").
    static std::vector<std::string> PackageLog() {
        // Keeps the lines in the order they were logged, which lets tests compare the order in
        // which packages open and close.
        std::vector<std::string> lines;
        for (const auto& entry : TestLog().Entries()) {
            if (entry.text.find(" asset package ") != std::string::npos) {
                lines.push_back(entry.text);
            }
        }
        return lines;
    }

    // Must stay above dir, which is initialised from it: members are initialised in the order of
    // their declaration.
    TestFolders folders{"assets"};
    fs::path dir = folders.Dir();
};

TEST_F(AssetLoaderTest, SynchronousLoadsMakeEachKindByExtension) {
    auto loader = MakeLoader();
    const struct {
        const char* path;
        AssetKind kind;
    } cases[] = {
        {"mainshell/UI/Boot/BootLoading.prefab", AssetKind::Template},
        {"mainshell/UI/Boot/Hello.txt", AssetKind::Text},
        {"mainshell/UI/Boot/Config.json", AssetKind::Text},
        {"mainshell/UI/Common/Atlas.png", AssetKind::Sprite},
        {"mainshell/UI/Common/Clip.mat", AssetKind::Material},
        {"mainshell/UI/Common/Clip.shader", AssetKind::Shader},
        {"mainshell/UI/Boot/Click.wav", AssetKind::AudioClip},
        {"mainshell/UI/Boot/Data.bin", AssetKind::Object},
    };
    for (const auto& c : cases) {
        auto handle = loader->Load(c.path);
        ASSERT_TRUE(handle->IsDone()) << c.path;
        // The handle that Load() returns is often a temporary in these tests, and the pointer is
        // used after it has gone. The loader keeps the asset alive until it is unloaded, not the
        // handle.
        engine::Asset* asset = handle->GetAsset();
        ASSERT_NE(asset, nullptr) << c.path;
        EXPECT_EQ(asset->Kind(), c.kind) << c.path;
        EXPECT_EQ(asset->Bytes(), SampleAssets().at(c.path)) << c.path;
        // The same object for a load of its own kind; none for another kind.
        EXPECT_EQ(loader->Load(c.path, c.kind)->GetAsset(), asset) << c.path;
        // Picks a kind that is sure to differ: Sprite for the text assets and Text for the rest.
        // Asking for the wrong kind gives null even though the asset is loaded.
        const AssetKind other = c.kind == AssetKind::Text ? AssetKind::Sprite : AssetKind::Text;
        EXPECT_EQ(loader->Load(c.path, other)->GetAsset(), nullptr) << c.path;
    }
    auto* text =
        dynamic_cast<engine::TextAsset*>(loader->Load("mainshell/UI/Boot/Hello.txt")->GetAsset());
    EXPECT_EQ(text->Text(), "hello boot");
    // The name is the file name without folder and extension.
    EXPECT_EQ(text->GetName(), "Hello");

    auto* sprite =
        dynamic_cast<engine::Sprite*>(loader->Load("mainshell/UI/Common/Atlas.png")->GetAsset());
    EXPECT_EQ(sprite->Width(), 4);
    EXPECT_EQ(sprite->Height(), 3);
    // Width 4 by height 3 at four bytes a pixel makes 48 bytes.
    ASSERT_EQ(sprite->Pixels().size(), 4u * 3u * 4u);
    // Rows are stored one after another: pixel 2 * 4 + 3 = 11 starts at byte 44, so this reads the
    // last four bytes of the image.
    const std::size_t at = (2 * 4 + 3) * 4;  // x 3, y 2
    EXPECT_EQ(std::vector<int>(sprite->Pixels().begin() + at, sprite->Pixels().begin() + at + 4),
              (std::vector<int>{180, 200, 200, 255}));
    EXPECT_EQ(sprite->Pivot(), engine::Vector2(0, 1));
    EXPECT_EQ(sprite->Border(), engine::Vector4(1, 1, 1, 0));

    auto* material =
        dynamic_cast<engine::Material*>(loader->Load("mainshell/UI/Common/Clip.mat")->GetAsset());
    // The material refers to its shader by the name declared inside the shader, not by an asset
    // path. The shader checked below carries the same name. Its texture, in contrast, is given as
    // an asset path.
    EXPECT_EQ(material->ShaderName(), "UI/Clip");
    EXPECT_EQ(material->GetFloat("_ClipWeight"), 0.5f);
    EXPECT_EQ(material->GetVector("_Color"), engine::Vector4(1, 0, 0, 1));
    EXPECT_EQ(material->GetTexture("_MainTex"), "mainshell/UI/Common/Atlas.png");
    EXPECT_FALSE(material->HasProperty("_Missing"));
    auto* shader =
        dynamic_cast<engine::Shader*>(loader->Load("mainshell/UI/Common/Clip.shader")->GetAsset());
    EXPECT_EQ(shader->ShaderName(), "UI/Clip");
    EXPECT_EQ(shader->Properties().at("_MainTex"), "Texture");
}

TEST_F(AssetLoaderTest, FailedLoadsGiveNullAndSayWhy) {
    auto loader = MakeLoader();
    const struct {
        const char* path;
        const char* why;
    } cases[] = {
        {"mainshell/UI/Boot/Missing.txt", "no asset package holds it"},
        {"mainshell/Main.lua", "no asset package holds it"},  // a loose file of the release
        {"../mainshell/UI/Boot/Hello.txt", "not an asset path"},
        {"mainshell//UI/Boot/Hello.txt", "not an asset path"},
        {"", "not an asset path"},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so that the count below shows that one failed load logs exactly
        // one line.
        TestLog().Clear();
        // The table holds two sorts of failure: well-formed paths that no package lists, and
        // malformed ones with a parent step, an empty segment or nothing at all, which are turned
        // down as paths.
        EXPECT_EQ(loader->Load(c.path)->GetAsset(), nullptr) << c.path;
        ASSERT_EQ(TestLog().Entries().size(), 1u) << c.path;
        EXPECT_NE(TestLog().Entries()[0].text.find(c.why), std::string::npos)
            << TestLog().Entries()[0].text;
        // A failed load leaves no entry behind, so the path does not count as loaded.
        EXPECT_FALSE(loader->IsLoaded(c.path));
    }
}

TEST_F(AssetLoaderTest, DependencyPackageOpensFirstAndClosesLast) {
    auto loader = MakeLoader();
    auto boot = loader->Load("mainshell/UI/Boot/Hello.txt");
    ASSERT_NE(boot->GetAsset(), nullptr);
    // Hello.txt lies in ui_boot, which depends on common. The dependency has to be open first,
    // although the test has asked for none of its assets yet.
    EXPECT_EQ(PackageLog(),
              (std::vector<std::string>{"open asset package mainshell/common.kiln3d",
                                        "open asset package mainshell/ui_boot.kiln3d"}));
    // An asset of the dependency itself keeps it open after the dependant closes.
    ASSERT_NE(loader->Load("mainshell/UI/Common/Clip.mat")->GetAsset(), nullptr);
    // Gives ui_boot a second loaded asset, so that unloading Hello.txt alone must not close the
    // package.
    loader->Load("mainshell/UI/Boot/Data.bin");
    TestLog().Clear();
    loader->Unload("mainshell/UI/Boot/Hello.txt");
    EXPECT_TRUE(loader->IsPackageOpen("mainshell/ui_boot.kiln3d"));  // Data.bin holds it
    loader->Unload("mainshell/UI/Boot/Data.bin");
    // Of the two unloads just the second closes something: ui_boot loses its last asset, while
    // Clip.mat still holds common.
    EXPECT_EQ(PackageLog(),
              (std::vector<std::string>{"close asset package mainshell/ui_boot.kiln3d"}));
    EXPECT_TRUE(loader->IsPackageOpen("mainshell/common.kiln3d"));
    EXPECT_EQ(boot->GetAsset(), nullptr);  // unloaded: the handle reads null
    // With ui_boot closed, Clip.mat was the last thing that needed common, so the dependency
    // closes here.
    loader->Unload("mainshell/UI/Common/Clip.mat");
    EXPECT_FALSE(loader->IsPackageOpen("mainshell/common.kiln3d"));

    // Without the dependant's assets, loading only the dependency opens only it.
    TestLog().Clear();
    // Dependencies work in one direction: common does not need ui_boot, so loading from it opens
    // one package.
    loader->Load("mainshell/UI/Common/Clip.shader");
    EXPECT_EQ(PackageLog(),
              (std::vector<std::string>{"open asset package mainshell/common.kiln3d"}));
}

TEST_F(AssetLoaderTest, ReferencesKeepAnAssetUntilTheLastIsReleased) {
    auto loader = MakeLoader();
    const std::string path = "mainshell/UI/Boot/BootLoading.prefab";
    // References can be taken on loaded assets alone. Asking for one earlier throws and does not
    // load the asset.
    EXPECT_THROW(loader->AddReference(path), engine::InvalidOperationError);  // not loaded
    auto handle = loader->Load(path);
    loader->AddReference(path);
    loader->AddReference(path);
    // Load() itself adds no reference, so the count is 2 after the two calls above and not 3.
    EXPECT_EQ(loader->ReferenceCount(path), 2);
    // Unload() on a referenced asset has no visible effect: it neither throws nor clears the
    // handle.
    loader->Unload(path);  // held: stays
    EXPECT_NE(handle->GetAsset(), nullptr);
    loader->ReleaseReference(path);
    EXPECT_NE(handle->GetAsset(), nullptr);
    // The count goes from 1 to 0 and the asset is dropped within this call, together with its
    // package and the dependency, with no further Unload().
    loader->ReleaseReference(path);
    EXPECT_EQ(handle->GetAsset(), nullptr);
    EXPECT_FALSE(loader->IsLoaded(path));
    EXPECT_FALSE(loader->IsPackageOpen("mainshell/ui_boot.kiln3d"));
    EXPECT_FALSE(loader->IsPackageOpen("mainshell/common.kiln3d"));
    // Releasing a path that is no longer loaded throws, so a count cannot go below zero.
    EXPECT_THROW(loader->ReleaseReference(path), engine::InvalidOperationError);

    // UnloadAll drops held assets too and closes every package.
    auto text = loader->Load("mainshell/UI/Boot/Hello.txt");
    loader->AddReference("mainshell/UI/Boot/Hello.txt");
    auto sprite = loader->Load("mainshell/UI/Common/Atlas.png");
    loader->UnloadAll();
    EXPECT_EQ(text->GetAsset(), nullptr);
    EXPECT_EQ(sprite->GetAsset(), nullptr);
    // Asking for the count of an unloaded path gives 0, unlike adding or releasing a reference,
    // which throws.
    EXPECT_EQ(loader->ReferenceCount("mainshell/UI/Boot/Hello.txt"), 0);
    EXPECT_FALSE(loader->IsPackageOpen("mainshell/common.kiln3d"));
    // And loads again afterwards.
    EXPECT_NE(loader->Load("mainshell/UI/Boot/Hello.txt")->GetAsset(), nullptr);
}

TEST_F(AssetLoaderTest, AsynchronousLoadsCompleteInTheFrameOrAtOnceWhenLoaded) {
    auto loader = MakeLoader();
    std::vector<std::string> completed;
    auto first = loader->LoadAsync("mainshell/UI/Boot/Hello.txt", AssetKind::Text);
    auto second = loader->LoadAsync("mainshell/UI/Boot/Hello.txt");  // joins the first
    auto missing = loader->LoadAsync("mainshell/UI/Nothing.txt");
    for (const auto& handle : {first, second, missing}) {
        // The callback gets the handle as its argument, so one lambda serves all three loads and
        // can tell them apart by path.
        handle->OnCompleted([&](engine::AssetHandle& h) { completed.push_back(h.Path()); });
    }
    // Nothing completes inside LoadAsync() for an asset that is not loaded yet, not even the load
    // that is going to fail.
    EXPECT_FALSE(first->IsDone());
    EXPECT_EQ(first->Path(), "mainshell/UI/Boot/Hello.txt");
    EXPECT_TRUE(completed.empty());
    engine::Engine::Frame();
    // One frame completes all three. Just the number is checked, so the test does not fix an order
    // between the loads.
    EXPECT_EQ(completed.size(), 3u);
    ASSERT_TRUE(first->IsDone());
    EXPECT_NE(first->GetAsset(), nullptr);
    EXPECT_EQ(second->GetAsset(), first->GetAsset());
    // Done does not mean loaded: a missing asset completes too, with its callback called and a
    // null asset, so callers have to test the pointer.
    EXPECT_TRUE(missing->IsDone());
    EXPECT_EQ(missing->GetAsset(), nullptr);

    // Loaded already: done before LoadAsync returns, and a completion added later runs at once.
    auto again = loader->LoadAsync("mainshell/UI/Boot/Hello.txt");
    EXPECT_TRUE(again->IsDone());
    EXPECT_EQ(again->GetAsset(), first->GetAsset());
    bool called = false;
    again->OnCompleted([&](engine::AssetHandle&) { called = true; });
    // The callback has run by the time OnCompleted() returns, with no frame in between.
    EXPECT_TRUE(called);

    // UnloadAll completes a pending load with null.
    auto pending = loader->LoadAsync("mainshell/UI/Common/Clip.mat");
    // The load was started but no frame has run, so it is still open here. It is completed at once
    // with null, which keeps whoever waits on the handle from waiting for good.
    loader->UnloadAll();
    EXPECT_TRUE(pending->IsDone());
    EXPECT_EQ(pending->GetAsset(), nullptr);
    // The cancelled load must not come back: a frame that still carried it out would leave the
    // asset loaded after UnloadAll().
    engine::Engine::Frame();
    EXPECT_FALSE(loader->IsLoaded("mainshell/UI/Common/Clip.mat"));
}

TEST_F(AssetLoaderTest, LooseFilesGiveTheSameObjects) {
    // Two loaders live side by side, one for each mode, and each makes its own objects, so the
    // loop compares contents and not pointers.
    auto packaged = MakeLoader(true);
    auto loose = MakeLoader(false);
    for (const auto& [path, bytes] : SampleAssets()) {
        engine::Asset* fromPackage = packaged->Load(path)->GetAsset();
        engine::Asset* fromFile = loose->Load(path)->GetAsset();
        ASSERT_NE(fromPackage, nullptr) << path;
        ASSERT_NE(fromFile, nullptr) << path;
        EXPECT_EQ(fromFile->Kind(), fromPackage->Kind()) << path;
        EXPECT_EQ(fromFile->GetName(), fromPackage->GetName()) << path;
        // Compares with the sample bytes as they were written. Together with the same check on
        // packaged assets in the first test, this shows that packing changes no bytes.
        EXPECT_EQ(fromFile->Bytes(), bytes) << path;
    }
    auto* sprite =
        dynamic_cast<engine::Sprite*>(loose->Load("mainshell/UI/Common/Atlas.png")->GetAsset());
    EXPECT_EQ(sprite->Border(), engine::Vector4(1, 1, 1, 0));  // the sidecar beside the image
    // Loose files need no manifest: the script beside the packed assets loads too.
    EXPECT_NE(loose->Load("mainshell/Main.lua", AssetKind::Text)->GetAsset(), nullptr);
    // The same path was loaded above, but loose mode reads it straight from the content folder and
    // opens no package.
    EXPECT_FALSE(loose->IsPackageOpen("mainshell/common.kiln3d"));
}

TEST_F(AssetLoaderTest, InitializeReportsBadManifestsAndMissingContent) {
    // The manifest assigns an asset to broken/none.kiln3d while its package list is empty. The
    // good mainshell manifest lies in the same store, so one bad manifest is enough to fail the
    // whole initialisation.
    WriteFile(dir / "store" / "broken" / engine::AssetManifest::FILE_NAME,
              R"({"packages": {}, "assets": {"broken/a.txt": "broken/none.kiln3d"}})");
    // No mode is set before the first Initialize(), and the error comes from a manifest, so
    // package mode is the default.
    engine::AssetLoader loader;
    std::string error;
    loader.Initialize([] { FAIL() << "succeeded"; }, [&](const std::string& e) { error = e; });
    EXPECT_NE(error.find("asset \"broken/a.txt\" does not name a package"), std::string::npos)
        << error;

    fs::remove_all(dir / "content");
    // The same loader is initialised again after its failure. In loose mode the broken manifest in
    // the store no longer matters, and the missing content folder is what gets reported.
    loader.SetPackageMode(false);
    error.clear();
    loader.Initialize([] { FAIL() << "succeeded"; }, [&](const std::string& e) { error = e; });
    EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
}

TEST_F(AssetLoaderTest, SynchronousLoadOfAPackageMissingFromTheStoreGivesNull) {
    // Removed before the loader is made, and MakeLoader() still expects success: initialisation
    // does not look for the package files, so the gap shows up at the first load that needs one.
    fs::remove(dir / "store" / "mainshell" / "common.kiln3d");
    auto loader = MakeLoader();
    // Hello.txt is in ui_boot, which is present. The load fails because the package it depends on
    // is gone.
    EXPECT_EQ(loader->Load("mainshell/UI/Boot/Hello.txt")->GetAsset(), nullptr);
    EXPECT_NE(TestLog().Entries().back().text.find("mainshell/common.kiln3d is not in the store"),
              std::string::npos);
    // The failed load must not leave the dependant open without its dependency.
    EXPECT_FALSE(loader->IsPackageOpen("mainshell/ui_boot.kiln3d"));
}

TEST_F(AssetLoaderTest, PackageFilesOpenFromTheStoreElseTheContentAndOnlyInsideThem) {
    const fs::path release = dir / "release" / "mainshell";
    fs::create_directories(dir / "content" / "mainshell");
    // Copied under a name that the store does not have, so opening it has to fall back to the
    // content folder.
    fs::copy_file(release / "ui_boot.kiln3d", dir / "content" / "mainshell" / "packaged.kiln3d");
    // Now both folders hold a ui_boot.kiln3d, and the source path reported below tells which of
    // them was opened.
    fs::copy_file(release / "common.kiln3d", dir / "content" / "mainshell" / "ui_boot.kiln3d");
    // Not initialised: OpenPackageFile() finds files by path and needs no manifest to have been
    // read.
    engine::AssetLoader loader;
    const auto fromStore = loader.OpenPackageFile("mainshell/ui_boot.kiln3d");
    ASSERT_NE(fromStore, nullptr);
    EXPECT_EQ(fromStore->Source(), (dir / "store" / "mainshell" / "ui_boot.kiln3d").string())
        << "the store's copy comes first";
    const auto fromContent = loader.OpenPackageFile("mainshell/packaged.kiln3d");
    ASSERT_NE(fromContent, nullptr);
    EXPECT_EQ(fromContent->Source(), (dir / "content" / "mainshell" / "packaged.kiln3d").string());
    // A well-formed path that exists in neither folder gives null, an ordinary result that callers
    // have to expect.
    EXPECT_EQ(loader.OpenPackageFile("mainshell/none.kiln3d"), nullptr);
    // Paths that could lead out of the two folders throw instead of giving null: a parent step, an
    // absolute path and a backslash. The empty path is treated the same way. The first of them
    // names a package that does exist, so it is turned down for its form and not for being
    // missing.
    for (const char* outside : {"../store/mainshell/common.kiln3d", "/etc/passwd", "a\\b", ""}) {
        EXPECT_THROW(loader.OpenPackageFile(outside), engine::ArgumentError) << outside;
    }
}

}  // namespace
