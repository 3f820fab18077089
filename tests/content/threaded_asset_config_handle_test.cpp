// AssetConfigHandle against real files: the application content in a temporary folder (read
// through file:// requests), the persistent store in another, and a content server on loopback
// (cpp-httplib on its own threads) serving a third folder.
#include "content/asset_config_handle.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/socket.h>
#include <zip.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "content/env.h"
#include "content/presence_check.h"
#include "content/util.h"
#include "core/analytics.h"
#include "core/global.h"
#include "core/thread_manager.h"
#include "engine/application.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/http_request.h"
#include "engine/preferences.h"
#include "support/analytics_recorder.h"
#include "support/files.h"
#include "support/frames.h"
#include "support/loopback_server.h"
#include "support/test_folders.h"
#include "support/test_log.h"

namespace {

using kiln::test::ReadFile;
using kiln::test::WriteFile;

namespace fs = std::filesystem;
using Handle = AssetConfigHandle;
using namespace std::chrono_literals;

// A zip package holding the given entries.
std::string Package(const std::vector<std::pair<std::string, std::string>>& entries,
                    const fs::path& scratch) {
    int error = 0;
    // Builds the archive in the scratch file, truncating what an earlier call left there, because
    // the caller needs the packed bytes as a string and libzip writes to a path here.
    zip_t* archive = zip_open(scratch.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const auto& [name, text] : entries) {
        // The last argument 0 leaves ownership of the buffer with the caller: libzip keeps the
        // pointer and reads the bytes in zip_close. The entries must therefore stay alive and
        // unchanged until then, which iterating by reference ensures; a copy local to the loop
        // body would dangle.
        zip_source_t* source = zip_source_buffer(archive, text.data(), text.size(), 0);
        zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE);
    }
    // Nothing of the archive is on disk until it is closed, so the file can be read back only
    // after this call.
    zip_close(archive);
    return ReadFile(scratch);
}

// Serves the files of a folder under /android/bundles/.
class ContentServer {
public:
    // The handler captures this and runs on the server's threads, so the object must stay at one
    // address while it serves. The fixture holds it through a unique_ptr.
    explicit ContentServer(fs::path root) : m_root(std::move(root)) {
        m_server.Get(R"(/android/bundles/(.*))",
                     [this](const httplib::Request& req, httplib::Response& res) {
                         // Counts before looking for the file, so requests answered with 404 count
                         // too. The tests read the number from their own thread while this runs on
                         // another, hence the atomic.
                         ++m_requests;
                         const fs::path file = m_root / req.matches[1].str();
                         // A test provokes a failed download simply by not writing the file: a
                         // missing name or a folder ends in 404.
                         if (!fs::is_regular_file(file)) {
                             res.status = 404;
                             return;
                         }
                         res.set_content(ReadFile(file), "application/octet-stream");
                     });
        // The route is registered before the server starts, and the port is known only from this
        // call on, so BaseUrl is meaningful once the constructor has finished.
        m_port = kiln::test::StartLoopbackServer(m_server, m_thread);
    }
    // Stops serving in the destructor body, while the root folder, the counter and the server used
    // by the handler still exist.
    ~ContentServer() { kiln::test::StopLoopbackServer(m_server, m_thread); }
    std::string BaseUrl() const {
        return "http://127.0.0.1:" + std::to_string(m_port) + "/android/bundles/";
    }
    int Requests() const { return m_requests; }

private:
    fs::path m_root;
    httplib::Server m_server;
    std::atomic<int> m_requests{0};
    int m_port = 0;
    std::thread m_thread;
};

using Recorder = kiln::test::AnalyticsRecorder;

// Works on three folders under dir: content holds the packaged files, store the persistent ones,
// and server what the loopback server hands out. The lists in AssetConfigHandle, the preferences
// and the analytics tracker are reached through static calls and outlive one test, so SetUp and
// TearDown both reset them. A test writes its files first, then runs the readers, then looks at
// the lists.
class ThreadedAssetConfigHandleTest : public ::testing::Test {
protected:
    // Writing to a socket whose peer has closed raises SIGPIPE, which by default ends the whole
    // process; ignored, it becomes an ordinary write error.
    static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }

    void SetUp() override {
        fs::create_directories(dir / "server");
        engine::Preferences::Unload();
        engine::Engine::Reset();
        // Handle::Clear would not be enough here: it keeps the packaged lists and the run mode
        // record, which would then leak in from the previous test.
        Handle::ResetAll();
        recorder = std::make_shared<Recorder>();
        Analytics::SetTracker(recorder);
        server = std::make_unique<ContentServer>(dir / "server");
        // Comes last so that messages logged while setting up cannot satisfy or break a test's
        // look at the log.
        kiln::test::TestLog().Clear();
    }
    // The engine is reset while the server is still up, and the tracker is detached so that the
    // static Analytics does not go on reporting to this test's recorder.
    void TearDown() override {
        engine::Engine::Reset();
        server.reset();
        Analytics::SetTracker(nullptr);
        Handle::ResetAll();
        engine::Preferences::Unload();
    }

    // Stores the address that the remote readers look up. Without this call ReadRemoteFileList
    // finishes at once and sends no request, so tests of remote lists call it before the first
    // remote read.
    void UseServer() {
        engine::Preferences::SetString(Global::KILN_KEY_HOTSERVERURL, server->BaseUrl());
    }

    // Starts a reader task on the dispatcher and runs frames until no request is left; returns
    // how often its completion ran.
    int Run(engine::Task (*reader)(Callback<>)) {
        // The counter is shared with the completion rather than captured by reference, so a
        // completion that ran after this function returned would still write to live memory.
        auto calls = std::make_shared<int>(0);
        // The task takes its first step inside this call. A reader that needs no request has
        // therefore finished before the first frame.
        ThreadManager::Instance()->MainThread(reader([calls] { ++*calls; }));
        kiln::test::FramesUntil([] { return engine::HttpClient::ActiveCount() == 0; });
        engine::Engine::Frame();  // the step after a finished request
        // Tells a wait that ran out of time from a read that ended: in both cases the completion
        // count could be 0, but only the first leaves a request active.
        EXPECT_EQ(engine::HttpClient::ActiveCount(), 0u);
        return *calls;
    }

    // A file in the store with its record.
    std::string StoreFile(const std::string& name, const std::string& content) {
        // The returned path is the absolute location in the store folder; the name may contain
        // subfolders, as in "sub/dir/deep".
        WriteFile(dir / "store" / name, content);
        return (dir / "store" / name).string();
    }

    bool Logged(const std::string& text) const { return kiln::test::TestLog().Contains(text); }

    // Must be declared before dir: members are initialised in declaration order, and dir takes its
    // value from this object.
    kiln::test::TestFolders folders{"asset_config"};
    fs::path dir = folders.Dir();
    std::shared_ptr<Recorder> recorder;
    std::unique_ptr<ContentServer> server;
};

// The dependencies form cycles on purpose: slotA needs slotB, slotB needs slotC and slotA, and
// slotC needs slotB and itself. The mainshell record has no dependencies and slotB is the one
// split package, which the in-application and presence tests rely on.
const char* VERSIONS = R"({"assetGameVersions": [
    {"gameName": "mainshell", "version": "1.0.0", "isSplit": false},
    {"gameName": "slotA", "version": "1.0.1", "isSplit": false, "depGame": ["slotB"]},
    {"gameName": "slotB", "version": "2.0", "isSplit": true, "depGame": ["slotC", "slotA"]},
    {"gameName": "slotC", "version": "3.0", "depGame": ["slotB", "slotC"]}]})";

// Writes a file list by hand. By default the digest is that of the file name and the size is 4,
// the length of "body", which tests store as valid content. For {{"slotA", {"a1"}}} the result is
// one node named slotA with one file a1 of size 4. Names go in unescaped, so a name with a
// backslash must be passed already escaped for JSON.
std::string FileList(const std::vector<std::pair<std::string, std::vector<std::string>>>& nodes,
                     const std::function<std::string(const std::string&)>& md5 = nullptr,
                     std::int64_t size = 4) {
    std::string json = R"({"assetNodes": [)";
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        // The comma goes in front of each node but the first, so the array needs no clean-up at
        // its end; the files below use the same scheme.
        json += std::string(n ? "," : "") + R"({"gameName": ")" + nodes[n].first +
                R"(", "assetFiles": [)";
        for (std::size_t f = 0; f < nodes[n].second.size(); ++f) {
            const std::string& name = nodes[n].second[f];
            json += std::string(f ? "," : "") + R"({"fileName": ")" + name + R"(", "md5": ")" +
                    (md5 ? md5(name) : Util::MD5String(name)) + R"(", "size": )" +
                    std::to_string(size) + "}";
        }
        json += "]}";
    }
    return json + "]}";
}

TEST_F(ThreadedAssetConfigHandleTest, RunModeConfigurationComesFromTheStoreThePackageOrGlobal) {
    struct Case {
        const char* what;
        const char* stored;    // persistent store, null: none
        const char* packaged;  // application content, null: none
        std::string channel;
        std::string hotHost;
    };
    // The first usable source wins: store, then package, then the defaults from Global. Unusable
    // content counts as absent, both when the JSON is cut off (broken store) and when it parses
    // but is an array instead of an object (broken package).
    const std::vector<Case> cases = {
        {"store first", R"({"channel": "s", "hotHost": "h:1"})", R"({"channel": "p"})", "s", "h:1"},
        {"packaged", nullptr, R"({"channel": "p", "hotPort": 9})", "p", ""},
        {"defaults", nullptr, nullptr, Global::channel, ""},
        {"broken store", "{\"channel\": ", R"({"channel": "p"})", "p", ""},
        {"broken package", nullptr, "[1, 2]", Global::channel, ""},
    };
    Global::IS_EDITOR = true;
    for (const Case& c : cases) {
        // A loaded record is kept, so without this reset the second case would still see the
        // channel of the first.
        Handle::ResetAll();
        // Both files are removed because the cases share the folders: the packaged case would
        // otherwise find the store file of the first one.
        fs::remove(dir / "store" / "runmodeconfig.txt");
        fs::remove(dir / "content" / "runmodeconfig.txt");
        if (c.stored) {
            WriteFile(dir / "store" / "runmodeconfig.txt", c.stored);
        }
        if (c.packaged) {
            WriteFile(dir / "content" / "runmodeconfig.txt", c.packaged);
        }
        // The completion runs once in each of the cases, even with no file or a broken one,
        // because the read always ends with some record.
        EXPECT_EQ(Run(&Handle::ReadRunModeConfig), 1) << c.what;
        ASSERT_TRUE(Handle::RunModeConfig()) << c.what;
        EXPECT_EQ(Handle::RunModeConfig()->channel, c.channel) << c.what;
        EXPECT_EQ(Handle::RunModeConfig()->hotHost, c.hotHost) << c.what;
        // A default record copies the run-test flag from Global.
        EXPECT_EQ(Handle::RunModeConfig()->runTest, c.channel == Global::channel) << c.what;
    }
    Global::IS_EDITOR = false;
    // The store path appears in the log although the last case had no file there, so the store is
    // tried and logged by path.
    EXPECT_TRUE(Logged("ReadRunModeConfig " + (dir / "store" / "runmodeconfig.txt").string()));

    // Once loaded it is kept: the completion runs at once.
    WriteFile(dir / "store" / "runmodeconfig.txt", R"({"channel": "later"})");
    EXPECT_EQ(Run(&Handle::ReadRunModeConfig), 1);
    // The last case of the loop left a default record loaded, so the channel stays at Global's
    // value although the store now says "later".
    EXPECT_EQ(Handle::RunModeConfig()->channel, Global::channel);
}

TEST_F(ThreadedAssetConfigHandleTest, PackagedListsAreReadOnceAndFillTheirMap) {
    // Missing packaged files end the tasks silently.
    EXPECT_EQ(Run(&Handle::ReadAPPVersion), 0);
    // A count of 0 means that the task ended without calling its completion, which is how a caller
    // can tell a missing list from a loaded one.
    EXPECT_EQ(Run(&Handle::ReadAppFileList), 0);
    EXPECT_TRUE(kiln::test::TestLog().Entries().empty());

    WriteFile(dir / "content" / "assetVersion.txt", VERSIONS);
    // "shared" is listed twice: the later node wins in the map.
    WriteFile(dir / "content" / "assetList.txt",
              FileList({{"slotA", {"a1", "shared"}}, {"slotB", {"b1", "shared"}}}));
    EXPECT_EQ(Run(&Handle::ReadAPPVersion), 1);
    // The version list is read before the file list, since whether a file counts as inside the
    // application depends on its package's isSplit.
    EXPECT_EQ(Run(&Handle::ReadAppFileList), 1);
    ASSERT_TRUE(Handle::AppVersion());
    EXPECT_EQ(Handle::GetAPPVersionInfo("slotB")->version, "2.0");
    // Package names are matched by exact case, and an unknown name gives null rather than an
    // error.
    EXPECT_EQ(Handle::GetAPPVersionInfo("SLOTB"), nullptr);
    // The two nodes list four files, but "shared" appears in both, which leaves three names in the
    // map.
    ASSERT_EQ(Handle::AppFilesVersion().size(), 3u);
    EXPECT_EQ(Handle::AppFilesVersion().at("a1")->pgkName, "slotA");
    EXPECT_TRUE(Handle::AppFilesVersion().at("a1")->isInapp);
    EXPECT_EQ(Handle::AppFilesVersion().at("shared")->pgkName, "slotB");
    EXPECT_FALSE(Handle::AppFilesVersion().at("shared")->isInapp);  // slotB is split
    // The node keeps its own two files; only the name map merges duplicates.
    EXPECT_EQ(Handle::GetAppFileList("slotB")->assetFiles.size(), 2u);

    // Read once: later changes to the files are not seen.
    WriteFile(dir / "content" / "assetVersion.txt", "{}");
    // The file now holds an empty object, yet the completion runs and slotA is still found, so the
    // answer comes from the list in memory.
    EXPECT_EQ(Run(&Handle::ReadAPPVersion), 1);
    EXPECT_TRUE(Handle::GetAPPVersionInfo("slotA"));
}

TEST_F(ThreadedAssetConfigHandleTest, MalformedListsFailTheirReadAndReplaceNothing) {
    // Two kinds of bad input: this one is cut off and does not parse, while the next parses but
    // has a number where the array of nodes belongs.
    WriteFile(dir / "content" / "assetVersion.txt", R"({"assetGameVersions": [)");
    WriteFile(dir / "content" / "assetList.txt", R"({"assetNodes": 3})");
    EXPECT_EQ(Run(&Handle::ReadAPPVersion), 0);
    EXPECT_EQ(Run(&Handle::ReadAppFileList), 0);
    EXPECT_FALSE(Handle::AppVersion());
    EXPECT_FALSE(Handle::AppFileRoot());

    UseServer();
    WriteFile(dir / "server" / "assetList.txt", FileList({{"slotA", {"a1"}}}));
    // Loads a good file list first, so that the failed version read after it has something it
    // could wrongly disturb.
    EXPECT_EQ(Run(&Handle::ReadRemoteFileList), 1);
    WriteFile(dir / "server" / "assetVersion.txt", "not json");
    EXPECT_EQ(Run(&Handle::ReadRemoteVersion), 0);
    EXPECT_FALSE(Handle::RemoteVersion());
    // The one file a1 is still there: a failed read of one remote list does not empty the other.
    EXPECT_EQ(Handle::RemoteFilesVersion().size(), 1u);
}

TEST_F(ThreadedAssetConfigHandleTest, RemoteReadsLogAndTrackTheirFailures) {
    UseServer();
    // Nothing has been written to the server folder yet, so both requests are answered with 404.
    EXPECT_EQ(Run(&Handle::ReadRemoteVersion), 0);
    EXPECT_EQ(Run(&Handle::ReadRemoteFileList), 0);
    // The log joins the reader's name and the address without a separator, so the expected text
    // does the same.
    EXPECT_TRUE(Logged("ReadRemoteVersion" + server->BaseUrl() + "assetVersion.txt"));
    EXPECT_TRUE(Logged("ReadRemoteFileList" + server->BaseUrl() + "assetList.txt"));
    ASSERT_EQ(recorder->events.size(), 2u);
    for (const std::string& event : recorder->events) {
        // Both readers report under this one event name, the version read included, so the loop
        // can check the two events alike.
        EXPECT_TRUE(event.starts_with("ReadRemoteFileListFail ErrorMsg=")) << event;
        EXPECT_NE(event.find("404"), std::string::npos) << event;
    }

    WriteFile(dir / "server" / "assetVersion.txt", VERSIONS);
    WriteFile(dir / "server" / "assetList.txt", FileList({{"slotA", {"a1"}}}));
    EXPECT_EQ(Run(&Handle::ReadRemoteVersion), 1);
    // Succeeds after an earlier failure of the same reader: a failed read leaves nothing behind
    // that would block a retry.
    EXPECT_EQ(Run(&Handle::ReadRemoteFileList), 1);
    EXPECT_EQ(Handle::GetRemoteVersion("slotC")->version, "3.0");
    EXPECT_EQ(Handle::GetAssetFileInfo("a1")->pgkName, "slotA");
    // Both are kept: no further requests.
    const int requests = server->Requests();
    // The completion still runs for a list that is already loaded, so a caller can wait on the
    // reader without checking first.
    EXPECT_EQ(Run(&Handle::ReadRemoteVersion), 1);
    EXPECT_EQ(Run(&Handle::ReadRemoteFileList), 1);
    EXPECT_EQ(server->Requests(), requests);
}

TEST_F(ThreadedAssetConfigHandleTest, RemoteFileListWithoutAStoredContentAddressCompletesAtOnce) {
    WriteFile(dir / "server" / "assetList.txt", FileList({{"slotA", {"a1"}}}));
    auto calls = std::make_shared<int>(0);
    // Started by hand instead of through Run, because Run steps frames and would hide whether the
    // completion needed one.
    ThreadManager::Instance()->MainThread(Handle::ReadRemoteFileList([calls] { ++*calls; }));
    EXPECT_EQ(*calls, 1);  // in the task's first step
    EXPECT_EQ(engine::HttpClient::ActiveCount(), 0u);
    engine::Preferences::SetString(Global::KILN_KEY_HOTSERVERURL, "");
    EXPECT_EQ(Run(&Handle::ReadRemoteFileList), 1);
    // The server is up and has a valid list, so a count of zero shows that no request was made,
    // not that one failed.
    EXPECT_EQ(server->Requests(), 0);
    EXPECT_FALSE(Handle::RemoteFileRoot());
}

TEST_F(ThreadedAssetConfigHandleTest, PackedVersionFilesSetWhatTheyCanAndAlwaysComplete) {
    UseServer();
    const std::string url = server->BaseUrl() + "version.kiln3d";
    // Not served: a read failure ends the task without its completion.
    EXPECT_EQ(Run(&Handle::ReadRemoteVersionConfig), 0);
    EXPECT_TRUE(Logged("ReadRemoteVersionConfig" + url));
    ASSERT_EQ(recorder->events.size(), 1u);
    EXPECT_TRUE(recorder->events[0].starts_with("ReadRemoteVersionConfigFail ErrorMsg="));

    // The two flags say which of the lists must be set after the read; the body is served as it is
    // under the name version.kiln3d.
    struct Case {
        const char* what;
        std::string body;
        bool version;
        bool files;
    };
    const std::string list = FileList({{"slotA", {"a1"}}});
    // Each package is assembled in its own scratch file under dir, outside the served folder. The
    // cases go from unusable to complete, so that each part of the package is missing or broken
    // once.
    const std::vector<Case> cases = {
        {"not a package", "plain text", false, false},
        {"no file list", Package({{"assetVersion.txt", VERSIONS}}, dir / "p1.zip"), true, false},
        {"broken file list",
         Package({{"assetVersion.txt", VERSIONS}, {"assetList.txt", "{"}}, dir / "p2.zip"), true,
         false},
        {"both", Package({{"assetVersion.txt", VERSIONS}, {"assetList.txt", list}}, dir / "p3.zip"),
         true, true},
    };
    for (const Case& c : cases) {
        // Drops the remote lists of the previous case. With both lists still set the reader would
        // finish without a request and never see the new body.
        Handle::Clear();
        recorder->events.clear();
        WriteFile(dir / "server" / "version.kiln3d", c.body);
        // Once the body has arrived the completion runs whatever it contains, unlike the failed
        // download above. A caller must therefore check the lists themselves.
        EXPECT_EQ(Run(&Handle::ReadRemoteVersionConfig), 1) << c.what;
        EXPECT_EQ(static_cast<bool>(Handle::RemoteVersion()), c.version) << c.what;
        EXPECT_EQ(static_cast<bool>(Handle::RemoteFileRoot()), c.files) << c.what;
        // One failure event is expected whenever the file list was not set, even if the version
        // list was. For "no file list" the version flag is true and the event is still sent, with
        // nothing after "ErrorMsg=".
        const std::vector<std::string> expected =
            c.files ? std::vector<std::string>{}
                    : std::vector<std::string>{"LoadVersionConfigFail ErrorMsg= Url=" + url};
        EXPECT_EQ(recorder->events, expected) << c.what;
    }
    EXPECT_EQ(Handle::GetAssetFileInfo("a1")->pgkName, "slotA");
    // Both set: the completion runs without a request.
    const int requests = server->Requests();
    // The last case of the loop left both lists set, which is what lets this read finish from
    // memory.
    EXPECT_EQ(Run(&Handle::ReadRemoteVersionConfig), 1);
    EXPECT_EQ(server->Requests(), requests);
}

TEST_F(ThreadedAssetConfigHandleTest, SetLocalVersionAddsReplacesRemovesAndRewrites) {
    const fs::path file = dir / "store" / "assetVersion.txt";
    // No installed list: a list of one record, an empty version too.
    Handle::SetLocalVersion("slotA", "");
    // The exact text pins the stored format: one line without spaces, every field written out, and
    // null for dependencies that were never given.
    EXPECT_EQ(ReadFile(file), R"({"assetGameVersions":[{"gameName":"slotA","version":"",)"
                              R"("isSplit":false,"isPreload":false,"depGame":null}]})");

    Handle::Clear();                            // read back from the file from now on
    Handle::SetLocalVersion("slotB", "2.0");    // appended
    Handle::SetLocalVersion("slotA", "1.0.1");  // replaced
    Handle::Clear();
    // Clear has emptied the memory, so this look-up reads the file again and shows that the
    // replacement reached the disk.
    EXPECT_EQ(Handle::GetLocalVersionInfo("slotA")->version, "1.0.1");
    // No packaged list exists in this test, so the record can only be the installed one.
    EXPECT_EQ(Handle::GetRuntimeVersionInfo("slotB")->version, "2.0");
    // With a list present an empty version deletes the record, while the very first call, without
    // a list, stored one.
    Handle::SetLocalVersion("slotA", "");  // removed
    Handle::Clear();
    Handle::ReadLocalVersion();
    ASSERT_TRUE(Handle::LocalVersion());
    ASSERT_EQ(Handle::LocalVersion()->assetGameVersions.size(), 1u);
    EXPECT_EQ(Handle::LocalVersion()->assetGameVersions[0]->gameName, "slotB");
    EXPECT_EQ(Handle::GetLocalVersionInfo("slotA"), nullptr);
    // The list goes through this temporary name on its way to assetVersion.txt, and nothing of it
    // remains after a successful write.
    EXPECT_FALSE(fs::exists(dir / "store" / "assetVersion.txt.tmp"));

    // A broken installed list is logged and read as empty; the next record writes a good one.
    Handle::Clear();
    WriteFile(file, R"({"assetGameVersions": [{"gameName": )");
    Handle::ReadLocalVersion();
    EXPECT_TRUE(Logged("is not a version list and is read as empty"));
    // Empty is not the same as absent: the list object exists with no records, so a later
    // SetLocalVersion appends to it.
    ASSERT_TRUE(Handle::LocalVersion());
    EXPECT_EQ(Handle::GetLocalVersionInfo("slotB"), nullptr);
    Handle::SetLocalVersion("slotC", "3.0");
    Handle::Clear();
    EXPECT_EQ(Handle::GetLocalVersionInfo("slotC")->version, "3.0");

    // A record that cannot be written raises and leaves the loaded list as it was.
    fs::create_directories(dir / "store" / "assetVersion.txt.tmp");
    // A folder now occupies the temporary name, so the write fails before it reaches the real
    // file.
    EXPECT_THROW(Handle::SetLocalVersion("slotC", "4.0"), engine::Error);
    EXPECT_EQ(Handle::GetLocalVersionInfo("slotC")->version, "3.0");
    Handle::Clear();
    // Checked once from memory and once from disk: neither the loaded list nor the file took the
    // new version 4.0.
    EXPECT_EQ(Handle::GetLocalVersionInfo("slotC")->version, "3.0");
}

TEST_F(ThreadedAssetConfigHandleTest, RuntimeVersionIsTheInstalledRecordElseThePackagedOne) {
    WriteFile(dir / "content" / "assetVersion.txt", VERSIONS);
    ASSERT_EQ(Run(&Handle::ReadAPPVersion), 1);
    // No installed record exists yet, so the packaged version 1.0.1 answers.
    EXPECT_EQ(Handle::GetRuntimeVersionInfo("slotA")->version, "1.0.1");
    Handle::SetLocalVersion("slotA", "1.0.9");
    EXPECT_EQ(Handle::GetRuntimeVersionInfo("slotA")->version, "1.0.9");
    // A name in neither list gives null, so callers must check before using the result.
    EXPECT_EQ(Handle::GetRuntimeVersionInfo("none"), nullptr);
}

TEST_F(ThreadedAssetConfigHandleTest, DependenciesAreWalkedDepthFirstOnceEachAndFilesInOrder) {
    UseServer();
    WriteFile(dir / "server" / "assetVersion.txt", VERSIONS);
    WriteFile(dir / "server" / "assetList.txt",
              FileList({{"slotA", {"a1", "a2"}}, {"slotB", {"b1"}}, {"slotC", {"c1", "c2"}}}));
    ASSERT_EQ(Run(&Handle::ReadRemoteVersion), 1);
    ASSERT_EQ(Run(&Handle::ReadRemoteFileList), 1);

    // slotA -> slotB -> (slotC -> (slotB, slotC), slotA): each once, cycles end.
    std::vector<std::string> games;
    // The walk adds a name before following its dependencies: slotB, then slotC, whose two
    // dependencies are already listed, then slotA from slotB's own list. The starting package
    // appears only because a cycle leads back to it.
    Handle::GetAllDependentGames("slotA", games);
    EXPECT_EQ(games, (std::vector<std::string>{"slotB", "slotC", "slotA"}));
    games = {"slotC"};  // names already present are skipped
    // A name already in the list is not followed either. slotC is passed over, slotA is added and
    // leads to slotB, whose dependencies are by then both present.
    Handle::GetAllDependentGames("slotB", games);
    EXPECT_EQ(games, (std::vector<std::string>{"slotC", "slotA", "slotB"}));
    games.clear();
    Handle::GetAllDependentGames("mainshell", games);
    // An unknown package is treated like one without dependencies: nothing is added and nothing is
    // raised.
    Handle::GetAllDependentGames("unknown", games);
    EXPECT_TRUE(games.empty());

    const auto names = [](const std::vector<std::shared_ptr<AssetFileInfo>>& files) {
        std::vector<std::string> result;
        for (const auto& file : files) {
            result.push_back(file->fileName);
        }
        return result;
    };
    std::vector<std::shared_ptr<AssetFileInfo>> files;
    Handle::GetRemoteFileListWithDependencies("slotB", files);
    // slotB's dependencies, depth first, reach slotB itself through slotC: slotC, slotB, slotA;
    // then slotB comes last, so its files are listed twice.
    EXPECT_EQ(names(files), (std::vector<std::string>{"c1", "c2", "b1", "a1", "a2", "b1"}));
    files.clear();
    // The package mainshell has a version record but no node in the file list. Collecting files
    // raises for a missing node, unlike GetRemoteFileList, which returns null.
    EXPECT_THROW(Handle::GetRemoteFileListWithDependencies("mainshell", files),
                 engine::KeyNotFoundError);
}

TEST_F(ThreadedAssetConfigHandleTest, DependencyChainListsDependenciesBeforeThePackage) {
    UseServer();
    WriteFile(dir / "server" / "assetVersion.txt", R"({"assetGameVersions": [
        {"gameName": "A", "depGame": ["B"]}, {"gameName": "B", "depGame": ["C"]},
        {"gameName": "C"}]})");
    // The nodes stand in the order A, C, B, which matches neither the dependency order nor its
    // reverse, so the expected result cannot come from copying the list.
    WriteFile(dir / "server" / "assetList.txt",
              FileList({{"A", {"a"}}, {"C", {"c1", "c2"}}, {"B", {"b"}}}));
    ASSERT_EQ(Run(&Handle::ReadRemoteVersion), 1);
    ASSERT_EQ(Run(&Handle::ReadRemoteFileList), 1);
    std::vector<std::shared_ptr<AssetFileInfo>> files;
    Handle::GetRemoteFileListWithDependencies("A", files);
    std::vector<std::string> names;
    for (const auto& file : files) {
        names.push_back(file->fileName);
    }
    // From A the walk adds B and then C, which gives b, c1 and c2, and the files of A itself come
    // last. B stands before its own dependency C, because names are added on the way down.
    EXPECT_EQ(names, (std::vector<std::string>{"b", "c1", "c2", "a"}));
}

TEST_F(ThreadedAssetConfigHandleTest, IsDownloadedTakesEachBranchInOrder) {
    // Nothing known yet: everything is present.
    EXPECT_TRUE(Handle::IsDownloaded("anything", false));

    // slotA ships inside the application, slotB is split.
    WriteFile(dir / "content" / "assetVersion.txt", VERSIONS);
    // Digests for the server's list, which is the current one: every file should contain "body"
    // except longok, whose digest belongs to a longer text although its listed size stays 4.
    const auto md5 = [](const std::string& name) {
        return Util::MD5String(name == "longok" ? "body and more" : "body");
    };
    // In the packaged list the digest of "changed" differs from the one the server will list,
    // which marks the packaged copy as outdated.
    WriteFile(dir / "content" / "assetList.txt",
              FileList({{"slotA", {"packaged", "changed"}}, {"slotB", {"split"}}},
                       [](const std::string& name) {
                           return Util::MD5String(name == "changed" ? "old!" : "body");
                       }));
    ASSERT_EQ(Run(&Handle::ReadAPPVersion), 1);
    ASSERT_EQ(Run(&Handle::ReadAppFileList), 1);
    UseServer();
    WriteFile(dir / "server" / "assetList.txt",
              FileList({{"slotA",
                         {"packaged", "changed", "missing", "same", "wrong", "short", "long",
                          "longok", "sub/dir/deep"}},
                        {"slotB", {"split"}}},
                       md5, 4));
    ASSERT_EQ(Run(&Handle::ReadRemoteFileList), 1);

    // The stored content is wrong on purpose: the verdict must come from the packaged copy, and
    // this file must be gone afterwards.
    StoreFile("packaged", "stale copy");
    StoreFile("changed", "body");
    StoreFile("split", "body");
    StoreFile("same", "body");
    // Same length as "body" but other bytes, so a check of the size alone would accept it.
    StoreFile("wrong", "BODY");
    StoreFile("short", "bod");
    StoreFile("long", "body and more");
    StoreFile("sub/dir/deep", "body");
    StoreFile("longok", "body and more");

    struct Case {
        const char* name;
        bool fastVerify;
        bool present;
    };
    // The verdict falls step by step: not listed, packaged, then the stored file by size and
    // digest. "short" has 3 bytes against the listed 4 and is refused, while "long" and "longok"
    // both have 13 bytes and are told apart by digest alone.
    const std::vector<Case> cases = {
        {"unknown", false, true},   // not in the current list: logged, present
        {"packaged", false, true},  // valid packaged copy: persistent copy deleted
        {"changed", false, true},   // packaged copy is outdated: the stored copy counts
        {"split", false, true},     // split package: the stored copy counts
        {"missing", true, false},   // no stored copy
        {"same", true, true},       // listed size, fast
        {"same", false, true},      // listed size and digest
        {"wrong", true, false},     // listed size, wrong digest: fast finds it too
        {"wrong", false, false},
        {"short", true, false},  // shorter than listed
        {"short", false, false},
        {"long", true, false},   // longer: checked by digest, which differs
        {"longok", true, true},  // longer, and the digest is the listed one
        {"sub/dir/deep", false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Handle::IsDownloaded(c.name, c.fastVerify), c.present)
            << c.name << " fast=" << c.fastVerify;
    }
    // The text must match the logged message letter for letter, including its spelling.
    EXPECT_TRUE(Logged("isDownlaod error unknown"));
    EXPECT_FALSE(fs::exists(dir / "store" / "packaged"));
    // An outdated packaged copy must not cause the stored one to be deleted, since that is the
    // copy in use.
    EXPECT_TRUE(fs::exists(dir / "store" / "changed"));

    // A folder where the file should be is not a stored file.
    fs::remove(dir / "store" / "same");
    fs::create_directories(dir / "store" / "same");
    // The path exists and the name is listed, but existence alone is not enough: it has to be a
    // regular file.
    EXPECT_FALSE(Handle::IsDownloaded("same", false));
}

// The presence check of many files gives IsDownloaded's full verdicts, in name order, with the
// stored files read on the thread pool while frames go on.
TEST_F(ThreadedAssetConfigHandleTest, APresenceCheckGivesTheFullVerdictOfEveryName) {
    WriteFile(dir / "content" / "assetVersion.txt", VERSIONS);
    // The packaged digest equals the one the server lists below, so the packaged copy counts and
    // the stored one is surplus.
    WriteFile(dir / "content" / "assetList.txt",
              FileList({{"slotA", {"packaged"}}}, [](auto&) { return Util::MD5String("body"); }));
    ASSERT_EQ(Run(&Handle::ReadAPPVersion), 1);
    ASSERT_EQ(Run(&Handle::ReadAppFileList), 1);
    // Stored files in five states, cycling: valid, wrong digest, short, long, missing.
    std::vector<std::string> listed = {"packaged", "../outside"};
    // Hundreds of files over seven subfolders give the check enough reading to spread over several
    // frames.
    for (int i = 0; i < 600; ++i) {
        listed.push_back("many/d" + std::to_string(i % 7) + "/f" + std::to_string(i));
    }
    UseServer();
    WriteFile(dir / "server" / "assetList.txt",
              FileList({{"slotA", listed}}, [](auto&) { return Util::MD5String("body"); }));
    ASSERT_EQ(Run(&Handle::ReadRemoteFileList), 1);
    const char* contents[] = {"body", "BODY", "bod", "body and more"};
    for (std::size_t i = 2; i < listed.size(); ++i) {
        // Remainder 4 writes nothing, which makes the missing state. Index 5 gets "body", 6
        // "BODY", 7 "bod" and 8 the longer text.
        if (i % 5 != 4) {
            StoreFile(listed[i], contents[i % 5]);
        }
    }
    StoreFile("packaged", "stale copy");

    // Names in any order, one twice, one unknown.
    std::vector<std::string> names(listed.rbegin(), listed.rend());
    names.push_back("unknown");
    names.push_back(listed[5]);
    PresenceCheck check(names);
    // Asking for a result before the check is over is an error of its own, distinct from asking
    // for an index that does not exist.
    EXPECT_THROW(check.IsDownloaded(0), engine::InvalidOperationError);
    // The check advances with the frames, so the caller has to keep the engine running until
    // KeepWaiting turns false.
    ASSERT_TRUE(kiln::test::FramesUntil([&] { return !check.KeepWaiting(); }, 30s));
    EXPECT_FALSE(fs::exists(dir / "store" / "packaged"));  // a valid packaged copy counts
    int present = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Results go by the position in the caller's vector. That vector is reversed and repeats a
        // name, so answers returned in any sorted order would land on the wrong entries.
        EXPECT_EQ(check.IsDownloaded(i), Handle::IsDownloaded(names[i], false)) << names[i];
        present += check.IsDownloaded(i) ? 1 : 0;
    }
    // Indices 5, 10 and so on up to 600 give 120 valid files. The repeat is listed[5], one of
    // them, and "../outside" adds nothing because it is refused.
    EXPECT_EQ(present, 120 + 3);  // the valid fifth, then packaged, unknown and the repeat
    EXPECT_THROW(check.IsDownloaded(names.size()), engine::ArgumentError);

    // Decided by the lists alone: over at once. Dropped unfinished: the workers stop safely.
    PresenceCheck listsOnly({"packaged", "unknown"});
    EXPECT_FALSE(listsOnly.KeepWaiting());
    // The verdict is available without a single frame, since neither name needs a stored file to
    // be read.
    EXPECT_TRUE(listsOnly.IsDownloaded(0));
    { PresenceCheck dropped(names); }
    // Frames go on after the check is gone, so a step still queued for it would run here.
    for (int i = 0; i < 5; ++i) {
        engine::Engine::Frame();
    }
}

TEST_F(ThreadedAssetConfigHandleTest, FileNamesOutsideTheStoreAreNeverTouched) {
    // Outside files that a hostile list names, with a valid packaged copy that would otherwise
    // delete the stored one.
    WriteFile(dir / "outside.txt", "body");
    // With this link a name can leave the store without containing ".." or starting with a slash,
    // so looking at the text of a name is not enough.
    fs::create_symlink(dir, dir / "store" / "link");
    // Four ways out of the store: a parent path, an absolute path, backslashes as separators, and
    // a link. The third is escaped twice, once for C++ and once for the JSON that FileList writes
    // without escaping.
    const std::vector<std::string> hostile = {"../outside.txt", (dir / "outside.txt").string(),
                                              "a\\\\..\\\\outside.txt", "link/outside.txt"};
    WriteFile(dir / "content" / "assetVersion.txt", VERSIONS);
    const auto md5 = [](const std::string&) { return Util::MD5String("body"); };
    std::vector<std::string> names = hostile;
    names.push_back("fine");
    WriteFile(dir / "content" / "assetList.txt", FileList({{"slotA", names}}, md5));
    WriteFile(dir / "server" / "assetList.txt", FileList({{"slotA", names}}, md5));
    ASSERT_EQ(Run(&Handle::ReadAPPVersion), 1);
    ASSERT_EQ(Run(&Handle::ReadAppFileList), 1);
    UseServer();
    ASSERT_EQ(Run(&Handle::ReadRemoteFileList), 1);

    for (const std::string& name : hostile) {
        // The list parser has turned each doubled backslash into one, so the name to ask for, and
        // the one in the log, is the shorter form.
        const std::string listed = name == hostile[2] ? "a\\..\\outside.txt" : name;
        // The packaged digest matches the listed one, so without the refusal the answer would be
        // true. False shows that the name is checked before the packaged copy is considered.
        EXPECT_FALSE(Handle::IsDownloaded(listed, false)) << listed;
        EXPECT_FALSE(Handle::IsDownloaded(listed, true)) << listed;
        EXPECT_TRUE(Logged("IsDownloaded refuses the file name " + listed)) << listed;
    }
    // The outside file still has its content: the step that deletes a surplus stored copy was not
    // reached for these names.
    EXPECT_EQ(ReadFile(dir / "outside.txt"), "body");
    // The ordinary name is the control. It has no stored copy and is present through the packaged
    // one, so the setup itself does not cause the refusals.
    EXPECT_TRUE(Handle::IsDownloaded("fine", false));
}

TEST_F(ThreadedAssetConfigHandleTest, LookUpsAndClear) {
    UseServer();
    WriteFile(dir / "content" / "assetVersion.txt", VERSIONS);
    WriteFile(dir / "content" / "assetList.txt", FileList({{"slotA", {"a1"}}}));
    WriteFile(dir / "server" / "assetVersion.txt", VERSIONS);
    WriteFile(dir / "server" / "assetList.txt", FileList({{"slotA", {"a1", "a2"}}}));
    for (auto reader :
         {&Handle::ReadAPPVersion, &Handle::ReadAppFileList, &Handle::ReadRemoteVersion,
          &Handle::ReadRemoteFileList, &Handle::ReadRunModeConfig}) {
        // The run mode reader completes as well, although neither of its files exists, because it
        // falls back to the defaults.
        ASSERT_EQ(Run(reader), 1);
    }
    Handle::SetLocalVersion("slotA", "1.0.2");

    const auto node = Handle::GetRemoteFileList("slotA");
    ASSERT_TRUE(node);
    EXPECT_EQ(Handle::GetAssetFileInfo(node, "a2")->fileName, "a2");
    EXPECT_EQ(Handle::GetAssetFileInfo(node, "none"), nullptr);
    // A null node is accepted and finds nothing, so the result of GetRemoteFileList can be passed
    // on unchecked.
    EXPECT_EQ(Handle::GetAssetFileInfo(nullptr, "a2"), nullptr);
    // Compares pointers, not contents: the name map and the node share one record, so a change
    // made through either is seen by both.
    EXPECT_EQ(Handle::GetAssetFileInfo("a2"), node->assetFiles[1]);
    // The look-up by name alone raises for an unknown file, while the one within a node returns
    // null.
    EXPECT_THROW(Handle::GetAssetFileInfo("none"), engine::KeyNotFoundError);
    EXPECT_EQ(Handle::GetRemoteFileList("none"), nullptr);
    EXPECT_EQ(Handle::GetGameVersion(nullptr, "slotA"), nullptr);
    EXPECT_EQ(Handle::GetGameVersion(Handle::AppVersion(), "slotC")->version, "3.0");

    // Forgets what can change while the application runs, the installed and the remote lists. The
    // packaged lists and the run mode record stay loaded.
    Handle::Clear();
    EXPECT_FALSE(Handle::LocalVersion());
    EXPECT_FALSE(Handle::RemoteVersion());
    EXPECT_FALSE(Handle::RemoteFileRoot());
    EXPECT_TRUE(Handle::RemoteFilesVersion().empty());
    EXPECT_TRUE(Handle::AppVersion());
    EXPECT_TRUE(Handle::AppFileRoot());
    EXPECT_EQ(Handle::AppFilesVersion().size(), 1u);
    EXPECT_TRUE(Handle::RunModeConfig());
    EXPECT_TRUE(Handle::IsDownloaded("a2", false));  // nothing current known after Clear
    EXPECT_EQ(Handle::GetLocalVersionInfo("slotA")->version, "1.0.2");  // read again lazily
}

}  // namespace
