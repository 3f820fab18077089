// Package files missing from the store are fetched through the download queue from a content
// server on loopback and verified before the loader opens them.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "engine/asset_loader.h"
#include "resources/content_server.h"
#include "resources/package_fetch.h"
#include "support/asset_content.h"
#include "tools/pack.h"

namespace {

using namespace kiln::test;

// Each test starts from a store that has the manifest but none of the packages, so a load can
// succeed only by going through the content server. SetUp packs sample content, keeps the bytes of
// the packed files in `release` and hooks the download queue into the loader. A test then
// publishes `release`, or an altered copy of it, starts a load and runs frames until the handle is
// done.
class ThreadedAssetFetchTest : public DownloadFixture {
protected:
    void SetUp() override {
        DownloadFixture::SetUp();
        WriteSampleContent(dir / "content");
        kiln::tools::Pack(dir / "content", dir / "release");
        for (const auto& entry : fs::recursive_directory_iterator(dir / "release" / "mainshell")) {
            if (entry.is_regular_file()) {
                // Keys are relative to the release folder and use forward slashes, as in
                // "mainshell/common.kiln3d", so one string serves as listed name, server path and
                // store path.
                const auto name = entry.path().lexically_relative(dir / "release").generic_string();
                release[name] = ReadFile(entry.path());
            }
        }
        // Only the manifest is installed; the packages are on the server.
        WriteFile(StoreFile("mainshell/assetManifest.json"),
                  release.at("mainshell/assetManifest.json"));
        loader.SetFetchHook(DownloadQueueFetch());
        loader.Initialize(nullptr, [](const std::string& e) { FAIL() << e; });
    }
    void TearDown() override {
        // The retry limit is static, so the 0 set by the wrong-MD5 test would otherwise carry over
        // into whichever test runs next.
        Loader::MaxRetryTimes = 3;
        DownloadFixture::TearDown();
    }

    std::map<std::string, std::string> release;
    engine::AssetLoader loader;
};

TEST_F(ThreadedAssetFetchTest, MissingPackageAndItsDependencyAreFetchedAndVerified) {
    Publish("mainshell", release);
    auto handle = loader.LoadAsync("mainshell/UI/Boot/Hello.txt", engine::AssetKind::Text);
    EXPECT_FALSE(handle->IsDone());
    ASSERT_TRUE(RunUntil([&] { return handle->IsDone(); }));
    ASSERT_NE(handle->GetAsset(), nullptr);
    EXPECT_EQ(handle->GetAsset()->Bytes(), "hello boot");
    for (const char* package : {"mainshell/ui_boot.kiln3d", "mainshell/common.kiln3d"}) {
        // The test loads an asset of ui_boot only. The single request for common shows that the
        // dependency was fetched as well, and just once.
        EXPECT_EQ(server->Requests(package), 1) << package;
        EXPECT_TRUE(ReadFile(StoreFile(package)) == release.at(package)) << package;
        EXPECT_TRUE(loader.IsPackageOpen(package)) << package;
    }
    // In the store now: the next asset of the package loads without a request.
    auto next = loader.LoadAsync("mainshell/UI/Boot/Data.bin");
    ASSERT_TRUE(RunUntil([&] { return next->IsDone(); }));
    EXPECT_NE(next->GetAsset(), nullptr);
    EXPECT_EQ(server->Requests("mainshell/ui_boot.kiln3d"), 1);
}

TEST_F(ThreadedAssetFetchTest, PackageWithTheWrongMd5IsRefused) {
    // Without retries the first bad body ends the fetch, so the handle finishes without waiting
    // through any back-off.
    Loader::MaxRetryTimes = 0;
    Publish("mainshell", release);
    server->AddFault("mainshell/common.kiln3d", Fault::Corrupt, 100);
    auto handle = loader.LoadAsync("mainshell/UI/Common/Clip.mat");
    ASSERT_TRUE(RunUntil([&] { return handle->IsDone(); }));
    EXPECT_EQ(handle->GetAsset(), nullptr);
    EXPECT_FALSE(fs::exists(StoreFile("mainshell/common.kiln3d")));
    EXPECT_FALSE(loader.IsPackageOpen("mainshell/common.kiln3d"));
    EXPECT_EQ(LogCount("the asset package mainshell/common.kiln3d could not be fetched"), 1);
}

TEST_F(ThreadedAssetFetchTest, PackageTheFileListDoesNotHoldIsNotRequested) {
    std::map<std::string, std::string> listed = release;
    // The requested asset is in ui_boot, which stays listed. Only its dependency is dropped, so
    // the load has to fail through the dependency.
    listed.erase("mainshell/common.kiln3d");
    Publish("mainshell", listed);
    auto handle = loader.LoadAsync("mainshell/UI/Boot/Hello.txt");
    ASSERT_TRUE(RunUntil([&] { return handle->IsDone(); }));
    EXPECT_EQ(handle->GetAsset(), nullptr);
    EXPECT_EQ(server->Requests("mainshell/common.kiln3d"), 0);
    EXPECT_EQ(LogCount("mainshell/common.kiln3d is not in the file list"), 1);
}

}  // namespace
