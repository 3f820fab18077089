// A package update installed as one step, against real files in a temporary store: a process
// stopped after any file operation of the install leaves, once the next start has recovered,
// either the old package or the new one, each whole, with its version.
#include "content/store_install.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "content/asset_config_handle.h"
#include "content/verified_index.h"
#include "engine/engine.h"
#include "support/files.h"
#include "support/test_folders.h"
#include "support/test_log.h"

namespace {

namespace fs = std::filesystem;
using kiln::test::ReadFile;
using kiln::test::WriteFile;

// Thrown by the file-operation hook: the process "dies" there.
struct Killed {};

class StoreInstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Engine::Reset();
        AssetConfigHandle::ResetAll();
        kiln::test::TestLog().Clear();
    }
    void TearDown() override {
        StoreInstall::afterFileOperation = nullptr;
        AssetConfigHandle::ResetAll();
    }

    fs::path Store(const std::string& name) const { return folders.Dir() / "store" / name; }

    // Nine files of version 1.0 installed; version 2.0 changes them and adds a tenth.
    void InstallOld() {
        for (int i = 0; i < 9; ++i) {
            WriteFile(Store(Name(i)), "old " + Name(i));
        }
        AssetConfigHandle::SetLocalVersion("slot", "1.0");
    }
    static std::string Name(int i) { return "slot/f" + std::to_string(i); }
    static std::string New(int i) { return "new content of " + Name(i); }

    // Stages the ten new files as the download queue would, then commits; `kill` stops it
    // after that many file operations (0: before the commit starts).
    void Update(int kill) {
        StoreInstall install;
        std::vector<std::string> names;
        for (int i = 0; i < 10; ++i) {
            names.push_back(Name(i));
        }
        install.Hold(names);
        for (int i = 0; i < 10; ++i) {
            const fs::path temp = Store(Name(i) + ".download");
            WriteFile(temp, New(i));
            ASSERT_FALSE(StoreInstall::Place(Name(i), temp.string(), Store(Name(i)).string()));
        }
        if (kill == 0) {
            return;
        }
        int operations = 0;
        StoreInstall::afterFileOperation = [&] {
            if (++operations == kill) {
                throw Killed{};
            }
        };
        try {
            install.Commit("slot", "2.0");
        } catch (const Killed&) {
        }
        StoreInstall::afterFileOperation = nullptr;
        finishedOperations = operations;
    }

    // The next start: everything in memory is gone; reading the installed versions recovers.
    std::string NextStart() {
        AssetConfigHandle::ResetAll();
        const auto record = AssetConfigHandle::GetLocalVersionInfo("slot");
        return record ? record->version : "";
    }

    enum class Package { Old, New, Mixed };
    Package Installed() const {
        bool allOld = true;
        bool allNew = true;
        for (int i = 0; i < 10; ++i) {
            const fs::path file = Store(Name(i));
            const std::string text = fs::exists(file) ? ReadFile(file) : "";
            allOld = allOld && text == (i < 9 ? "old " + Name(i) : "");
            allNew = allNew && text == New(i);
        }
        return allOld ? Package::Old : allNew ? Package::New : Package::Mixed;
    }
    int Leftovers() const {
        int count = 0;
        for (const auto& entry : fs::recursive_directory_iterator(folders.Dir() / "store")) {
            const std::string name = entry.path().filename().string();
            count += name.ends_with(".old") || name.ends_with(".staged") ||
                     name.ends_with(".tmp") || name == "installJournal.json";
        }
        return count;
    }

    kiln::test::TestFolders folders{"content"};
    int finishedOperations = 0;
};

TEST_F(StoreInstallTest, AKillAtAnyMomentLeavesTheOldOrTheNewPackageWhole) {
    // A whole install, to count its file operations.
    InstallOld();
    Update(1000);
    const int operations = finishedOperations;
    ASSERT_GE(operations, 20);
    ASSERT_EQ(Installed(), Package::New);
    EXPECT_EQ(NextStart(), "2.0");
    EXPECT_EQ(Leftovers(), 0);

    std::map<Package, int> outcomes;
    for (int kill = 0; kill < operations; ++kill) {
        for (const bool killRecoveryToo : {false, true}) {
            SCOPED_TRACE("kill after " + std::to_string(kill) + " operations" +
                         (killRecoveryToo ? ", and the recovery after its first" : ""));
            fs::remove_all(folders.Dir() / "store");
            fs::create_directories(folders.Dir() / "store");
            AssetConfigHandle::ResetAll();
            InstallOld();
            Update(kill);
            if (killRecoveryToo) {
                AssetConfigHandle::ResetAll();
                StoreInstall::afterFileOperation = [] { throw Killed{}; };
                try {
                    StoreInstall::Recover();
                } catch (const Killed&) {
                }
                StoreInstall::afterFileOperation = nullptr;
            }
            const std::string version = NextStart();
            const Package package = Installed();
            ++outcomes[package];
            EXPECT_NE(package, Package::Mixed);
            EXPECT_EQ(version, package == Package::New ? "2.0" : "1.0");
            EXPECT_FALSE(fs::exists(Store("installJournal.json")));
            if (kill > 0) {
                EXPECT_EQ(Leftovers(), 0);
            }
        }
    }
    // Killed before the journal: the old package; after it: the new one.
    EXPECT_EQ(outcomes[Package::Old], 2);
    EXPECT_EQ(outcomes[Package::New], 2 * (operations - 1));
}

TEST_F(StoreInstallTest, AnInstallWithAFileGoneIsRolledBack) {
    InstallOld();
    Update(4);  // the journal, then two files moved in (one replaced file kept as ".old")
    fs::remove(Store(Name(5) + ".staged"));
    EXPECT_EQ(NextStart(), "1.0");
    EXPECT_EQ(Installed(), Package::Old);
    EXPECT_TRUE(kiln::test::TestLog().Contains("StoreInstall rolled back the install of slot 2.0"));
}

TEST_F(StoreInstallTest, AnUnreadableJournalIsRemovedAndTheFilesLeftAlone) {
    InstallOld();
    WriteFile(Store("installJournal.json"), "{\"gameName\": ");
    EXPECT_EQ(NextStart(), "1.0");
    EXPECT_EQ(Installed(), Package::Old);
    EXPECT_FALSE(fs::exists(Store("installJournal.json")));
    EXPECT_TRUE(kiln::test::TestLog().Contains("unreadable install journal"));
}

TEST_F(StoreInstallTest, WhileHeldAFileIsItsStagedCopyAndAbandonRemovesIt) {
    InstallOld();
    {
        StoreInstall install;
        install.Hold({Name(0)});
        const fs::path temp = Store(Name(0) + ".download");
        WriteFile(temp, New(0));
        ASSERT_FALSE(StoreInstall::Place(Name(0), temp.string(), Store(Name(0)).string()));
        EXPECT_EQ(StoreInstall::StagedPath(Name(0)), Store(Name(0)).string() + ".staged");
        EXPECT_EQ(ReadFile(Store(Name(0))), "old " + Name(0));
        // A name no install holds goes straight over its target.
        WriteFile(temp, New(1));
        ASSERT_FALSE(StoreInstall::Place(Name(1), temp.string(), Store(Name(1)).string()));
        EXPECT_EQ(ReadFile(Store(Name(1))), New(1));
        install.Abandon();
        EXPECT_FALSE(StoreInstall::StagedPath(Name(0)));
    }
    EXPECT_EQ(ReadFile(Store(Name(0))), "old " + Name(0));
    EXPECT_EQ(Leftovers(), 0);
}

}  // namespace
