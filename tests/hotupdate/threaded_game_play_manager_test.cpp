// The game-package registry on a real store, with the packaged lists in the content folder and a
// content server on loopback: versions, lazy registration, the need-load test, unloading,
// refused names and running a package.
#include "hotupdate/game_play_manager.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "content/env.h"
#include "engine/errors.h"
#include "hotupdate/asset_update_manager.h"
#include "hotupdate/asset_updater.h"
#include "resources/content_server.h"

namespace {

using namespace kiln::test;

// Checks how package names, installed versions, folders in the store and updaters fit together,
// mainly through the static functions of GamePlayManager. The helpers publish a list and then wait
// until AssetConfigHandle holds it, so a test can query the registry straight afterwards. The
// registry, the current game name, the editor flag and the updaters are shared by the whole
// process, and Reset puts them back both before and after a test. Files and version records live
// in the store on disk, so emptying the registry does not remove them.
class ThreadedGamePlayManagerTest : public DownloadFixture {
protected:
    void SetUp() override {
        DownloadFixture::SetUp();
        Reset();
    }
    void TearDown() override {
        // Reset runs while the base fixture still stands, so the updaters are gone before the
        // store and server are taken down.
        Reset();
        DownloadFixture::TearDown();
    }
    static void Reset() {
        // Some tests set this flag and leave it set, so the reset at teardown is what keeps it
        // from reaching the next test.
        Global::IS_EDITOR = false;
        GamePlayManager::ClearAllGame();
        // RunGame changes the current name, and a later test expects the main game to be current
        // until its download is done.
        GamePlayManager::CurrentGameName(Global::MainGameName);
        AssetUpdateManager::Instance()->Clear();
    }

    // The packaged version list, read as the runtime reads it.
    void Packaged(const std::string& versionsJson) {
        WriteFile(dir / "content" / "assetVersion.txt", versionsJson);
        // The read is started on the main thread and ends some frames later, so the helper waits
        // for the list before it returns.
        ThreadManager::Instance()->MainThread(AssetConfigHandle::ReadAPPVersion(nullptr));
        ASSERT_TRUE(RunUntil([] { return AssetConfigHandle::AppVersion() != nullptr; }));
    }
    // The current version list: "slot" 2.0 depending on "base" 1.0, read through the server.
    void CurrentVersions() {
        server->Put("assetVersion.txt",
                    R"({"assetGameVersions": [{"gameName": "slot", "version": "2.0",)"
                    R"( "depGame": ["base"]}, {"gameName": "base", "version": "1.0"}]})");
        // Reading the list here, and not leaving it to an updater, lets NeedLoadGame answer from
        // it without an update having run.
        ThreadManager::Instance()->MainThread(AssetConfigHandle::ReadRemoteVersion(nullptr));
        ASSERT_TRUE(RunUntil([] { return AssetConfigHandle::RemoteVersion() != nullptr; }));
    }
    // The current file list: the files of "slot" and of "base".
    void CurrentFiles(const std::map<std::string, std::string>& slot,
                      const std::map<std::string, std::string>& base) {
        std::string json = R"({"assetNodes": [)";
        // The MD5 and size come from the same bytes that are served, so a file written to the
        // store with this content counts as valid.
        auto node = [&](const std::string& game, const std::map<std::string, std::string>& files) {
            json += R"({"gameName": ")" + game + R"(", "assetFiles": [)";
            // Empty before the first file and a comma from then on, so an empty package still
            // gives a valid list.
            const char* separator = "";
            for (const auto& [name, content] : files) {
                server->Put(name, content);
                json += separator;
                json += R"({"fileName": ")" + name + R"(", "md5": ")" + Util::MD5String(content) +
                        R"(", "size": )" + std::to_string(content.size()) + "}";
                separator = ",";
            }
            json += "]}";
        };
        node("slot", slot);
        json += ",";
        node("base", base);
        json += "]}";
        server->Put("assetList.txt", json);
        ThreadManager::Instance()->MainThread(AssetConfigHandle::ReadRemoteFileList(nullptr));
        ASSERT_TRUE(RunUntil([] { return AssetConfigHandle::RemoteFileRoot() != nullptr; }));
    }
    static std::map<std::string, std::string> Files(const std::string& game, int count,
                                                    std::size_t size) {
        std::map<std::string, std::string> files;
        for (int i = 0; i < count; ++i) {
            const std::string name = game + "/f" + std::to_string(i);
            files[name] = Content(name, size);
        }
        return files;
    }
    // Keeps the order of GetListGame, so comparisons with this result test the order of
    // registration as well as the names.
    static std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const auto& runner : GamePlayManager::GetListGame()) {
            names.push_back(runner->GameName);
        }
        return names;
    }
};

TEST_F(ThreadedGamePlayManagerTest, TheVersionComesFromTheInstalledThenTheSplitPackagedRecord) {
    Packaged(R"({"assetGameVersions": [{"gameName": "split", "version": "1.2", "isSplit": true},
        {"gameName": "shipped", "version": "1.5", "isSplit": false}]})");
    struct Case {
        const char* name;
        const char* installed;  // null: no installed record
        Version expected;
    };
    const Case cases[] = {
        {"nothing", nullptr, Version(0, 0, 0, 0)}, {"split", nullptr, Version(1, 2)},
        {"shipped", nullptr, Version(0, 0, 0, 0)}, {"split", "3.0.1", Version(3, 0, 1)},
        {"shipped", "1.6", Version(1, 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " installed " + (c.installed ? c.installed : "none"));
        // A null turns into an empty version, which reads as no record. It is set for each row, so
        // a row does not depend on what an earlier one stored.
        AssetConfigHandle::SetLocalVersion(c.name, c.installed ? c.installed : "");
        EXPECT_EQ(GameRunner(c.name).GameVersion, c.expected);
    }
    // A record that is present but malformed is an error, unlike a missing one: "1.x" makes the
    // constructor throw instead of falling back to 0.0.0.0.
    AssetConfigHandle::SetLocalVersion("broken", "1.x");
    EXPECT_THROW(GameRunner("broken"), engine::FormatError);
    EXPECT_THROW(GamePlayManager::AddGameRunner("broken"), engine::FormatError);
    // The failed AddGameRunner must leave no half-made entry behind.
    EXPECT_TRUE(GamePlayManager::GetListGame().empty());
}

TEST_F(ThreadedGamePlayManagerTest, CheckVersionComparesComponentByComponent) {
    AssetConfigHandle::SetLocalVersion("slot", "1.0.9.0");
    GameRunner runner("slot");
    EXPECT_TRUE(runner.CheckVersion("1.0.10"));
    EXPECT_FALSE(runner.CheckVersion("1.0.9"));
    EXPECT_FALSE(runner.CheckVersion("1.0.9.0"));
    EXPECT_THROW(runner.CheckVersion("1.0.9-beta"), engine::FormatError);
    // Only a newer version is recorded.
    runner.UpdateVersion("1.0.8");
    EXPECT_EQ(AssetConfigHandle::GetLocalVersionInfo("slot")->version, "1.0.9.0");
    runner.UpdateVersion("1.1");
    EXPECT_EQ(runner.GameVersion, Version(1, 1));
    // Forgetting the in-memory list forces the next lookup to read the store, which shows that 1.1
    // was written to disk and not just kept in the runner.
    AssetConfigHandle::ResetAll();
    EXPECT_EQ(AssetConfigHandle::GetLocalVersionInfo("slot")->version, "1.1");
    // An empty string is refused as an update, although an empty installed record is read as no
    // version.
    EXPECT_THROW(runner.UpdateVersion(""), engine::FormatError);
}

TEST_F(ThreadedGamePlayManagerTest, TheRegistryFillsLazilyFromTheStore) {
    EXPECT_FALSE(GamePlayManager::ExsitsGame(""));
    EXPECT_FALSE(GamePlayManager::ExsitsGame("slot"));
    EXPECT_TRUE(GamePlayManager::GetListGame().empty());
    // Asking for a runner does not create one for an unknown name; it throws, while ExsitsGame
    // just answers false.
    EXPECT_THROW(GamePlayManager::GetGameRunner("slot"), engine::KeyNotFoundError);
    // A folder left on disk registers its name; a file of that name does not.
    fs::create_directories(StoreFile("slot"));
    WriteFile(StoreFile("notes"), "a file");
    // This query is what registers "slot": it finds the folder and adds the runner that
    // GetGameRunner returns below.
    EXPECT_TRUE(GamePlayManager::ExsitsGame("slot"));
    EXPECT_FALSE(GamePlayManager::ExsitsGame("notes"));
    const auto slot = GamePlayManager::GetGameRunner("slot");
    EXPECT_EQ(slot->GamePath(), Env::StorePath() + "slot");
    // The query registers names whether or not they have a folder.
    EXPECT_FALSE(GamePlayManager::NeedLoadGame("lobby"));
    EXPECT_FALSE(GamePlayManager::IsGameLoading("bonus"));
    // Adding a registered name again returns the same runner, so pointers held elsewhere stay
    // valid and the list gets no duplicate.
    EXPECT_EQ(GamePlayManager::AddGameRunner("slot"), slot);
    // The names stand in the order in which the queries first met them. "notes" is missing because
    // a plain file does not register.
    EXPECT_EQ(Names(), (std::vector<std::string>{"slot", "lobby", "bonus"}));
    GamePlayManager::ClearAllGame();
    EXPECT_TRUE(GamePlayManager::GetListGame().empty());
    // Emptying the registry forgets the runners but leaves the folders, so the same name can be
    // registered from disk again.
    EXPECT_TRUE(fs::is_directory(StoreFile("slot")));
    // Removing a name that is not registered does nothing.
    GamePlayManager::RemoveGame("lobby");
    EXPECT_TRUE(fs::is_directory(StoreFile("slot")));
}

TEST_F(ThreadedGamePlayManagerTest, NeedLoadTestsTheFilesOfThePackageAndItsDependencies) {
    const auto slot = Files("slot", 2, 100);
    const auto base = Files("base", 2, 100);
    CurrentVersions();
    CurrentFiles(slot, base);
    for (const auto& files : {slot, base}) {
        for (const auto& [name, content] : files) {
            WriteFile(StoreFile(name), content);
        }
    }
    EXPECT_FALSE(GamePlayManager::NeedLoadGame("slot"));
    // A single missing file of "base" is enough to make "slot" need loading too, because the
    // version list names "base" as its dependency.
    fs::remove(StoreFile("base/f1"));
    EXPECT_TRUE(GamePlayManager::NeedLoadGame("slot"));
    EXPECT_TRUE(GamePlayManager::NeedLoadGame("base"));
    // A package the version service does not list needs nothing, even with its files missing.
    EXPECT_FALSE(GamePlayManager::NeedLoadGame("other"));
    // base/f1 is still missing here, so the answer changes from true to false through the flag
    // alone.
    Global::IS_EDITOR = true;
    EXPECT_FALSE(GamePlayManager::NeedLoadGame("slot"));
}

TEST_F(ThreadedGamePlayManagerTest, UnLoadRemovesTheFolderAndTheInstalledRecord) {
    Packaged(
        R"({"assetGameVersions": [{"gameName": "split", "version": "1.2", "isSplit": true}]})");
    // One name has a packaged split version and the other has none, so the versions read after the
    // loop differ.
    for (const char* name : {"split", "slot"}) {
        SCOPED_TRACE(name);
        // The file lies two levels down, so the removal has to take a whole tree and not just an
        // empty folder.
        WriteFile(StoreFile(std::string(name) + "/deep/file"), "bytes");
        AssetConfigHandle::SetLocalVersion(name, "4.0");
        // The lookup on the next line needs this call first, because it registers the name from
        // its folder.
        ASSERT_TRUE(GamePlayManager::ExsitsGame(name));
        EXPECT_EQ(GamePlayManager::GetGameRunner(name)->GameVersion, Version(4, 0));
        GamePlayManager::RemoveGame(name);
        EXPECT_FALSE(fs::exists(StoreFile(name)));
        EXPECT_FALSE(AssetConfigHandle::GetLocalVersionInfo(name));
        EXPECT_THROW(GamePlayManager::GetGameRunner(name), engine::KeyNotFoundError);
    }
    // With the installed 4.0 gone, "split" falls back to its packaged 1.2 and "slot", which is not
    // packaged, to 0.0.0.0.
    EXPECT_EQ(GameRunner("split").GameVersion, Version(1, 2));
    EXPECT_EQ(GameRunner("slot").GameVersion, Version(0, 0, 0, 0));
    // With no installed list at all, unloading leaves a record with an empty version, which
    // reads as none.
    fs::remove(StoreFile("assetVersion.txt"));
    // The list is gone from disk, and this drops the copy in memory too; otherwise UnLoad would
    // still find the old records.
    AssetConfigHandle::ResetAll();
    GameRunner fresh("fresh");
    fresh.UnLoad();
    fresh.GetVersion();
    EXPECT_EQ(fresh.GameVersion, Version(0, 0, 0, 0));
    // An empty name gives the store folder itself, which must survive the unloading of a package
    // that has no folder.
    EXPECT_TRUE(fs::is_directory(StoreFile("")));
}

// Names that are no folder of the store: no query registers them, RemoveGame and UnLoad refuse
// them, and nothing outside the store (nor the store itself) is deleted.
TEST_F(ThreadedGamePlayManagerTest, NamesThatAreNoFolderOfTheStoreAreRefused) {
    const fs::path sibling = dir / "sibling";
    WriteFile(sibling / "keep.txt", "outside the store");
    // The nested folder really exists, so "a/b" is refused for its form and not because nothing is
    // found there.
    WriteFile(StoreFile("a/b/keep.txt"), "a nested folder");
    WriteFile(StoreFile("kept.txt"), "a file of the store");
    // A record for "a" shows whether a name such as "a/" is wrongly taken for "a" and unloaded.
    AssetConfigHandle::SetLocalVersion("a", "1.0");
    // Both kinds of slash are refused on every platform, and so is "a..b", although its dots are
    // no path step. The absolute path matters because joining one to a folder with fs::path drops
    // the folder. The lengths given to the last two strings keep their null characters; without
    // them "a\0b" would shrink to the valid name "a".
    const std::string refused[] = {
        "",
        ".",
        "..",
        "../sibling",
        "..\\sibling",
        "a/b",
        "a/",
        "/",
        sibling.string(),
        "a\\b",
        "\\",
        "a..b",
        std::string("a\0b", 3),
        std::string("\0", 1),
    };
    for (const std::string& name : refused) {
        SCOPED_TRACE("name \"" + name + "\"");
        // Queries answer false or null for a bad name, so callers can ask freely. The calls that
        // would delete throw ArgumentError instead, so the refusal cannot go unnoticed.
        EXPECT_FALSE(GamePlayManager::ExsitsGame(name));
        EXPECT_FALSE(GamePlayManager::NeedLoadGame(name));
        EXPECT_FALSE(GamePlayManager::IsGameLoading(name));
        EXPECT_FALSE(GamePlayManager::GetGameLoadProgress(name));
        EXPECT_FALSE(GamePlayManager::AddGameRunner(name));
        EXPECT_THROW(GamePlayManager::GetGameRunner(name), engine::KeyNotFoundError);
        EXPECT_THROW(GamePlayManager::RemoveGame(name), engine::ArgumentError);
        EXPECT_THROW(GameRunner(name).UnLoad(), engine::ArgumentError);
        // Checked after each name, since the load queries register an ordinary name even when it
        // has no folder.
        EXPECT_TRUE(GamePlayManager::GetListGame().empty());
    }
    EXPECT_EQ(ReadFile(sibling / "keep.txt"), "outside the store");
    EXPECT_EQ(ReadFile(StoreFile("a/b/keep.txt")), "a nested folder");
    EXPECT_EQ(ReadFile(StoreFile("kept.txt")), "a file of the store");
    EXPECT_EQ(AssetConfigHandle::GetLocalVersionInfo("a")->version, "1.0");
    try {
        // Five characters: x, a null, a slash and two dots. The message must show the null as
        // \x00, because what() returns a C string that a raw null would cut short after the x.
        GamePlayManager::RemoveGame(std::string("x\0/..", 5));
        FAIL() << "refused";
    } catch (const engine::ArgumentError& e) {
        EXPECT_NE(std::string(e.what()).find("\"x\\x00/..\""), std::string::npos) << e.what();
    }
}

// A package folder that is a link leading out of the store: the link goes, never its target.
TEST_F(ThreadedGamePlayManagerTest, UnLoadOfALinkRemovesOnlyTheLink) {
    const fs::path sibling = dir / "sibling";
    WriteFile(sibling / "keep.txt", "outside the store");
    fs::create_directory_symlink(sibling, StoreFile("linked"));
    // A link that leads to a folder counts as a package folder, so RemoveGame gets as far as
    // deleting it.
    ASSERT_TRUE(GamePlayManager::ExsitsGame("linked"));
    GamePlayManager::RemoveGame("linked");
    // symlink_status looks at the link itself. A plain exists would follow it and could not tell a
    // removed link from one whose target is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(StoreFile("linked"))));
    EXPECT_EQ(ReadFile(sibling / "keep.txt"), "outside the store");
}

TEST_F(ThreadedGamePlayManagerTest, RunGameOfAFinishedUpdaterCompletesOnTheNextFrame) {
    Global::IS_EDITOR = true;  // updaters finish when they are made
    int first = 0;
    GamePlayManager::RunGame("slot", [&] { ++first; });
    // No frame has run yet: the updater finished while it was being made, so the callback was
    // called before RunGame returned.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(GamePlayManager::CurrentGameName(), "slot");
    ASSERT_TRUE(AssetUpdateManager::Instance()->GetUpdater("slot")->IsFinish());
    EXPECT_EQ(Names(), std::vector<std::string>{"slot"});
    // Again, after the registry was emptied and another game became current.
    GamePlayManager::ClearAllGame();
    GamePlayManager::CurrentGameName("lobby");
    int second = 0;
    GamePlayManager::RunGame("slot", [&] { ++second; });
    // A second request for the same package, without a callback, must neither replace the waiting
    // one nor make it run twice.
    GamePlayManager::LoadGame("slot", nullptr);
    // With an updater that had already finished, nothing happens inside the call: the callback and
    // the change of the current game both wait for the next frame.
    EXPECT_EQ(second, 0);
    EXPECT_EQ(GamePlayManager::CurrentGameName(), "lobby");
    engine::Engine::Frame();
    EXPECT_EQ(second, 1);
    EXPECT_EQ(GamePlayManager::CurrentGameName(), "slot");
    // Both requests completed, yet the package is registered once.
    EXPECT_EQ(Names(), std::vector<std::string>{"slot"});
    for (int i = 0; i < 5; ++i) {
        engine::Engine::Frame();
    }
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

// A package downloaded from the content server: loading while its files come in, then
// registered at its new version, current, and removable.
TEST_F(ThreadedGamePlayManagerTest, RunGameDownloadsRegistersAndRunsThePackage) {
    const auto slot = Files("slot", 6, 128 * 1024);
    const auto base = Files("base", 2, 1000);
    CurrentVersions();
    CurrentFiles(slot, base);
    // The delay stretches the download, so the loading state can be seen before the package is
    // done.
    server->SetSliceDelay(2ms);
    bool ran = false;
    std::string versionWhenRun;
    GamePlayManager::RunGame("slot", [&] {
        ran = true;
        // Read inside the callback, this shows that the runner is registered and already has
        // version 2.0 when the game is run.
        versionWhenRun = GamePlayManager::GetGameRunner("slot")->GameVersion.ToString();
    });
    ASSERT_TRUE(RunUntil([] { return GamePlayManager::IsGameLoading("slot"); }));
    const auto progress = GamePlayManager::GetGameLoadProgress("slot");
    ASSERT_TRUE(progress);
    // The progress is the queue's own object, not a copy, so its counts move on while the caller
    // holds it.
    EXPECT_EQ(progress,
              AssetUpdateManager::Instance()->GetUpdater("slot")->loaderQueue->LoadInfo());
    // Until the download is done the package still needs loading, its callback has not run and the
    // main game stays current.
    EXPECT_TRUE(GamePlayManager::NeedLoadGame("slot"));
    EXPECT_FALSE(ran);
    EXPECT_EQ(GamePlayManager::CurrentGameName(), Global::MainGameName);
    ASSERT_TRUE(RunUntil([&] { return ran; }));
    EXPECT_EQ(versionWhenRun, "2.0");
    EXPECT_EQ(GamePlayManager::CurrentGameName(), "slot");
    EXPECT_FALSE(GamePlayManager::IsGameLoading("slot"));
    // Once loading is over there is no progress object to return, so a caller has to test the
    // result before using it.
    EXPECT_FALSE(GamePlayManager::GetGameLoadProgress("slot"));
    EXPECT_FALSE(GamePlayManager::NeedLoadGame("slot"));
    for (const auto& [name, content] : slot) {
        EXPECT_TRUE(ReadFile(StoreFile(name)) == content) << name;
    }
    GamePlayManager::RemoveGame("slot");
    EXPECT_FALSE(fs::exists(StoreFile("slot")));
    // Removing a package leaves its dependency in place, since another package may use it.
    EXPECT_TRUE(fs::exists(StoreFile("base/f0")));
    EXPECT_FALSE(AssetConfigHandle::GetLocalVersionInfo("slot"));
    // The current list still names "slot" and its files are gone, so it can be loaded again.
    EXPECT_TRUE(GamePlayManager::NeedLoadGame("slot"));
}

}  // namespace
