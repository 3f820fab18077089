// Env: the rotation over the built-in address lists (from the development build settings), the
// version-service host and port with and without a run-mode configuration, server versions,
// the content address and the paths of the three storage places.
#include "content/env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "content/asset_config_handle.h"
#include "core/global.h"
#include "core/thread_manager.h"
#include "engine/application.h"
#include "engine/build_settings.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/preferences.h"
#include "support/test_folders.h"
#include "support/test_log.h"

namespace {

namespace fs = std::filesystem;
using Lists = std::vector<std::vector<std::string>>;

// Checks how Env picks a version-service address, parses server versions and builds paths, using
// state that outlives a single test: the address lists, the counter hotDomainIndex, the
// preferences and the loaded configuration. The fixture clears or restores these on both sides of
// a test. Tests steer Env by writing that state directly, for instance through the reference that
// defaultHotDomains() returns, or by loading a configuration file from the temporary store. Unless
// a host is configured, HotHost() moves the counter on by two, so the values expected later in a
// test depend on the calls made before.
class EnvTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Preferences::Unload();
        engine::Engine::Reset();
        AssetConfigHandle::ResetAll();
        // A copy, not a reference: tests assign new lists through the same function, and TearDown
        // needs the original ones to put back.
        savedLists = Env::defaultHotDomains();
        Env::hotDomainIndex = 0;
    }
    void TearDown() override {
        Env::defaultHotDomains() = savedLists;
        Env::hotDomainIndex = 0;
        AssetConfigHandle::ResetAll();
        engine::Engine::Reset();
        engine::Preferences::Unload();
    }

    // Loads a run-mode configuration from the persistent store (read at once, no request).
    void LoadRunModeConfig(const std::string& json) {
        // The unnamed stream is closed at the end of this statement, so the text is on disk before
        // the read below starts.
        std::ofstream(dir / "store" / "runmodeconfig.txt") << json;
        ThreadManager::Instance()->MainThread(AssetConfigHandle::ReadRunModeConfig(nullptr));
        // A failed ASSERT here leaves only this helper; the calling test goes on and fails at its
        // own expectations.
        ASSERT_TRUE(AssetConfigHandle::RunModeConfig());
    }

    // Must stay above dir, whose initializer calls folders.Dir(): members are initialized in the
    // order of their declaration.
    kiln::test::TestFolders folders{"env"};
    fs::path dir = folders.Dir();
    Lists savedLists;
};

TEST_F(EnvTest, ListsComeFromTheBuildSettingsInTheirOrderAndSizes) {
    const Lists& lists = Env::defaultHotDomains();
    EXPECT_EQ(lists, engine::BuildSettings::GetStringLists("versionService.defaultHotDomains"));
    ASSERT_EQ(lists.size(), 4u);
    const std::vector<std::size_t> sizes = {7, 6, 7, 6};
    const std::vector<std::string> ports = {":80", ":80", ":20001", ":20001"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(lists[i].size(), sizes[i]) << i;
        for (const std::string& entry : lists[i]) {
            EXPECT_TRUE(entry.ends_with(ports[i])) << entry;
        }
    }
    // Names before addresses, with the same hosts on both ports.
    for (std::size_t i = 0; i < 7; ++i) {
        // Cuts the port text off before comparing: ":80" has 3 characters and ":20001" has 6, so
        // "h:80" and "h:20001" both leave "h".
        EXPECT_EQ(lists[0][i].substr(0, lists[0][i].size() - 3),
                  lists[2][i].substr(0, lists[2][i].size() - 6));
    }
}

TEST_F(EnvTest, EachReadOfDefaultHotDomainMovesTheRotationOneListOn) {
    const Lists lists = Env::defaultHotDomains();
    for (std::size_t expected : {0u, 1u, 2u, 3u, 0u}) {
        EXPECT_EQ(Env::defaultHotDomain(), lists[expected]);
    }
    // The fifth read wrapped to list 0, yet the counter stands at 5: the remainder is taken for
    // the lookup and the counter itself keeps counting.
    EXPECT_EQ(Env::hotDomainIndex, 5);
}

// With four lists, max - 1 is 2 modulo 4, so the reads give lists 2 and 3, then 0 and 1, and the
// counter ends at 2, as if it had restarted from 0 after max. Negative values need a remainder
// that is not negative: -1 must select list 3, where the plain % operator gives -1. From there the
// counter steps to 0, reads list 0 and ends at 1.
TEST_F(EnvTest, TheRotationGoesOnInOrderFromEveryCounterValue) {
    const Lists lists = Env::defaultHotDomains();
    constexpr int max = std::numeric_limits<int>::max();
    constexpr int min = std::numeric_limits<int>::min();
    struct Case {
        int start;
        std::vector<std::size_t> lists;  // the lists read, in order
        int after;                       // the counter after them
    };
    // max is 3 modulo 4; past it the counter goes on from the residue instead of overflowing.
    for (const Case& c :
         {Case{max - 1, {2, 3, 0, 1}, 2}, Case{min, {0, 1, 2}, min + 3}, Case{-1, {3, 0}, 1}}) {
        Env::hotDomainIndex = c.start;
        for (std::size_t expected : c.lists) {
            EXPECT_EQ(Env::defaultHotDomain(), lists[expected]) << "from " << c.start;
        }
        EXPECT_EQ(Env::hotDomainIndex, c.after) << "from " << c.start;
    }
    Env::defaultHotDomains() = {{}, {"x:2", "y:3", "z:4"}};
    Env::hotDomainIndex = max - 1;  // 0 modulo 2: the empty list
    // Caught by hand rather than with EXPECT_THROW because the text matters too: it names the
    // list's position, 0, and not the huge counter value.
    try {
        Env::HotHost();
        ADD_FAILURE() << "an empty list gives no host";
    } catch (const engine::InvalidOperationError& e) {
        EXPECT_STREQ(e.what(), "Env.HotHost: address list 0 is empty");
    }
}

// HotHost() takes one list to draw from and the next one for the upper bound, which is why a call
// costs two counter steps. From index 0 the bound is 6 - 1 = 5, so the last two of the seven names
// never appear; from index 1 it is 7 - 1 = 6, which covers all six addresses.
TEST_F(EnvTest, HotHostWithoutConfigurationDrawsFromTheFirstListBelowTheSecondsLengthLessOne) {
    const Lists lists = Env::defaultHotDomains();
    // Index 0: names (7) drawn in [0, 6 - 1); index 1: addresses (6) drawn in [0, 7 - 1).
    struct Case {
        int startIndex;
        std::size_t list;
        std::size_t reachable;
    };
    for (const Case& c : {Case{0, 0, 5}, Case{1, 1, 6}}) {
        std::set<std::string> seen;
        // Enough draws to see every reachable entry: with even chances, missing one of six in 400
        // draws is practically impossible. Equality of the sets then also proves that nothing
        // beyond the bound is drawn.
        for (int draw = 0; draw < 400; ++draw) {
            Env::hotDomainIndex = c.startIndex;
            seen.insert(Env::HotHost());
            EXPECT_EQ(Env::hotDomainIndex, c.startIndex + 2);
        }
        const std::set<std::string> reachable(lists[c.list].begin(),
                                              lists[c.list].begin() + c.reachable);
        EXPECT_EQ(seen, reachable) << "rotation index " << c.startIndex;
    }
    EXPECT_EQ(Env::HotPort(), 20001);
}

TEST_F(EnvTest, DegenerateListsGiveTheFirstEntryOrAnError) {
    Env::defaultHotDomains() = {{"only:1"}, {"x:2"}};
    EXPECT_EQ(Env::HotHost(), "only:1");  // an empty range draws 0
    // The HotHost() call above left the counter at 2, which is 0 modulo 2, so the next call starts
    // at the empty list again.
    Env::defaultHotDomains() = {{}, {"x:2", "y:3", "z:4"}};
    EXPECT_THROW(Env::HotHost(), engine::InvalidOperationError);
    // With no lists at all there is no size to take the remainder by, so the read has to throw
    // before it divides.
    Env::defaultHotDomains() = {};
    EXPECT_THROW(Env::defaultHotDomain(), engine::InvalidOperationError);
}

TEST_F(EnvTest, ALoadedConfigurationOverridesHostAndPortOnlyWhenSet) {
    LoadRunModeConfig(R"({"hotHost": "", "hotPort": 0})");
    // The host is drawn at random, so it is ignored here; the counter moving to 2 is the proof
    // that the empty hotHost fell back to the rotation.
    Env::HotHost();
    EXPECT_EQ(Env::hotDomainIndex, 2);
    EXPECT_EQ(Env::HotPort(), 20001);

    // Without this the assertion in LoadRunModeConfig could be met by the configuration loaded
    // first.
    AssetConfigHandle::ResetAll();
    LoadRunModeConfig(R"({"hotHost": "version.test:8080", "hotPort": 8080})");
    EXPECT_EQ(Env::HotHost(), "version.test:8080");
    EXPECT_EQ(Env::hotDomainIndex, 2);  // the rotation stays where it was
    EXPECT_EQ(Env::HotPort(), 8080);
}

// The part after the first dash, or the whole text if there is no dash, is read as a 32-bit
// hexadecimal number: "1.2.3-1a" gives 0x1a = 26. An empty version gives 0, but "1.0-" is an
// error. "1-2-3" fails because "2-3" remains, and "1.0-100000000" because it is one above the
// largest 32-bit value. Signs, spaces and a 0x prefix are refused.
TEST_F(EnvTest, ServerVersionSetsTheServerCodeFromTheHexadecimalTextAfterTheFirstDash) {
    struct Case {
        std::string version;
        std::uint32_t code;
    };
    for (const Case& c :
         {Case{"1.2.3-1a", 26}, Case{"ff", 255}, Case{"", 0}, Case{"1.0-FFFFFFFF", 4294967295u},
          Case{"-10", 16}, Case{"1.0-00000001", 1}}) {
        // A value that no case expects, so the case giving 0 proves that the code was really
        // written.
        Env::ServerCode = 12345;
        Env::SetServerVersion(c.version);
        EXPECT_EQ(Env::ServerCode, c.code) << c.version;
    }
    for (const std::string bad :
         {"1.2.3-1g", "1.0-", "1-2-3", "1.0-100000000", "1.0- 1a", "1.0-0x1a", "1.0-+1", "zz"}) {
        // A refused version must leave the earlier code in place, so the text has to be parsed
        // completely before ServerCode is assigned.
        Env::ServerCode = 7;
        EXPECT_THROW(Env::SetServerVersion(bad), engine::FormatError) << bad;
        EXPECT_EQ(Env::ServerCode, 7u) << bad;
    }
}

TEST_F(EnvTest, RemoteAssetsUrlFollowsTheStoredContentAddressAtOnce) {
    const std::string development = engine::BuildSettings::GetString("content.developmentUrl");
    EXPECT_TRUE(development.ends_with("/android/bundles/"));
    EXPECT_EQ(Env::RemoteAssetsUrl(), development);
    // File names are appended to this address as it stands, so a stored address has to end with a
    // slash.
    engine::Preferences::SetString(Global::KILN_KEY_HOTSERVERURL, "http://cdn.test/b/");
    EXPECT_EQ(Env::RemoteAssetsUrl(), "http://cdn.test/b/");
    EXPECT_EQ(Env::RemoteAssetVersionPath(), "http://cdn.test/b/assetVersion.txt");
    EXPECT_EQ(Env::RemoteAssetListPath(), "http://cdn.test/b/assetList.txt");
    EXPECT_EQ(Env::RemoteVersionConfigPath(), "http://cdn.test/b/version.kiln3d");
    engine::Preferences::DeleteKey(Global::KILN_KEY_HOTSERVERURL);
    EXPECT_EQ(Env::RemoteAssetsUrl(), development);
}

TEST_F(EnvTest, PathsOfTheApplicationContentAndThePersistentStore) {
    const std::string store = (dir / "store").string() + "/";
    const std::string content = (dir / "content").string() + "/";
    // A trailing slash is added once.
    engine::Application::SetContentPath(content);
    // The paths are computed while this table is built, so the content path must have been set
    // before it.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {Env::StorePath(), store},
        {Env::AppContentPath(), content},
        {Env::LocalAssetVersionPath(), store + "assetVersion.txt"},
        {Env::LocalAssetListPath(), store + "assetList.txt"},
        {Env::LocalRunModeConfigPath(), store + "runmodeconfig.txt"},
        {Env::AppAssetVersionPath(), content + "assetVersion.txt"},
        {Env::AppAssetListPath(), content + "assetList.txt"},
        {Env::AppRunModeConfigPath(), content + "runmodeconfig.txt"},
        {Env::GetWwisePath(true), "Audio/GeneratedSoundBanks"},
        {Env::GetWwisePath(false), (dir / "store").string() + "/Audio/GeneratedSoundBanks"},
        {Env::GetPlatformName(), "Android"},
    };
    for (const auto& [actual, expected] : cases) {
        EXPECT_EQ(actual, expected);
    }
}

// Any name other than "Android" counts as "iOS", which is why "Linux" gives it. The expectations
// do not stop the test when they fail, so the old name is put back at the end either way.
TEST_F(EnvTest, RuntimePlatformNameIsAndroidOnlyOnAndroid) {
    const std::string old = engine::Application::PlatformName();
    engine::Application::SetPlatformName("Android");
    EXPECT_EQ(Env::GetRuntimePlatformName(), "Android");
    engine::Application::SetPlatformName("Linux");
    EXPECT_EQ(Env::GetRuntimePlatformName(), "iOS");
    engine::Application::SetPlatformName(old);
}

// Text that already has a scheme passes through unchanged. A path is made absolute and its bytes
// are percent-encoded with the slashes kept: a space becomes %20, "#" %23, "%" %25, and "ü" its
// two UTF-8 bytes %C3%BC. An absolute path starts with a slash, hence the three slashes after
// "file:".
TEST_F(EnvTest, ContentRequestUrlKeepsAddressesAndMakesFileAddressesOfPaths) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http://127.0.0.1:8080/a/b.txt", "http://127.0.0.1:8080/a/b.txt"},
        {"file:///data/app/x.txt", "file:///data/app/x.txt"},
        {"/opt/content dir/a#1%.txt", "file:///opt/content%20dir/a%231%25.txt"},
        {"/opt/ümlaut", "file:///opt/%C3%BCmlaut"},
        {"rel/a.txt", "file://" + (fs::current_path() / "rel/a.txt").string()},
        // "://" after a slash is part of a path, not a scheme.
        {"/x/y://z", "file:///x/y://z"},
    };
    for (const auto& [path, url] : cases) {
        EXPECT_EQ(Env::ContentRequestUrl(path), url) << path;
    }
}

}  // namespace
