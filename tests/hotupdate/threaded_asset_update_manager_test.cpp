// The version-service query against real version services on loopback: races of seven
// addresses, refusals, unreadable answers, and the updater registry.
#include "hotupdate/asset_update_manager.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <sys/socket.h>
#include "support/analytics_recorder.h"
#include "support/loopback_server.h"

#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "content/env.h"
#include "core/analytics.h"
#include "core/messenger.h"
#include "engine/build_settings.h"
#include "hotupdate/asset_updater.h"
#include "resources/content_server.h"

namespace {

using namespace kiln::test;

// One address of the version service: answers POST /Backend.QueryVersion after a delay.
class VersionServer {
public:
    VersionServer(int delayMs, int status, std::string body)
        : m_delayMs(delayMs), m_status(status), m_body(std::move(body)) {
        m_server.Post("/Backend.QueryVersion",
                      [this](const httplib::Request& req, httplib::Response& res) {
                          m_received = req.body;
                          ++m_requests;
                          for (int i = 0; i < m_delayMs && !m_stopping; ++i) {
                              std::this_thread::sleep_for(1ms);
                          }
                          res.status = m_status;
                          res.set_content(m_body, "application/json");
                      });
        m_server.set_keep_alive_max_count(1);  // stopping waits for no idle connection
        m_port = kiln::test::StartLoopbackServer(m_server, m_thread);
    }
    ~VersionServer() {
        m_stopping = true;
        kiln::test::StopLoopbackServer(m_server, m_thread);
    }
    std::string Entry() const { return "127.0.0.1:" + std::to_string(m_port); }
    int Requests() const { return m_requests; }

private:
    httplib::Server m_server;
    int m_delayMs;
    int m_status;
    std::string m_body;
    std::string m_received;
    std::atomic<int> m_requests{0};
    std::atomic<bool> m_stopping{false};
    int m_port = 0;
    std::thread m_thread;
};

using Recorder = kiln::test::AnalyticsRecorder;

const char* GOOD_ANSWER = R"({"Code": 0, "CdnURL": "http://cdn.example/", "AppURL": "http://app/",
    "UpdateType": 2, "ServerAddrs": [{"Host": "game.example", "Port": "7000"}],
    "ServerVersion": "v-1a", "RemoteAddr": "10.0.0.1", "Continent": "EU", "Country": "DE",
    "ASN": "AS1"})";

class ThreadedAssetUpdateManagerTest : public DownloadFixture {
protected:
    void SetUp() override {
        DownloadFixture::SetUp();
        savedLists = Env::defaultHotDomains();
        Env::hotDomainIndex = 0;
        WriteFile(dir / "content" / "assetVersion.txt",
                  R"({"assetGameVersions": [{"gameName": "mainshell", "version": "1.2.3"}]})");
        recorder = std::make_shared<Recorder>();
        Analytics::SetTracker(recorder);
        Messenger::AddListener<std::string>("UPDATE_MESSAGE",
                                            [this](std::string text) { messages.push_back(text); });
        Manager().Clear();
    }
    void TearDown() override {
        Manager().Clear();
        Analytics::SetTracker(nullptr);
        Env::defaultHotDomains() = savedLists;
        Env::hotDomainIndex = 0;
        DownloadFixture::TearDown();
    }
    static AssetUpdateManager& Manager() { return *AssetUpdateManager::Instance(); }

    // Seven addresses: (delay, status, body) each.
    void Serve(const std::vector<std::tuple<int, int, std::string>>& hosts) {
        std::vector<std::string> entries;
        for (const auto& [delay, status, body] : hosts) {
            services.push_back(std::make_unique<VersionServer>(delay, status, body));
            entries.push_back(services.back()->Entry());
        }
        Env::defaultHotDomains() = {entries};
    }
    bool ReadAppVersion() {
        ThreadManager::Instance()->MainThread(AssetConfigHandle::ReadAPPVersion(nullptr));
        return RunUntil([] { return AssetConfigHandle::AppVersion() != nullptr; });
    }
    bool Request() {
        bool ended = false;
        ThreadManager::Instance()->MainThread([](bool& flag) -> engine::Task {
            co_await Manager().RequestGameUpdataInfo();
            flag = true;
        }(ended));
        return RunUntil([&] { return ended; });
    }

    std::vector<std::vector<std::string>> savedLists;
    std::shared_ptr<Recorder> recorder;
    std::vector<std::string> messages;
    std::vector<std::unique_ptr<VersionServer>> services;
};

TEST_F(ThreadedAssetUpdateManagerTest, OfSevenHostsTheThirdAnswersFirstAndTheOthersAreAborted) {
    Serve({{3000, 200, "first"},
           {2500, 200, "second"},
           {30, 200, "third"},
           {2000, 200, "fourth"},
           {2600, 500, "fifth"},
           {2700, 200, "sixth"},
           {2800, 200, "seventh"}});
    ASSERT_TRUE(Request());  // the wait ends well before the slow hosts would answer
    engine::Engine::Frame();
    ThreadManager::Instance();
    const std::string third = "http://" + services[2]->Entry() + "/Backend.QueryVersion";
    EXPECT_TRUE(TestLog().Contains("OnHttpResp success,url=" + third + ",result=third"));
    EXPECT_EQ(LogCount("abort http://127.0.0.1:"), 7);
    EXPECT_EQ(engine::HttpClient::ActiveCount(), 0u);
    // "third" is not an answer record: the race is over, the answer is refused as undecodable.
    EXPECT_FALSE(Manager().assetGameRoot());
    ASSERT_FALSE(recorder->events.empty());
    EXPECT_EQ(recorder->events.back(),
              "ReqVersionHotUpdateFail error=3 errormsg=decodefail text=third");
    for (const auto& service : services) {
        EXPECT_EQ(service->Requests(), 1);
    }
    EXPECT_TRUE(TestLog().Contains("CollectGameInfo gameinfo :"));
}

TEST_F(ThreadedAssetUpdateManagerTest, TheRaceItselfKeepsTheWinner) {
    Serve({{800, 200, "a"},
           {600, 200, "b"},
           {20, 200, "c"},
           {700, 200, "d"},
           {900, 200, "e"},
           {500, 200, "f"},
           {650, 200, "g"}});
    ASSERT_TRUE(ReadAppVersion());
    auto race = Manager().GetRaceHttp();
    race->SendRequest();
    EXPECT_TRUE(race->KeepWaiting());
    ASSERT_TRUE(RunUntil([&] { return !race->KeepWaiting(); }));
    EXPECT_EQ(race->text(), "c");
    EXPECT_EQ(race->Url, "http://" + services[2]->Entry() + "/Backend.QueryVersion");
    EXPECT_TRUE(race->isSuccess);
    EXPECT_TRUE(race->httpRequestList.empty());
    EXPECT_TRUE(race->handleCo.empty());
    // Later answers change nothing.
    for (int i = 0; i < 60; ++i) {
        engine::Engine::Frame();
    }
    EXPECT_EQ(race->text(), "c");
    EXPECT_THROW(race->Reset(), engine::InvalidOperationError);
}

TEST_F(ThreadedAssetUpdateManagerTest, AllSevenFailingEndsWithTheLastFailure) {
    Serve({{10, 500, ""},
           {60, 404, ""},
           {30, 500, ""},
           {90, 503, ""},
           {20, 500, ""},
           {250, 502, "last"},
           {40, 500, ""}});
    ASSERT_TRUE(Request());
    EXPECT_FALSE(Manager().assetGameRoot());
    EXPECT_FALSE(Manager().isRequesting);
    const std::string last = "http://" + services[5]->Entry() + "/Backend.QueryVersion";
    ASSERT_FALSE(recorder->events.empty());
    EXPECT_EQ(
        recorder->events.back().rfind(
            "ReqVersionHotUpdateFail error=1 errormsg=[OnHttpResp] url=" + last + ", error=", 0),
        0u)
        << recorder->events.back();
    Messenger::Update();
    EXPECT_EQ(messages, std::vector<std::string>{"暂时连接不上版本服务器，请稍后重试"});
    EXPECT_EQ(LogCount("abort "), 0);
}

TEST_F(ThreadedAssetUpdateManagerTest, AGoodAnswerIsStored) {
    Serve({{200, 500, ""},
           {10, 200, GOOD_ANSWER},
           {300, 200, "{}"},
           {300, 200, "{}"},
           {300, 200, "{}"},
           {300, 200, "{}"},
           {300, 200, "{}"}});
    ASSERT_TRUE(Request());
    ASSERT_TRUE(Manager().assetGameRoot());
    EXPECT_EQ(Manager().UpdateType(), 2);
    EXPECT_EQ(engine::Preferences::GetString("HOTSERVERURL"), "http://cdn.example/");
    ASSERT_EQ(Env::GameServers.size(), 1u);
    EXPECT_EQ(Env::GameServers[0]->Host, "game.example");
    EXPECT_EQ(Env::ServerCode, 0x1au);
    EXPECT_EQ(Env::Country, "DE");
    EXPECT_EQ(recorder->events.back(),
              "HotVersionSuccess url=http://" + services[1]->Entry() + "/Backend.QueryVersion");
    // An answer is held: a second request does nothing.
    const int before = services[1]->Requests();
    ASSERT_TRUE(Request());
    EXPECT_EQ(services[1]->Requests(), before);
}

TEST_F(ThreadedAssetUpdateManagerTest, AnAnswerWithoutServersLeavesNoGameServers) {
    Env::GameServers.SetNull();
    Env::Country.SetNull();
    Serve({{5, 200, R"({"Code": 0, "CdnURL": "http://cdn.example/", "Country": ""})"}});
    ASSERT_TRUE(Request());
    ASSERT_TRUE(Manager().assetGameRoot());
    EXPECT_TRUE(Env::GameServers.IsNull());
    EXPECT_TRUE(Env::ASN.IsNull());
    EXPECT_FALSE(Env::Country.IsNull());  // an empty text is a text
}

TEST_F(ThreadedAssetUpdateManagerTest, RefusedAndUnreadableAnswersLeaveNoAnswer) {
    struct Case {
        std::string body;
        std::string event;
    };
    const std::vector<Case> cases = {
        {R"({"Code": 5})", "ReqVersionHotUpdateFail error=2 errormsg=code 5"},
        {"not json", "ReqVersionHotUpdateFail error=3 errormsg=decodefail text=not json"},
        {"null", "ReqVersionHotUpdateFail error=3 errormsg=decodefail text=null"},
        {R"({"Code": 0, "ServerVersion": "xyz"})",
         R"(ReqVersionHotUpdateFail error=3 errormsg=decodefail text={"Code": 0, "ServerVersion": "xyz"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        services.clear();
        Serve({{5, 200, c.body},
               {400, 500, ""},
               {400, 500, ""},
               {400, 500, ""},
               {400, 500, ""},
               {400, 500, ""},
               {400, 500, ""}});
        ASSERT_TRUE(Request());
        EXPECT_FALSE(Manager().assetGameRoot());
        EXPECT_FALSE(Manager().isRequesting);
        ASSERT_FALSE(recorder->events.empty());
        EXPECT_EQ(recorder->events.back(), c.event);
        EXPECT_THROW(Manager().UpdateType(), engine::InvalidOperationError);
    }
}

TEST_F(ThreadedAssetUpdateManagerTest, ConsecutiveRacesUseConsecutiveAddressLists) {
    ASSERT_TRUE(ReadAppVersion());
    Env::defaultHotDomains() = {{"a:80"}, {"b:80", "c:80"}};
    auto first = Manager().GetRaceHttp();
    auto second = Manager().GetRaceHttp();
    ASSERT_EQ(first->httpRequestList.size(), 1u);
    ASSERT_EQ(second->httpRequestList.size(), 2u);
    EXPECT_EQ(first->httpRequestList[0].Url(), "http://a:80/Backend.QueryVersion");
    EXPECT_EQ(second->httpRequestList[1].Url(), "http://c:80/Backend.QueryVersion");
    EXPECT_EQ(second->httpRequestList[1].Timeout(), 10);
    EXPECT_EQ(second->httpRequestList[1].Method(), engine::HttpMethod::Post);
}

TEST_F(ThreadedAssetUpdateManagerTest, RunTestModeAsksNobody) {
    Global::IS_EDITOR = true;
    Serve({{5, 200, GOOD_ANSWER}});
    std::vector<std::string> checks;
    Messenger::AddListener<std::string>("CHECK_HOTSERVER",
                                        [&](std::string arg) { checks.push_back(arg); });
    bool called = false;
    ThreadManager::Instance()->MainThread(Manager().GetHotUpdateInfo([&] { called = true; }));
    const bool ended = RunUntil([&] { return called; });
    Global::IS_EDITOR = false;
    ASSERT_TRUE(ended);
    Messenger::Update();
    EXPECT_EQ(checks, std::vector<std::string>{""});
    EXPECT_EQ(services[0]->Requests(), 0);
    EXPECT_FALSE(Manager().HasHotupdateInfo());
    EXPECT_TRUE(TestLog().Contains("GetHotUpdateInfo start: "));
    EXPECT_TRUE(TestLog().Contains("GetHotUpdateInfo end: "));
}

TEST_F(ThreadedAssetUpdateManagerTest, TheRegistryKeepsOneUpdaterPerName) {
    Global::IS_EDITOR = true;  // updaters finish at once
    EXPECT_EQ(Manager().AddUpdater("", nullptr), nullptr);
    EXPECT_TRUE(Manager().dicUpdaters.empty());
    int calls = 0;
    auto first = Manager().AddUpdater("slot", [&] { ++calls; });
    auto second = Manager().AddUpdater("slot", [&] { calls += 100; });
    Global::IS_EDITOR = false;
    EXPECT_EQ(first, second);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(first->IsFinish());
    EXPECT_TRUE(Manager().HasUpdater("slot"));
    Manager().RemoveUpdater("slot");
    EXPECT_FALSE(Manager().HasUpdater("slot"));
    EXPECT_EQ(first->state, AssetUpdater::WorkState::FREE);
    EXPECT_FALSE(Manager().HasUpdaterWork());
}

// A hostile address of the version service: answers with `size` bytes (0: a body that never
// ends), counting the bytes its socket took, until the client stops reading.
class FloodingVersionServer {
public:
    explicit FloodingVersionServer(std::size_t size) {
        m_server.Post(
            "/Backend.QueryVersion", [this, size](const httplib::Request&, httplib::Response& res) {
                const auto provide = [this](std::size_t, httplib::DataSink& sink) {
                    static const std::string chunk(64 * 1024, 'x');
                    if (m_stopping || !sink.write(chunk.data(), chunk.size())) {
                        m_ended = true;
                        return false;
                    }
                    m_sent += chunk.size();
                    return true;
                };
                if (size == 0) {
                    res.set_chunked_content_provider("application/json", provide);
                } else {
                    // `size` is a multiple of the chunk.
                    res.set_content_provider(
                        size, "application/json",
                        [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                            return provide(offset, sink);
                        });
                }
            });
        m_server.set_keep_alive_max_count(1);
        m_port = kiln::test::StartLoopbackServer(m_server, m_thread);
    }
    ~FloodingVersionServer() {
        m_stopping = true;
        kiln::test::StopLoopbackServer(m_server, m_thread);
    }
    std::string Entry() const { return "127.0.0.1:" + std::to_string(m_port); }
    std::uint64_t Sent() const { return m_sent; }
    bool Ended() const { return m_ended; }

private:
    httplib::Server m_server;
    std::atomic<std::uint64_t> m_sent{0};
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_stopping{false};
    int m_port = 0;
    std::thread m_thread;
};

TEST_F(ThreadedAssetUpdateManagerTest, AFloodingAnswerIsStoppedAtTheLimitAndLosesTheRace) {
    constexpr std::uint64_t LIMIT = 1 << 20;  // the default of the build settings
    FloodingVersionServer endless(0);
    FloodingVersionServer huge(50u << 20);
    // The good address answers once both floods were cut off, so that it wins after them.
    httplib::Server good;
    good.Post("/Backend.QueryVersion", [&](const httplib::Request&, httplib::Response& res) {
        for (int i = 0; i < 10000 && !(endless.Ended() && huge.Ended()); ++i) {
            std::this_thread::sleep_for(1ms);
        }
        res.set_content(GOOD_ANSWER, "application/json");
    });
    good.set_keep_alive_max_count(1);
    std::thread goodThread;
    const int goodPort = kiln::test::StartLoopbackServer(good, goodThread);
    Env::defaultHotDomains() = {
        {endless.Entry(), huge.Entry(), "127.0.0.1:" + std::to_string(goodPort)}};

    ASSERT_TRUE(ReadAppVersion());
    auto race = Manager().GetRaceHttp();
    const std::vector<engine::HttpRequest> requests = race->httpRequestList;
    race->SendRequest();
    ASSERT_TRUE(RunUntil([&] { return !race->KeepWaiting(); }));
    kiln::test::StopLoopbackServer(good, goodThread);

    EXPECT_TRUE(race->isSuccess);
    EXPECT_EQ(race->text(), GOOD_ANSWER);
    for (const FloodingVersionServer* flood : {&endless, &huge}) {
        const std::string url = "http://" + flood->Entry() + "/Backend.QueryVersion";
        EXPECT_TRUE(flood->Ended()) << url;  // the client closed the connection
        // The server gets rid of at most the limit and what the loopback socket buffers hold.
        EXPECT_LT(flood->Sent(), 16u << 20) << url;
        std::cout << url << ": the server sent " << flood->Sent() << " bytes\n";
        EXPECT_TRUE(TestLog().Contains("[OnHttpResp] url=" + url +
                                       ", error=answer larger than 1048576 bytes"));
    }
    for (std::size_t i = 0; i < 2; ++i) {
        // The client read one chunk past the limit at most.
        EXPECT_LE(requests[i].DownloadedBytes(), LIMIT + (1 << 20)) << i;
        std::cout << requests[i].Url() << ": the client read " << requests[i].DownloadedBytes()
                  << " bytes\n";
    }
    for (const auto& entry : TestLog().Entries()) {
        EXPECT_LT(entry.text.size(), 2048u) << entry.text.substr(0, 200);
    }
}

TEST_F(ThreadedAssetUpdateManagerTest, TheAnswerLimitIsABuildSettingAndLongAnswersAreLoggedShort) {
    const fs::path settings = dir / "settings.json";
    WriteFile(settings, R"({"versionService": {"maxAnswerBytes": 1000}})");
    engine::BuildSettings::Load(settings.string());
    struct Defaults {
        ~Defaults() { engine::BuildSettings::Clear(); }
    } defaults;
    struct Case {
        std::size_t size;
        bool wins;
    };
    for (const Case c : {Case{1000, true}, Case{1001, false}}) {
        SCOPED_TRACE(c.size);
        services.clear();
        TestLog().Clear();
        // Multi-byte characters, so that the logged prefix must end on a character boundary.
        std::string body;
        while (body.size() < c.size) {
            body += body.size() + 3 <= c.size ? "暂" : "x";
        }
        Serve({{5, 200, body}});
        ASSERT_TRUE(ReadAppVersion());
        auto race = Manager().GetRaceHttp();
        race->SendRequest();
        ASSERT_TRUE(RunUntil([&] { return !race->KeepWaiting(); }));
        EXPECT_EQ(race->isSuccess, c.wins) << race->errMsg;
        EXPECT_EQ(race->text(), c.wins ? body : "");
        const std::string url = "http://" + services[0]->Entry() + "/Backend.QueryVersion";
        if (c.wins) {
            // 512 bytes end inside the 171st character: the prefix stops before it.
            EXPECT_TRUE(TestLog().Contains("OnHttpResp success,url=" + url +
                                           ",result=" + body.substr(0, 510) + "... (1000 bytes)"));
        } else {
            EXPECT_EQ(race->errMsg,
                      "[OnHttpResp] url=" + url + ", error=answer larger than 1000 bytes");
        }
    }

    WriteFile(settings, R"({"versionService": {"maxAnswerBytes": 0}})");
    engine::BuildSettings::Load(settings.string());
    EXPECT_THROW(Manager().GetRaceHttp(), engine::FormatError);
}

}  // namespace
