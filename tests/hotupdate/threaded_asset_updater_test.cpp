// The per-game updater against a real content server on loopback: selection of the files to
// download, completion order, the installed version and faults during an update.
#include "hotupdate/asset_updater.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/messenger.h"
#include "hotupdate/asset_update_manager.h"
#include "resources/content_server.h"

namespace {

using namespace kiln::test;

// Publishes a small package on a loopback content server, drives the updater by running frames,
// and then compares the store, the request counts and the reported events. PublishSlot must come
// before the updater is added, because it supplies both lists and the files that the updater
// reads. AssetUpdateManager and Messenger are reached through process-wide access, so the fixture
// clears the manager around each test and collects the completion events in its own list. Most
// waits go through RunUntil, whose predicate in several tests also checks a condition that has to
// hold at every poll, not just at the end.
class ThreadedAssetUpdaterTest : public DownloadFixture {
protected:
    void SetUp() override {
        DownloadFixture::SetUp();
        // The manager is one instance for the process, so updaters left from an earlier test would
        // otherwise still be there under the same name "slot".
        AssetUpdateManager::Instance()->Clear();
        Messenger::AddListener<std::string>(
            "UPDATE_COMPLETE", [this](std::string name) { completed.push_back(name); });
    }
    void TearDown() override {
        // The updaters are dropped before the base fixture is torn down, so they do not outlive
        // the server and store they work with.
        AssetUpdateManager::Instance()->Clear();
        DownloadFixture::TearDown();
    }

    // The current version list (one package "slot", with a dependency "base") and its files.
    void PublishSlot(const std::map<std::string, std::string>& slotFiles,
                     const std::map<std::string, std::string>& baseFiles, bool isSplit = false) {
        // Only "slot" carries the isSplit flag and the dependency. A test that passes no base
        // files still has "base" as a listed package, just with an empty file list.
        server->Put(
            "assetVersion.txt",
            std::string(R"({"assetGameVersions": [{"gameName": "slot", "version": "2.0",)") +
                R"( "isSplit": )" + (isSplit ? "true" : "false") +
                R"(, "depGame": ["base"]}, {"gameName": "base", "version": "1.0"}]})");
        std::string json = R"({"assetNodes": [)";
        // Serves the files and lists them in one pass, so the MD5 and size in the list match the
        // served bytes. With no files the node becomes {"gameName": "base", "assetFiles": []},
        // which is still valid JSON.
        auto node = [&](const std::string& game, const std::map<std::string, std::string>& files) {
            json += R"({"gameName": ")" + game + R"(", "assetFiles": [)";
            bool first = true;
            for (const auto& [name, content] : files) {
                server->Put(name, content);
                // The comma goes before an entry, not after it, so neither a list of one file nor
                // an empty one ends in a stray comma.
                json += std::string(first ? "" : ",") + R"({"fileName": ")" + name +
                        R"(", "md5": ")" + Util::MD5String(content) + R"(", "size": )" +
                        std::to_string(content.size()) + R"(, "pgkName": ")" + game + "\"}";
                first = false;
            }
            json += "]}";
        };
        node("slot", slotFiles);
        json += ",";
        node("base", baseFiles);
        json += "]}";
        server->Put("assetList.txt", json);
    }
    // Builds names and contents without serving them: Files("slot", 2, 1000) gives slot/f0 and
    // slot/f1. The content is made from the name, so a file stored under the wrong name can be
    // told apart.
    std::map<std::string, std::string> Files(const std::string& prefix, int count,
                                             std::size_t size) {
        std::map<std::string, std::string> files;
        for (int i = 0; i < count; ++i) {
            const std::string name = prefix + "/f" + std::to_string(i);
            files[name] = Content(name, size);
        }
        return files;
    }
    // Reads the list from disk, not from AssetConfigHandle's memory. An empty result stands for a
    // file that was not written, which several tests rely on.
    std::string InstalledVersions() const {
        return fs::exists(StoreFile("assetVersion.txt")) ? ReadFile(StoreFile("assetVersion.txt"))
                                                         : std::string();
    }

    std::vector<std::string> completed;
};

TEST_F(ThreadedAssetUpdaterTest, DownloadsTheMissingFilesThenRecordsTheVersion) {
    const auto slot = Files("slot", 6, 64 * 1024);
    const auto base = Files("base", 4, 32 * 1024);
    PublishSlot(slot, base);
    // One base file is installed and valid already; one slot file is stale.
    WriteFile(StoreFile("base/f0"), base.at("base/f0"));
    // The stale file exists but has the wrong content, so presence alone must not count as
    // installed.
    WriteFile(StoreFile("slot/f1"), "stale");
    bool finished = false;
    bool versionBeforeFinish = true;
    auto updater = AssetUpdateManager::Instance()->AddUpdater("slot", [&] {
        finished = true;
        // The store is read inside the callback, so the flag keeps what was on disk at the moment
        // of completion. Reading it after the wait would not show the order.
        versionBeforeFinish = InstalledVersions().find("2.0") != std::string::npos;
        for (const auto& files : {slot, base}) {
            for (const auto& [name, content] : files) {
                EXPECT_TRUE(ReadFile(StoreFile(name)) == content) << name;
            }
        }
    });
    ASSERT_TRUE(updater);
    // The predicate is also a check: as soon as the installed list names "slot", the slot files
    // must already have their new content, whichever poll sees it first.
    ASSERT_TRUE(RunUntil([&] {
        // The version is written only after every file is in.
        if (InstalledVersions().find("\"slot\"") != std::string::npos) {
            for (const auto& [name, content] : slot) {
                EXPECT_TRUE(ReadFile(StoreFile(name)) == content) << name;
            }
        }
        return finished && !InstalledVersions().empty();
    }));
    // Completion is reported once the version is recorded.
    EXPECT_TRUE(versionBeforeFinish);
    EXPECT_TRUE(updater->IsFinish());
    // The files of "base" are fetched as part of updating "slot", yet a single event is sent, for
    // the package that was asked for.
    EXPECT_EQ(completed, std::vector<std::string>{"slot"});
    EXPECT_EQ(server->Requests("base/f0"), 0);
    // Six slot files and four base files make ten; base/f0 is already valid, which leaves nine.
    // The stale slot/f1 is among the nine.
    EXPECT_EQ(LogCount("needdownload file:"), 9);
    ASSERT_TRUE(updater->loaderQueue);
    // This compares pointers: the updater hands out the queue's own progress object, so a caller
    // that keeps it sees the later counts.
    EXPECT_EQ(updater->GetAssetUpdaterDownloadInfo(), updater->loaderQueue->LoadInfo());
    EXPECT_EQ(updater->GetAssetUpdaterDownloadInfo()->downloaded,
              updater->GetAssetUpdaterDownloadInfo()->total);
    ASSERT_TRUE(AssetConfigHandle::GetLocalVersionInfo("slot"));
    EXPECT_EQ(AssetConfigHandle::GetLocalVersionInfo("slot")->version, "2.0");
}

TEST_F(ThreadedAssetUpdaterTest, NothingToDownloadFinishesWithoutRewritingTheVersion) {
    const auto slot = Files("slot", 2, 1000);
    PublishSlot(slot, {});
    for (const auto& [name, content] : slot) {
        WriteFile(StoreFile(name), content);
    }
    bool finished = false;
    auto updater = AssetUpdateManager::Instance()->AddUpdater("slot", [&] { finished = true; });
    ASSERT_TRUE(RunUntil([&] { return finished && !completed.empty(); }));
    // Extra frames after completion give a late step the chance to create a queue or write the
    // version, which the checks below would then catch.
    for (int i = 0; i < 10; ++i) {
        engine::Engine::Frame();
    }
    EXPECT_FALSE(updater->loaderQueue);
    // Without a queue the updater falls back to the shared default. Its total is 1, so a ratio
    // taken from it is 0 / 1 = 0 and not a division by zero.
    EXPECT_EQ(updater->GetAssetUpdaterDownloadInfo(), AssetUpdater::defaultInfo);
    EXPECT_EQ(AssetUpdater::defaultInfo->total, 1);
    EXPECT_EQ(AssetUpdater::defaultInfo->downloaded, 0);
    EXPECT_EQ(InstalledVersions(), "");
}

// A split package is checked before its file list is read: valid files skip it, and a file of
// the listed size but other bytes (a changed release or a corrupted copy) is downloaded.
TEST_F(ThreadedAssetUpdaterTest, ASplitPackageSkipsTheFileListOnlyWhenItsFilesAreValid) {
    const auto slot = Files("slot", 2, 1000);
    PublishSlot(slot, {}, true);
    // The query loaded the lists before.
    ThreadManager::Instance()->MainThread(AssetConfigHandle::ReadRemoteFileList(nullptr));
    // The file list has to be in memory before the first round, or the request counts compared
    // below could include this first read.
    ASSERT_TRUE(RunUntil([] { return AssetConfigHandle::RemoteFileRoot() != nullptr; }));
    for (const bool valid : {true, false}) {
        SCOPED_TRACE(valid ? "valid" : "same size, other bytes");
        for (const auto& [name, content] : slot) {
            // The bad copy has exactly the listed size, 1000 bytes of 'x' for 1000 bytes of
            // content, so a check by size alone would accept it.
            WriteFile(StoreFile(name), valid ? content : std::string(content.size(), 'x'));
        }
        // The server's counters run on through both rounds, so the expectations are relative to
        // the values taken here.
        const int listReads = server->Requests("assetList.txt");
        const int fileReads = server->Requests("slot/f0");
        bool finished = false;
        // The updater of the first round has finished under the same name; clearing it makes the
        // second round start with a new one.
        AssetUpdateManager::Instance()->Clear();
        AssetUpdateManager::Instance()->AddUpdater("slot", [&] { finished = true; });
        ASSERT_TRUE(RunUntil([&] { return finished; }));
        EXPECT_EQ(server->Requests("assetList.txt"), listReads);
        // With valid files the count stays as it was; with the altered ones slot/f0 is fetched
        // exactly once more.
        EXPECT_EQ(server->Requests("slot/f0"), fileReads + (valid ? 0 : 1));
        for (const auto& [name, content] : slot) {
            EXPECT_TRUE(ReadFile(StoreFile(name)) == content) << name;
        }
    }
}

// The version cannot be recorded (a folder stands where its temporary file goes): the updater
// reports "UPDATE_FAIL", not completion; the next start records it once it can.
TEST_F(ThreadedAssetUpdaterTest, AFailedVersionRecordIsAFailure) {
    const auto slot = Files("slot", 3, 1000);
    PublishSlot(slot, {});
    // While a folder has this name, no file can be opened for writing there, so the failure comes
    // after the downloads, at the recording step.
    fs::create_directories(StoreFile("assetVersion.txt.tmp"));
    std::vector<std::string> failed;
    Messenger::AddListener<std::string>("UPDATE_FAIL",
                                        [&](std::string name) { failed.push_back(name); });
    bool finished = false;
    auto updater = AssetUpdateManager::Instance()->AddUpdater("slot", [&] { finished = true; });
    ASSERT_TRUE(RunUntil([&] { return !failed.empty(); }));
    EXPECT_EQ(failed, std::vector<std::string>{"slot"});
    EXPECT_FALSE(finished);
    EXPECT_FALSE(updater->IsFinish());
    EXPECT_TRUE(completed.empty());
    EXPECT_TRUE(TestLog().Contains("AssetUpdater cannot install slot"));
    // fs::remove deletes a folder only if it is empty, so this would throw if something had been
    // put inside it.
    fs::remove(StoreFile("assetVersion.txt.tmp"));
    // Dropping the in-memory state stands in for a restart: the lookup that follows has to find
    // version 2.0 from what is left in the store.
    AssetConfigHandle::ResetAll();
    ASSERT_TRUE(AssetConfigHandle::GetLocalVersionInfo("slot"));
    EXPECT_EQ(AssetConfigHandle::GetLocalVersionInfo("slot")->version, "2.0");
    for (const auto& [name, content] : slot) {
        EXPECT_TRUE(ReadFile(StoreFile(name)) == content) << name;
    }
}

TEST_F(ThreadedAssetUpdaterTest, AnUnknownPackageNeverFinishes) {
    // The lists are published even though they are empty of files, so the updater learns that the
    // name is absent instead of waiting for a list.
    PublishSlot({}, {});
    bool finished = false;
    auto updater = AssetUpdateManager::Instance()->AddUpdater("nosuch", [&] { finished = true; });
    // The log text is matched as it stands, with its two spaces, so a change to the message must
    // be made here too.
    ASSERT_TRUE(RunUntil([] { return TestLog().Contains("AssetUpdater  cant find game nosuch"); }));
    for (int i = 0; i < 10; ++i) {
        engine::Engine::Frame();
    }
    EXPECT_FALSE(finished);
    // The updater goes back to FREE, not to a finished state, so its callback is not run.
    EXPECT_EQ(updater->state, AssetUpdater::WorkState::FREE);
}

TEST_F(ThreadedAssetUpdaterTest, AStepOutlivesTheLastOwnerOfItsUpdater) {
    PublishSlot({}, {});
    // OnUpdate waits for the current version list; nobody else holds the updater meanwhile.
    std::weak_ptr<AssetUpdater> watch;
    {
        // The updater is made directly and not through the manager, which would hold a reference
        // of its own and hide what is tested here.
        auto updater = std::make_shared<AssetUpdater>("slot", nullptr);
        watch = updater;
        updater->OnUpdate();
    }
    // The only shared_ptr in the test is gone by now, so the pending step itself must be holding
    // the updater. The last wait shows that this reference is given up once the work is over, so
    // no cycle keeps the object alive.
    EXPECT_FALSE(watch.expired());
    ASSERT_TRUE(RunUntil([] { return AssetConfigHandle::GetLocalVersionInfo("slot") != nullptr; }));
    EXPECT_EQ(AssetConfigHandle::GetLocalVersionInfo("slot")->version, "2.0");
    ASSERT_TRUE(RunUntil([&] { return watch.expired(); }));
}

TEST_F(ThreadedAssetUpdaterTest, RunTestModeFinishesAtOnce) {
    Global::IS_EDITOR = true;
    bool finished = false;
    // With IS_EDITOR set, the callback runs inside Create, before it returns; no frame is run in
    // this test. The flag is global, so it is put back straight after.
    auto updater = AssetUpdater::Create("slot", [&] { finished = true; });
    Global::IS_EDITOR = false;
    EXPECT_TRUE(finished);
    EXPECT_TRUE(updater->IsFinish());
    EXPECT_EQ(server->Requests("assetVersion.txt"), 0);
    EXPECT_THROW(AssetUpdater("", nullptr), engine::ArgumentError);
}

TEST_F(ThreadedAssetUpdaterTest, PauseContinueAndOptionalUpdate) {
    // Eight files are more than the five that are later expected in the working list, and together
    // with the slice delay they keep the update running long enough to be paused.
    const auto slot = Files("slot", 8, 256 * 1024);
    PublishSlot(slot, {});
    server->SetSliceDelay(4ms);
    int finishes = 0;
    auto updater = AssetUpdateManager::Instance()->AddUpdater("slot", [&] { ++finishes; });
    // Pause and Continue outside their states do nothing.
    updater->Continue();
    EXPECT_EQ(updater->state, AssetUpdater::WorkState::FREE);
    updater->Pause();
    EXPECT_EQ(updater->state, AssetUpdater::WorkState::FREE);
    ASSERT_TRUE(RunUntil([&] { return updater->IsWoring(); }));
    // Waiting for the first bytes makes sure that Pause interrupts running downloads, not a queue
    // that has yet to receive anything.
    ASSERT_TRUE(RunUntil([&] { return updater->GetAssetUpdaterDownloadInfo()->downloaded > 0; }));
    updater->Pause();
    EXPECT_EQ(updater->state, AssetUpdater::WorkState::PAUSE);
    EXPECT_TRUE(LoaderQueue::workingList.empty());
    updater->Continue();
    EXPECT_TRUE(updater->IsWoring());
    // Continue fills the working list before it returns; no frame runs in between. Five of the
    // eight files are loading at once.
    EXPECT_EQ(LoaderQueue::workingList.size(), 5u);
    // Skipping the update finishes at once; the downloads go on without reaching the updater.
    AssetUpdateManager::Instance()->OptionalUpdate("slot");
    EXPECT_EQ(finishes, 1);
    EXPECT_TRUE(updater->IsFinish());
    ASSERT_TRUE(
        RunUntil([&] { return updater->loaderQueue->State() == LoaderQueue::WorkState::Success; }));
    for (int i = 0; i < 10; ++i) {
        engine::Engine::Frame();
    }
    // The queue reached Success after the update was skipped, but that must neither run the
    // callback a second time nor record version 2.0.
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(InstalledVersions(), "");
    updater->Pause();
    EXPECT_TRUE(updater->IsFinish());
}

// The server goes away in the middle of an update and comes back: the update completes, and at
// every frame each installed file is its old valid copy or the new verified one.
TEST_F(ThreadedAssetUpdaterTest, AServerStoppedDuringAnUpdateIsWaitedFor) {
    auto slot = Files("slot", 8, 256 * 1024);
    PublishSlot(slot, {});
    // Installed copies of an older release: valid then, replaced now.
    std::map<std::string, std::string> old;
    for (const auto& [name, content] : slot) {
        // The old text differs for each file and from the new content, so the check can tell an
        // old copy, a new copy and a damaged one apart.
        old[name] = "old " + name;
        WriteFile(StoreFile(name), old[name]);
    }
    server->SetSliceDelay(3ms);
    bool finished = false;
    auto updater = AssetUpdateManager::Instance()->AddUpdater("slot", [&] { finished = true; });
    // Run at every poll of the waits below, so a store that is mixed for even one frame is caught.
    // If three of the eight files were new, both allOld and allNew would be false. The version
    // list must be absent exactly as long as the files are old.
    auto check = [&] {
        for (const auto& [name, content] : slot) {
            const std::string text = ReadFile(StoreFile(name));
            EXPECT_TRUE(text == content || text == old[name]) << name;
        }
        // The package is installed as one step: all old files, or all new ones and the version.
        const bool allNew = std::all_of(slot.begin(), slot.end(), [&](const auto& file) {
            return ReadFile(StoreFile(file.first)) == file.second;
        });
        const bool allOld = std::all_of(slot.begin(), slot.end(), [&](const auto& file) {
            return ReadFile(StoreFile(file.first)) == old[file.first];
        });
        EXPECT_TRUE(allOld || allNew);
        EXPECT_EQ(InstalledVersions().empty(), allOld);
    };
    ASSERT_TRUE(RunUntil([&] {
        check();
        // One file has 256 KiB and the whole package 2048 KiB, so passing 300 KiB means that more
        // than one file's worth has arrived while most of the package is still to come.
        return updater->GetAssetUpdaterDownloadInfo()->downloaded > 300 * 1024;
    }));
    // The port is read before the stop, because the server has to come back at the same address
    // for the waiting loaders to reach it.
    const int port = server->Port();
    server->Stop();
    // The result is not asserted: after ten seconds the test goes on with however many retries
    // there were. The store is checked during the outage as well.
    RunUntil(
        [&] {
            check();
            return std::all_of(LoaderQueue::CacheList.begin(), LoaderQueue::CacheList.end(),
                               [](const auto& e) { return e.second->retryTimes > 3; });
        },
        10s);
    EXPECT_FALSE(finished);
    server->Listen(port);
    // A loader that failed often waits out its back-off first: at most MAX_RETRY_DELAY.
    const auto backOff = std::chrono::seconds(static_cast<int>(Loader::MAX_RETRY_DELAY));
    ASSERT_TRUE(RunUntil(
        [&] {
            check();
            return finished && !InstalledVersions().empty();
        },
        backOff + 30s));
    for (const auto& [name, content] : slot) {
        EXPECT_TRUE(ReadFile(StoreFile(name)) == content) << name;
    }
    EXPECT_EQ(AssetConfigHandle::GetLocalVersionInfo("slot")->version, "2.0");
}

}  // namespace
