// The download queue against a hostile content server on loopback: file lists naming the store's
// own files and paths outside the store, connections that are refused, bodies that never end
// and bytes that never verify.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "content/file_util.h"
#include "content/store_files.h"
#include "engine/time.h"
#include "resources/content_server.h"
#include "resources/loader_queue.h"

namespace {

using namespace kiln::test;

// Each test plants hostile input on a loopback server, drives the queue or a single loader by
// running frames, and then compares requests, log lines and store files with what was there
// before. The listener set in SetUp collects "UPDATE_FAIL" broadcasts in `failures`, group name
// first and file name second, in the order they are heard.
class ThreadedHostileContentTest : public DownloadFixture {
protected:
    void SetUp() override {
        DownloadFixture::SetUp();
        Messenger::AddListener<std::string, std::string>(
            "UPDATE_FAIL", [this](std::string group, std::string file) {
                failures.emplace_back(std::move(group), std::move(file));
            });
    }

    // The current file list with records of the test's choosing (served bytes may differ).
    void PublishList(const std::vector<std::pair<std::string, std::string>>& listed) {
        std::string json = R"({"assetNodes": [{"gameName": "slot", "assetFiles": [)";
        for (std::size_t i = 0; i < listed.size(); ++i) {
            // MD5 and size come from the listed content, not from what the server holds under that
            // name, so a test can list 28 bytes and serve something else entirely.
            const auto& [name, content] = listed[i];
            json += std::string(i ? "," : "") + R"({"fileName": ")" + name + R"(", "md5": ")" +
                    Util::MD5String(content) + R"(", "size": )" + std::to_string(content.size()) +
                    R"(, "pgkName": "slot"})";
        }
        json += "]}]}";
        server->Put("assetList.txt", json);
        // Reading the list is a task that needs frames to finish. The root stays null until then,
        // so tests may rely on the listed records only after this wait.
        ThreadManager::Instance()->MainThread(AssetConfigHandle::ReadRemoteFileList(nullptr));
        ASSERT_TRUE(RunUntil([] { return AssetConfigHandle::RemoteFileRoot() != nullptr; }));
    }

    // Every regular file directly in the store folder, with its bytes.
    std::map<std::string, std::string> RootFiles() const {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(dir / "store")) {
            if (entry.is_regular_file()) {
                files[entry.path().filename().string()] = ReadFile(entry.path());
            }
        }
        return files;
    }

    // Frames until `seconds` of unscaled time have passed.
    void RunFor(double seconds) {
        const double end = engine::Time::UnscaledTime() + seconds;
        // The span is measured in unscaled engine time, while 120s is RunUntil's own limit. A
        // longer span than the 60 seconds used below has to stay under that limit.
        ASSERT_TRUE(RunUntil([end] { return engine::Time::UnscaledTime() >= end; }, 120s));
    }

    std::vector<std::pair<std::string, std::string>> failures;
};

TEST_F(ThreadedHostileContentTest, StoreFilesAndPathsOutsideAPackageAreNeverRequested) {
    WriteFile(StoreFile(Global::RunModeConfigName), R"({"good": "config"})");
    WriteFile(StoreFile(Global::AssetVersionFileName), R"({"good": "versions"})");
    WriteFile(StoreFile("preferences.json"), R"({"good": "preferences"})");
    // This is taken after the good copies are written and before any download, so the later
    // comparison of names and bytes shows overwritten, added and removed root files alike.
    const auto rootBefore = RootFiles();
    const std::vector<std::string> hostile = {
        "runmodeconfig.txt",
        "preferences.json",
        "assetVersion.txt",
        std::string(StoreFiles::VERIFIED_INDEX),
        std::string(StoreFiles::INSTALL_JOURNAL),
        "./runmodeconfig.txt",
        "loose.bin",
        "../x",
        "/abs",
        "slot/../../x",
    };
    std::vector<std::pair<std::string, std::string>> listed;
    for (const auto& name : hostile) {
        // Every hostile name is both listed and served with matching bytes. Neither a missing file
        // nor a failed verification can therefore explain why nothing arrives; only the refusal of
        // the name can.
        listed.emplace_back(name, "planted by the server");
        server->Put(name, "planted by the server");
    }
    const std::string good = Content("slot/ok", 5000);
    listed.emplace_back("slot/ok", good);
    server->Put("slot/ok", good);
    PublishList(listed);

    std::vector<std::string> names;
    for (const auto& [name, content] : listed) {
        names.push_back(name);
    }
    auto group = LoaderQueue::Load(Records(names), "slot");
    bool done = false;
    group->AddCompleted([&](std::shared_ptr<LoaderQueue>) { done = true; });
    group->Start();
    // Ten of the eleven files are refused, and the group still completes: a refused name must not
    // leave its group waiting.
    ASSERT_TRUE(RunUntil([&] { return done; }));

    int requests = 0;
    for (const auto& name : hostile) {
        SCOPED_TRACE(name);
        requests += server->Requests(name);
        EXPECT_EQ(server->Requests(name), 0);
        EXPECT_EQ(LogCount("Loader refuses the file name " + name + ":"), 1);
        // A refusal is also reported to the scripts under the group's name, so it does not pass
        // unnoticed although the group completes.
        EXPECT_NE(std::find(failures.begin(), failures.end(), std::pair{std::string("slot"), name}),
                  failures.end());
    }
    EXPECT_EQ(RootFiles(), rootBefore);
    // Both "../x" and "slot/../../x" lead here from the store: the first climbs one level, the
    // second enters slot and climbs two.
    EXPECT_FALSE(fs::exists(dir / "x"));
    EXPECT_FALSE(fs::exists("/abs"));
    EXPECT_TRUE(ReadFile(StoreFile("slot/ok")) == good);
    // Only the package folder gained a file.
    int written = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir / "store")) {
        // Files directly in the store folder are skipped because the RootFiles comparison already
        // covers them. What remains is the content of subfolders, where "slot/ok" must be the only
        // file.
        if (entry.is_regular_file() && entry.path().parent_path() != dir / "store") {
            EXPECT_EQ(entry.path(), StoreFile("slot/ok"));
            ++written;
        }
    }
    EXPECT_EQ(written, 1);
    std::printf("refused names: %zu, requests for them: %d, files written outside slot/: 0\n",
                hostile.size(), requests);
}

TEST_F(ThreadedHostileContentTest, TheDownloadPathRuleTakesPackageFilesOnly) {
    struct Case {
        const char* name;
        bool allowed;
    };
    // The rule asks for more than staying inside the store. "../store/slot/a" leads back into it
    // and is still refused, and "assetVersion.txt" is refused at the root but taken below "slot/".
    // "slot/" names no file, and "./slot" would land directly in the store folder, whereas
    // "slot/./a" still lies within a package.
    const std::vector<Case> cases = {
        {"mainshell/Lua/main.lua", true},
        {"slot/assetVersion.txt", true},
        {"slot/./a", true},
        {"assetVersion.txt", false},
        {"a", false},
        {"slot/", false},
        {"./slot", false},
        {"", false},
        {"../store/slot/a", false},
        {"/etc/passwd", false},
    };
    for (const Case& c : cases) {
        std::string path = "unchanged";
        std::string reason;
        EXPECT_EQ(FileUtil::TryGetDownloadPath(c.name, path, reason), c.allowed) << c.name;
        // The two outputs exclude each other: on success the path is written and the reason stays
        // empty, on refusal the path keeps its old value and the reason is filled.
        EXPECT_EQ(path == "unchanged", !c.allowed) << c.name;
        EXPECT_EQ(reason.empty(), c.allowed) << c.name;
    }
}

// A transfer that cannot connect fails (status, error, every retry spent) and leaves the
// installed file as it was, with and without a current file list.
TEST_F(ThreadedHostileContentTest, ARefusedConnectionFailsAndKeepsTheInstalledFile) {
    for (const bool withList : {false, true}) {
        SCOPED_TRACE(withList);
        // This drops the list of the previous round or test, so that the first round really runs
        // without one.
        AssetConfigHandle::ResetAll();
        server->Stop();
        // Port 0 lets the system pick a free port, which may differ from the last one, so the base
        // URL has to be stored again before a list can be read. The second round also needs the
        // restart because the first one ended with the server stopped.
        server->Listen(0);
        engine::Preferences::SetString(Global::KILN_KEY_HOTSERVERURL, server->BaseUrl());
        if (withList) {
            PublishList({{"slot/old", "the new bytes"}});
        }
        const std::string old = "the installed, good bytes";
        WriteFile(StoreFile("slot/old"), old);
        server->Stop();  // its port now refuses connections
        // The loader is created directly and not through the queue, so nothing queues it again
        // after its failure and one series of attempts can be observed alone.
        auto loader = std::make_shared<Loader>("slot/old");
        std::vector<LoadState> states;
        loader->add_OnStatusChange(
            [&](LoadState status, std::shared_ptr<Loader>) { states.push_back(status); });
        loader->Load();
        ASSERT_TRUE(RunUntil([&] { return loader->isDone(); }));
        EXPECT_EQ(loader->Status(), LoadState::LoadFail);
        // Listeners hear one LoadFail for the whole series. Attempts that are still going to be
        // retried raise no status change here.
        EXPECT_EQ(states, std::vector<LoadState>{LoadState::LoadFail});
        EXPECT_EQ(loader->error(), "Loader Fail ");
        // The counter goes up with each failed attempt, the first one included: with a limit of 3
        // it ends at 4.
        EXPECT_EQ(loader->retryTimes, Loader::MaxRetryTimes + 1);
        EXPECT_TRUE(ReadFile(StoreFile("slot/old")) == old);
        EXPECT_FALSE(fs::exists(StoreFile("slot/old.download")));
    }
}

// A server that streams without end for a file listed at 28 bytes: each attempt is stopped at
// the listed size, the store never holds more, and the old file stays.
TEST_F(ThreadedHostileContentTest, AnEndlessBodyIsStoppedAtTheListedSize) {
    constexpr std::size_t LIMIT = 256u << 20;  // what the server sends at most per request
    // The counters are atomic because the handler runs on the server's threads while the test runs
    // frames on its own. They are declared before the server, so they outlive the handlers that
    // refer to them.
    std::atomic<std::size_t> sent{0};
    std::atomic<int> requests{0};
    httplib::Server hostile;
    hostile.Get("/bundles/slot/big", [&](const httplib::Request&, httplib::Response& res) {
        ++requests;
        res.set_chunked_content_provider(
            "application/octet-stream", [&](std::size_t offset, httplib::DataSink& sink) {
                // The listed bytes first, then more for ever.
                static const std::string block(64 * 1024, 'z');
                // The first chunk is exactly the 28 listed bytes, all 'z' like `listedBytes`. The
                // body is thus correct up to the listed size, and only what follows can give it
                // away.
                const std::size_t size = offset == 0 ? 28 : block.size();
                // A failed write means the client has closed the connection; returning false then
                // ends the stream. LIMIT ends it even if the client never does.
                if (offset >= LIMIT || !sink.write(block.data(), size)) {
                    return false;
                }
                sent += size;
                return true;
            });
    });
    std::thread thread;
    const int port = StartLoopbackServer(hostile, thread);
    ASSERT_GT(port, 0);
    const std::string listedBytes(28, 'z');
    // The list has to be read before the base URL changes, because it is put on the fixture's
    // server and the hostile one answers for "slot/big" only.
    PublishList({{"slot/big", listedBytes}});
    engine::Preferences::SetString(Global::KILN_KEY_HOTSERVERURL,
                                   "http://127.0.0.1:" + std::to_string(port) + "/bundles/");
    const std::string old = "the installed copy";
    WriteFile(StoreFile("slot/big"), old);

    std::shared_ptr<Loader> loader;
    LoaderQueue::Load("slot/big", loader, "slot");
    std::int64_t maxWritten = 0;
    // The loader's own count and the size of the temporary file are both sampled, so an excess in
    // either one raises the maximum. Sampling happens in every round of the wait and again at each
    // status change, which may fall between two rounds.
    auto observe = [&] {
        maxWritten = std::max(maxWritten, loader->downloadedBytes());
        if (fs::exists(StoreFile("slot/big.download"))) {
            maxWritten =
                std::max(maxWritten,
                         static_cast<std::int64_t>(fs::file_size(StoreFile("slot/big.download"))));
        }
    };
    loader->add_OnStatusChange([&](LoadState, std::shared_ptr<Loader>) { observe(); });
    ASSERT_TRUE(RunUntil([&] {
        observe();
        return !failures.empty();
    }));
    // A failed file goes back into the queue, so the server is stopped right after the first
    // report; a later start could otherwise add to the number of requests checked below.
    StopLoopbackServer(hostile, thread);
    EXPECT_LE(maxWritten, 28);
    EXPECT_EQ(requests, Loader::MaxRetryTimes + 1);
    EXPECT_EQ(LogCount("Loader stops uri: slot/big: the body exceeds the listed size 28"),
              Loader::MaxRetryTimes + 1);
    EXPECT_TRUE(ReadFile(StoreFile("slot/big")) == old);
    // The total covers all attempts together and still stays below what a single request could
    // have streamed.
    EXPECT_LT(sent.load(), LIMIT);
    std::printf(
        "listed 28 bytes: at most %lld written, %d requests, %zu bytes sent by the server\n",
        static_cast<long long>(maxWritten), requests.load(), sent.load());
}

// Wrong bytes for ever: every failed verification is logged with both sizes and MD5s, attempts
// back off exponentially, and the scripts hear "UPDATE_FAIL" once the retries are spent.
TEST_F(ThreadedHostileContentTest, WrongBytesCostBoundedRequestsAndAreReported) {
    const std::string content = Content("slot/f", 3000);
    Publish("slot", {{"slot/f", content}});
    // The count is far beyond the number of requests possible in the time, so no attempt ever
    // receives good bytes.
    server->AddFault("slot/f", Fault::Corrupt, 100000);
    std::shared_ptr<Loader> loader;
    bool done = false;
    auto group = LoaderQueue::Load("slot/f", loader, "slot");
    group->AddCompleted([&](std::shared_ptr<LoaderQueue>) { done = true; });
    constexpr double SECONDS = 60;
    RunFor(SECONDS);
    const int requests = server->Requests("slot/f");
    // Attempts start at 0, then after 0.25, 0.5, 1, 2, 4, ... seconds.
    const int bound = 1 + static_cast<int>(std::log2(SECONDS / Loader::RETRY_BASE_DELAY + 1));
    // The first series makes MaxRetryTimes + 1 requests. One more proves that the file was queued
    // again after its failure and is still being tried.
    EXPECT_GE(requests, Loader::MaxRetryTimes + 2);
    // With a base of 0.25 s, n delays add up to 0.25 * (2^n - 1) seconds. For 60 s the logarithm
    // of 241 is about 7.9, cut to 7, and the first attempt makes the bound 8. The seventh delay
    // ends at 31.75 s and an eighth would end at 63.75 s, outside the span.
    EXPECT_LE(requests, bound);
    // A group does not complete on a failed file; it keeps waiting while the file is tried again.
    EXPECT_FALSE(done);
    std::string corrupt = content;
    // This rebuilds the bytes the Corrupt fault serves, so the MD5 in the log can be predicted.
    // The length stays 3000, which leaves the MD5 as the only sign of the damage.
    for (char& c : corrupt) {
        c = static_cast<char>(c ^ 0x5a);
    }
    // One fewer than the requests is accepted because the last one may still be under way when the
    // time is up.
    EXPECT_GE(LogCount("Loader verification failed uri: slot/f expected size: 3000 md5: " +
                       Util::MD5String(content) +
                       " received size: 3000 md5: " + Util::MD5String(corrupt)),
              requests - 1);
    ASSERT_FALSE(failures.empty());
    EXPECT_EQ(failures.front(), (std::pair<std::string, std::string>{"slot", "slot/f"}));
    EXPECT_FALSE(fs::exists(StoreFile("slot/f")));
    std::printf("wrong bytes for %.0f s: %d requests (bound %d), %zu UPDATE_FAIL broadcasts\n",
                SECONDS, requests, bound, failures.size());
}

TEST(LoaderRetryDelay, DoublesFromTheBaseUpToTheMaximum) {
    EXPECT_EQ(Loader::RetryDelay(0), 0);
    // The n-th retry waits base * 2^(n - 1), so the fourth waits 8 times the base. Zero retries
    // mean no wait at all.
    EXPECT_EQ(Loader::RetryDelay(1), Loader::RETRY_BASE_DELAY);
    EXPECT_EQ(Loader::RetryDelay(2), 2 * Loader::RETRY_BASE_DELAY);
    EXPECT_EQ(Loader::RetryDelay(4), 8 * Loader::RETRY_BASE_DELAY);
    EXPECT_EQ(Loader::RetryDelay(40), Loader::MAX_RETRY_DELAY);
    // Doubling this often would leave the range of any number type, so the cap must hold for huge
    // counts too and not give way to an overflowed value.
    EXPECT_EQ(Loader::RetryDelay(1 << 30), Loader::MAX_RETRY_DELAY);
}

}  // namespace
