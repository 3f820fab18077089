// The download queue against a real content server on loopback and real files in the store.
#include "resources/loader_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "resources/content_server.h"

namespace {

using namespace kiln::test;
using Info = std::shared_ptr<AssetUpdaterDownloadInfo>;

// The tests publish files, queue them by group and run frames until the groups complete, looking
// into the queue's static lists and counters on the way. Those lists are shared by all groups: a
// loader waits in waitingList, moves to workingList while it holds one of the MaxLoadCount slots,
// and stays in CacheList until it has completed. The listener in SetUp records progress as pairs
// of downloaded and total bytes.
class ThreadedLoaderQueueTest : public DownloadFixture {
protected:
    void SetUp() override {
        DownloadFixture::SetUp();
        Messenger::AddListener<Info>("UPDATE_PROGRESS", [this](Info info) {
            progress.push_back({info->downloaded, info->total});
        });
    }

    std::map<std::string, std::string> Files(int count, std::size_t size) {
        std::map<std::string, std::string> files;
        for (int i = 0; i < count; ++i) {
            // The content is derived from the name, so each file has its own bytes and a mix-up
            // between two downloads would show in the comparison.
            const std::string name = "pkg/file" + std::to_string(i) + ".bin";
            files[name] = Content(name, size);
        }
        return files;
    }
    // Names come out in the map's sorted order, so the first entry for Files() is "pkg/file0.bin".
    std::vector<std::string> Names(const std::map<std::string, std::string>& files) {
        std::vector<std::string> names;
        for (const auto& [name, content] : files) {
            names.push_back(name);
        }
        return names;
    }

    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
};

TEST_F(ThreadedLoaderQueueTest, TenFilesThroughOneGroupFiveAtOnceCompletingOnce) {
    const auto files = Files(10, 100 * 1024);
    Publish("slot", files);
    // Slowing the server makes the transfers overlap; with instant answers the five slots might
    // never be seen busy at the same time.
    server->SetSliceDelay(2ms);
    auto group = LoaderQueue::Load(Records(Names(files)), "slot");
    int completions = 0;
    group->AddCompleted([&](std::shared_ptr<LoaderQueue> done) {
        ++completions;
        EXPECT_EQ(done, group);
        // Every file is installed and verified when the group completes.
        for (const auto& [name, content] : files) {
            EXPECT_TRUE(ReadFile(StoreFile(name)) == content) << name;
        }
    });
    group->Start();
    // Start fills the slots before it returns, without a frame being run: five of the ten files
    // hold a slot and the other five keep waiting.
    EXPECT_EQ(LoaderQueue::_curLoadCount, 5);
    EXPECT_EQ(LoaderQueue::workingList.size(), 5u);
    EXPECT_EQ(LoaderQueue::waitingList.size(), 5u);
    ASSERT_TRUE(RunUntil([&] { return completions > 0; }));
    // Extra frames and message rounds after the first completion give a wrongly repeated one the
    // chance to show up.
    for (int i = 0; i < 20; ++i) {
        engine::Engine::Frame();
        Messenger::Update();
    }
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(group->State(), LoaderQueue::WorkState::Success);
    EXPECT_EQ(LoaderQueue::_curLoadCount, 0);
    EXPECT_TRUE(LoaderQueue::workingList.empty());
    EXPECT_TRUE(LoaderQueue::CacheList.empty());
    EXPECT_LE(server->MaxRunning(), 5);
    // Reaching five matters as much as not exceeding it: a queue that ran its files one by one
    // would pass the check above.
    EXPECT_EQ(server->MaxRunning(), 5);
    ASSERT_FALSE(progress.empty());
    // Pairs compare by downloaded bytes first, so sorted order means that the reported progress
    // never falls back.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // Ten files of 102400 bytes make 1024000 in both fields, so the last report shows the group as
    // complete.
    EXPECT_EQ(progress.back().first, 10 * 100 * 1024);
    EXPECT_EQ(progress.back().second, 10 * 100 * 1024);
    EXPECT_EQ(group->LoadInfo()->downloaded, group->LoadInfo()->total);
    for (const auto& [name, content] : files) {
        EXPECT_FALSE(fs::exists(StoreFile(name + ".download"))) << name;
    }
}

TEST_F(ThreadedLoaderQueueTest, ListFormPutsTheListAtTheFrontInReverseOrder) {
    Publish("slot", {{"slot/a", "1"}, {"slot/b", "2"}, {"slot/c", "3"}, {"slot/w", "4"}});
    std::shared_ptr<Loader> waiting;
    // With no slot to give, each loader stays in the waiting list, where its position can be
    // examined.
    LoaderQueue::MaxLoadCount = 0;  // nothing starts
    LoaderQueue::Load("slot/w", waiting, "other");
    LoaderQueue::Load(Records({"slot/a", "slot/b", "slot/c"}), "slot");
    std::vector<std::string> order;
    for (const auto& loader : LoaderQueue::waitingList) {
        order.push_back(loader->uri);
    }
    // Each listed file is pushed to the front in turn, so the last one, "slot/c", ends up first.
    // The whole list passes "slot/w", which had been waiting before it.
    EXPECT_EQ(order, (std::vector<std::string>{"slot/c", "slot/b", "slot/a", "slot/w"}));
    // The same name again gives the same loader, standing twice in the waiting list.
    std::shared_ptr<Loader> again;
    LoaderQueue::Load("slot/w", again, "other");
    EXPECT_EQ(again, waiting);
    EXPECT_EQ(std::count(LoaderQueue::waitingList.begin(), LoaderQueue::waitingList.end(), again),
              2);
}

TEST_F(ThreadedLoaderQueueTest, ProgressStaysBelowTheSizeUntilVerified) {
    const std::string content = Content("slot/big", 1000);
    Publish("slot", {{"slot/big", content}});
    // The record is shared with the file list and not a snapshot, so the listener below reads its
    // download count as it changes.
    auto record = Record("slot/big");
    std::vector<std::int64_t> seen;
    std::shared_ptr<Loader> loader;
    auto group = LoaderQueue::Load("slot/big", loader, "slot");
    loader->add_OnStatusChange([&](LoadState status, std::shared_ptr<Loader>) {
        if (status == LoadState::Loading) {
            seen.push_back(record->download);
        }
    });
    bool done = false;
    group->AddCompleted([&](std::shared_ptr<LoaderQueue>) { done = true; });
    ASSERT_TRUE(RunUntil([&] { return done; }));
    ASSERT_FALSE(seen.empty());
    // The full 1000 would make the file look finished before its MD5 is checked, so the count may
    // reach 999 at most while loading. The last byte is added once the file is verified.
    EXPECT_LE(*std::max_element(seen.begin(), seen.end()), 999);
    EXPECT_EQ(record->download, 1000);
}

// Faults that end an attempt: each is retried and the good copy arrives; a valid installed file
// is never replaced by a bad one.
TEST_F(ThreadedLoaderQueueTest, FailedAttemptsAreRetriedAndNeverInstalled) {
    struct Case {
        Fault fault;
        int times;
        const char* logged;  // a log text each failed attempt leaves, or ""
    };
    // No count exceeds three, the number of retries, so each case recovers within its first series
    // of attempts and never reaches LoadFail.
    const std::vector<Case> cases = {
        {Fault::Status404, 2, "responseCode: 404"},
        {Fault::Status500, 3, "responseCode: 500"},
        {Fault::Corrupt, 3, " CompleteContent uri:slot/f len :"},
        {Fault::CloseMidBody, 2, " CompleteContent uri:slot/f len :"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        // Cases share static queue state, the file list and the log. Without these resets a loader
        // or a log line of the previous case could satisfy the checks of the next one.
        LoaderQueue::ResetAll();
        AssetConfigHandle::ResetAll();
        TestLog().Clear();
        fs::remove(StoreFile("slot/f"));
        const std::string content = Content("slot/f" + std::to_string(c.times), 64 * 1024);
        Publish("slot", {{"slot/f", content}});
        server->AddFault("slot/f", c.fault, c.times);
        // The server's request count runs on across the cases, so only the difference belongs to
        // this one.
        const int before = server->Requests("slot/f");
        std::shared_ptr<Loader> loader;
        bool done = false;
        auto group = LoaderQueue::Load("slot/f", loader, "slot");
        group->AddCompleted([&](std::shared_ptr<LoaderQueue>) { done = true; });
        // The installed file is never anything but the verified content.
        ASSERT_TRUE(RunUntil([&] {
            if (fs::exists(StoreFile("slot/f"))) {
                EXPECT_TRUE(ReadFile(StoreFile("slot/f")) == content);
            }
            return done;
        }));
        // Each fault costs one request and the good copy one more: the 404 case makes 3 requests
        // and ends with 2 retries.
        EXPECT_EQ(server->Requests("slot/f") - before, c.times + 1);
        EXPECT_EQ(loader->retryTimes, c.times);
        EXPECT_TRUE(TestLog().Contains(c.logged));
        EXPECT_TRUE(ReadFile(StoreFile("slot/f")) == content);
        EXPECT_FALSE(fs::exists(StoreFile("slot/f.download")));
    }
}

TEST_F(ThreadedLoaderQueueTest, AfterThreeRetriesTheLoaderFailsAndIsQueuedAgainAtTheBack) {
    const std::string content = Content("slot/f", 4096);
    Publish("slot", {{"slot/f", content}, {"slot/g", "gg"}});
    const std::string old = "old valid copy";
    WriteFile(StoreFile("slot/f"), old);
    // Four of the five faults are used up by the first series, the first try and its three
    // retries. The fifth meets the next start, so the sixth request is the first to get good
    // bytes.
    server->AddFault("slot/f", Fault::Corrupt, 5);
    // A single slot makes the order visible: "slot/g" can run only once "slot/f" gives the slot
    // up.
    LoaderQueue::MaxLoadCount = 1;
    std::shared_ptr<Loader> loader;
    std::vector<LoadState> states;
    auto group = LoaderQueue::Load("slot/f", loader, "slot");
    loader->add_OnStatusChange([&](LoadState status, std::shared_ptr<Loader>) {
        // Loading is reported repeatedly during a transfer, so it is left out to make the first
        // entry the outcome of the series.
        if (status != LoadState::Loading) {
            states.push_back(status);
        }
    });
    std::shared_ptr<Loader> other;
    LoaderQueue::MaxLoadCount = 1;
    LoaderQueue::Load("slot/g", other, "slot");
    ASSERT_TRUE(RunUntil([&] { return !states.empty(); }));
    EXPECT_EQ(states.front(), LoadState::LoadFail);
    EXPECT_EQ(loader->error(), "Loader Fail ");
    // One first try and three retries. Had the failed file kept its slot and gone on, a fifth
    // request could already be counted here.
    EXPECT_EQ(server->Requests("slot/f"), 4);
    EXPECT_TRUE(ReadFile(StoreFile("slot/f")) == old);  // the valid old copy stays
    // "slot/g" waited behind "slot/f" and now runs; "slot/f" waits at the back.
    EXPECT_EQ(LoaderQueue::workingList.front(), other);
    EXPECT_EQ(LoaderQueue::waitingList.back(), loader);
    bool done = false;
    // Subscribing this late is enough, since the failure has not completed the group.
    group->AddCompleted([&](std::shared_ptr<LoaderQueue>) { done = true; });
    ASSERT_TRUE(RunUntil([&] { return done; }));
    // One attempt per later start: the fifth request was bad too, the sixth good.
    EXPECT_EQ(server->Requests("slot/f"), 6);
    EXPECT_TRUE(ReadFile(StoreFile("slot/f")) == content);
}

TEST_F(ThreadedLoaderQueueTest, PauseSendsRunningFilesToTheBackAndUnpauseRestartsThem) {
    const auto files = Files(7, 512 * 1024);
    Publish("slot", files);
    server->SetSliceDelay(5ms);
    auto group = LoaderQueue::Load(Records(Names(files)), "slot");
    bool done = false;
    group->AddCompleted([&](std::shared_ptr<LoaderQueue>) { done = true; });
    group->Start();
    // Waiting until every running loader has received bytes makes the pause hit transfers that are
    // under way, not ones that are only about to start.
    ASSERT_TRUE(RunUntil([&] {
        return std::all_of(LoaderQueue::workingList.begin(), LoaderQueue::workingList.end(),
                           [](const auto& l) { return l->downloadedBytes() > 0; });
    }));
    // A copy is needed because Pause empties the working list. It also keeps the running order for
    // the comparison below.
    const std::vector<std::shared_ptr<Loader>> running(LoaderQueue::workingList.begin(),
                                                       LoaderQueue::workingList.end());
    group->Pause();
    EXPECT_EQ(group->State(), LoaderQueue::WorkState::Canceled);
    EXPECT_EQ(LoaderQueue::_curLoadCount, 0);
    EXPECT_TRUE(LoaderQueue::workingList.empty());
    // The text has to match the queue's log message letter by letter, including its spelling.
    EXPECT_EQ(LogCount("pasue uri:"), 5);
    const std::vector<std::shared_ptr<Loader>> back(std::prev(LoaderQueue::waitingList.end(), 5),
                                                    LoaderQueue::waitingList.end());
    // The paused loaders go behind the two files that had been waiting all along, in the order in
    // which they were running.
    EXPECT_EQ(back, running);
    for (const auto& loader : running) {
        // Received bytes are thrown away and not kept for resuming, so a restarted file is loaded
        // from its first byte.
        EXPECT_EQ(loader->downloadedBytes(), 0);
        EXPECT_FALSE(fs::exists(StoreFile(loader->uri)));
    }
    // These frames would let a transfer that survived the pause finish, or let the queue start one
    // of the waiting files by itself.
    for (int i = 0; i < 30; ++i) {
        engine::Engine::Frame();
    }
    EXPECT_FALSE(done);
    EXPECT_EQ(engine::HttpClient::ActiveCount(), 0u);
    group->Unpause();
    EXPECT_EQ(LoaderQueue::_curLoadCount, 5);
    ASSERT_TRUE(RunUntil([&] { return done; }));
    for (const auto& [name, content] : files) {
        EXPECT_TRUE(ReadFile(StoreFile(name)) == content) << name;
    }
}

TEST_F(ThreadedLoaderQueueTest, TwoGroupsSharingALoaderReleaseOneSlot) {
    Publish("slot", {{"slot/shared", Content("slot/shared", 8192)}, {"slot/own", "x"}});
    // No slot is free while the groups are built, so both can register for "slot/shared" before it
    // starts to load.
    LoaderQueue::MaxLoadCount = 0;
    auto first = LoaderQueue::Load(Records({"slot/shared"}), "first");
    auto second = LoaderQueue::Load(Records({"slot/shared", "slot/own"}), "second");
    LoaderQueue::MaxLoadCount = 5;
    int firstDone = 0;
    int secondDone = 0;
    first->AddCompleted([&](std::shared_ptr<LoaderQueue>) { ++firstDone; });
    second->AddCompleted([&](std::shared_ptr<LoaderQueue>) { ++secondDone; });
    // Starting the first group also starts "slot/own", which only the second one asked for,
    // because the waiting list and the slots are common to all groups.
    first->Start();
    EXPECT_EQ(LoaderQueue::_curLoadCount, 2);  // "slot/shared" once, "slot/own"
    ASSERT_TRUE(RunUntil([&] { return firstDone > 0 && secondDone > 0; }));
    // Both groups hear the shared loader complete, but its slot may be given back only once. A
    // second release would push the count below zero and allow more transfers than the limit.
    EXPECT_EQ(LoaderQueue::_curLoadCount, 0);
    EXPECT_TRUE(LoaderQueue::workingList.empty());
    EXPECT_TRUE(LoaderQueue::waitingList.empty());
    EXPECT_EQ(firstDone, 1);
    EXPECT_EQ(secondDone, 1);
}

// A group hears a loader until it completes and never after, nor after the group is gone; its
// subscriptions follow loaders by id, so a new loader where a dropped one lived is heard too.
TEST_F(ThreadedLoaderQueueTest, GroupsUnsubscribeWhenALoaderCompletesAndWhenTheyDie) {
    Publish("slot", {{"slot/a", Content("slot/a", 3000)}, {"slot/b", Content("slot/b", 2000)}});
    // The group starts out empty, and files are added through its own Load, which returns the
    // loader so that the test can go on using it after completion.
    auto group = LoaderQueue::Load(Records({}), "slot");
    std::shared_ptr<Loader> done;
    bool completed = false;
    group->AddCompleted([&](std::shared_ptr<LoaderQueue>) { completed = true; });
    done = group->Load("slot/a", LoaderQueue::WorkPriority::Low);
    group->Start();
    ASSERT_TRUE(RunUntil([&] { return completed; }));
    progress.clear();
    // The states are set by hand on a loader that has completed. Had the group kept its
    // subscription, these calls would produce progress again and change the record.
    done->SetStatus(LoadState::Loading);  // a completed loader: nobody listens any more
    done->SetStatus(LoadState::LoadComplete);
    // Messages are pumped once before the check, so a broadcast still waiting for delivery would
    // be seen.
    Messenger::Update();
    EXPECT_TRUE(progress.empty());
    // The count is still the full 3000 bytes of the finished download, untouched by the states set
    // above.
    EXPECT_EQ(Record("slot/a")->download, 3000);

    // A loader dropped from the cache without completing, and a new one for the same file: the
    // new loader is heard, wherever it was allocated.
    LoaderQueue::MaxLoadCount = 0;
    // Only a weak pointer is kept, so that the test itself does not keep the loader alive.
    std::weak_ptr<Loader> dropped = group->Load("slot/b", LoaderQueue::WorkPriority::Low);
    LoaderQueue::CacheList.erase("slot/b");
    LoaderQueue::waitingList.clear();
    // The cache and the waiting list have let go of the loader, so its expiry shows that the group
    // does not own the loaders it listens to. The memory is free for a new loader from here on.
    ASSERT_TRUE(dropped.expired());
    completed = false;
    auto again = group->Load("slot/b", LoaderQueue::WorkPriority::Low);
    LoaderQueue::MaxLoadCount = 5;
    group->Unpause();  // the group was done: it starts again
    ASSERT_TRUE(RunUntil([&] { return completed; }));
    EXPECT_EQ(again->Status(), LoadState::LoadComplete);

    // A group destroyed while a loader it waits for lives on.
    LoaderQueue::MaxLoadCount = 0;
    std::shared_ptr<Loader> orphan;
    LoaderQueue::Load("slot/a", orphan, "short-lived");
    // The test did not keep the group that Load returned, so it is dropped with this entry, while
    // `orphan` keeps the loader alive.
    LoaderQueue::GroupLoader.erase("short-lived");
    progress.clear();
    orphan->SetStatus(LoadState::Loading);
    // Both states reach a loader whose group is gone. A subscription left behind would call into a
    // destroyed group here.
    orphan->SetStatus(LoadState::LoadComplete);
    Messenger::Update();
    EXPECT_TRUE(progress.empty());
}

TEST_F(ThreadedLoaderQueueTest, AServerStoppedDuringTheDownloadIsWaitedFor) {
    const auto files = Files(6, 256 * 1024);
    Publish("slot", files);
    const std::string old = "old";
    // One file has an older copy installed, so the outage is tested both for replacing a file and
    // for creating one.
    WriteFile(StoreFile(Names(files)[0]), old);
    server->SetSliceDelay(3ms);
    auto group = LoaderQueue::Load(Records(Names(files)), "slot");
    bool done = false;
    group->AddCompleted([&](std::shared_ptr<LoaderQueue>) { done = true; });
    group->Start();
    ASSERT_TRUE(RunUntil([&] { return group->LoadInfo()->downloaded > 0; }));
    // The port is remembered because the base URL contains it: the server must come back at the
    // same address for the waiting loaders to find it.
    const int port = server->Port();
    server->Stop();
    // At each moment a file is absent, complete and new, or, for the first name only, the old
    // copy. A partly written file under its final name would match none of these.
    auto installedIsOldOrNew = [&] {
        for (const auto& [name, content] : files) {
            if (fs::exists(StoreFile(name))) {
                const std::string text = ReadFile(StoreFile(name));
                EXPECT_TRUE(text == content || (name == Names(files)[0] && text == old)) << name;
            }
        }
    };
    // Attempts fail while it is away; with every retry spent, the files wait and come back.
    RunUntil([&] {
        installedIsOldOrNew();
        // Files that finished before the stop have left the cache, so only unfinished ones are
        // examined. More than 3 means that the first try and its three retries have all failed.
        return std::all_of(LoaderQueue::CacheList.begin(), LoaderQueue::CacheList.end(),
                           [](const auto& e) { return e.second->retryTimes > 3; });
    });
    // The group must still be waiting: spent retries neither complete it nor drop its files.
    EXPECT_FALSE(done);
    server->Listen(port);
    ASSERT_EQ(server->Port(), port);
    // A loader that failed often waits out its back-off first: at most MAX_RETRY_DELAY.
    const auto backOff = std::chrono::seconds(static_cast<int>(Loader::MAX_RETRY_DELAY));
    ASSERT_TRUE(RunUntil(
        [&] {
            installedIsOldOrNew();
            return done;
        },
        backOff + 30s));
    for (const auto& [name, content] : files) {
        EXPECT_TRUE(ReadFile(StoreFile(name)) == content) << name;
    }
}

TEST_F(ThreadedLoaderQueueTest, ALoaderCanBeAwaitedByATask) {
    Publish("slot", {{"slot/t", "task bytes"}});
    std::shared_ptr<Loader> loader;
    LoaderQueue::Load("slot/t", loader, "default");
    bool resumed = false;
    // The loader and the flag are passed as parameters and not captured. A coroutine keeps its
    // parameters in its own frame, but captures live in the lambda object, a temporary that is
    // gone by the time the task resumes. The flag is a reference to a local of this test, which
    // stays alive while RunUntil runs.
    ThreadManager::Instance()->MainThread(
        [](std::shared_ptr<Loader> l, bool& flag) -> engine::Task {
            // The task is suspended here until the loader has finished, so the flag is set only
            // after that.
            co_await *l;
            flag = true;
        }(loader, resumed));
    ASSERT_TRUE(RunUntil([&] { return resumed; }));
    EXPECT_EQ(loader->Status(), LoadState::LoadComplete);
    EXPECT_EQ(ReadFile(StoreFile("slot/t")), "task bytes");
}

}  // namespace

namespace {

using namespace kiln::test;

// These tests need no progress listener, so the plain fixture is enough.
class ThreadedLoaderLeftoverTest : public DownloadFixture {};

TEST_F(ThreadedLoaderLeftoverTest, ALeftoverTemporaryFileIsRemovedAtTheNextAttempt) {
    const std::string content = Content("left", 40000);
    Publish("slot", {{"dir/left", content}});
    // The planted file is longer than zero bytes and not a prefix of the real content, so
    // appending to it could never produce a file that verifies.
    WriteFile(StoreFile("dir/left.download"), "half of an attempt that never ended");
    WriteFile(StoreFile("dir/left"), "old");
    std::shared_ptr<Loader> loader;
    bool done = false;
    // The form that takes a single name starts the transfer without a call to Start, which is why
    // the temporary file can be examined right away.
    auto group = LoaderQueue::Load("dir/left", loader, "slot");
    // The attempt writes a fresh temporary file; the old one is gone at once.
    EXPECT_EQ(fs::file_size(StoreFile("dir/left.download")), 0u);
    group->AddCompleted([&](std::shared_ptr<LoaderQueue>) { done = true; });
    ASSERT_TRUE(RunUntil([&] { return done; }));
    EXPECT_TRUE(ReadFile(StoreFile("dir/left")) == content);
    EXPECT_FALSE(fs::exists(StoreFile("dir/left.download")));
    // The leftover is cleared as part of the first attempt and does not cost a retry.
    EXPECT_EQ(loader->retryTimes, 0);
}

}  // namespace
