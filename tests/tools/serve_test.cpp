// ReleaseServer against real HTTP on loopback: the version service's answer, the release's
// files, refused paths, injected failures and latency.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "content/asset_records.h"
#include "core/global.h"
#include "tools/pack.h"
#include "tools/serve.h"
#include "tools_fixture.h"

namespace {

namespace fs = std::filesystem;
using kiln::tools::LoadServeConfig;
using kiln::tools::ReleaseServer;
using kiln::tools::ServeConfig;
using kiln::tools::ServeOptions;
using kiln::tools::ToolError;
using namespace kiln::tools::test;

ServeOptions FreePort() {
    ServeOptions options;
    options.port = 0;
    return options;
}

fs::path PackExample(const fs::path& folder) {
    kiln::tools::Pack(ExampleContent(), folder / "release");
    return folder / "release";
}

ServeConfig ExampleConfig() {
    return LoadServeConfig(fs::path(KILN_EXAMPLES) / "serve.json");
}

TEST(ThreadedServe, QueryAnswersTheConfiguredRecord) {
    const fs::path release = PackExample(FreshFolder());
    ReleaseServer server(release, ExampleConfig(), FreePort());
    server.Start();
    ASSERT_GT(server.Port(), 0);

    httplib::Client client("127.0.0.1", server.Port());
    CTSGameInfo info;
    info.Channel = "dev";
    info.Host = "127.0.0.1:" + std::to_string(server.Port());
    const auto res =
        client.Post(kiln::tools::QUERY_VERSION_PATH, RecordJson::ToJson(info), "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    const auto answer = RecordJson::FromJson<AssetGameRoot>(res->body);
    EXPECT_EQ(answer.Code, 0);
    EXPECT_EQ(answer.UpdateType, 1);
    EXPECT_EQ(answer.ServerVersion, "1.0.0-1a");
    ASSERT_EQ(answer.ServerAddrs.size(), 1u);
    EXPECT_EQ(answer.ServerAddrs[0]->Host, "127.0.0.1");
    EXPECT_EQ(answer.ServerAddrs[0]->Port, "9100");
    EXPECT_EQ(answer.AppURL, "http://127.0.0.1:20001/app/");
    EXPECT_EQ(answer.Country, "DE");
    // The empty content address becomes the server's own, the empty client address the asker's.
    EXPECT_EQ(answer.CdnURL,
              "http://127.0.0.1:" + std::to_string(server.Port()) + "/android/bundles/");
    EXPECT_EQ(answer.CdnURL, server.ContentUrl());
    EXPECT_EQ(answer.RemoteAddr, "127.0.0.1");
    server.Stop();
}

TEST(ThreadedServe, ConfiguredContentAddressAndCodeAreAnsweredAsGiven) {
    const fs::path folder = FreshFolder();
    const fs::path release = PackExample(folder);
    WriteFile(folder / "serve.json", R"({"contentPath": "cdn/v1",
        "answer": {"Code": 5, "CdnURL": "http://cdn.localhost/x/", "UpdateType": 2}})");
    const ServeConfig config = LoadServeConfig(folder / "serve.json");
    EXPECT_EQ(config.contentPath, "/cdn/v1/");
    ReleaseServer server(release, config, FreePort());
    server.Start();
    httplib::Client client("127.0.0.1", server.Port());
    const auto res = client.Post(kiln::tools::QUERY_VERSION_PATH, "{}", "application/json");
    ASSERT_TRUE(res);
    const auto answer = RecordJson::FromJson<AssetGameRoot>(res->body);
    EXPECT_EQ(answer.Code, 5);
    EXPECT_EQ(answer.UpdateType, 2);
    EXPECT_EQ(answer.CdnURL, "http://cdn.localhost/x/");
    EXPECT_TRUE(answer.ServerAddrs.empty());
    const auto file = client.Get("/cdn/v1/assetList.txt");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->status, 200);
    EXPECT_EQ(file->body, ReadFile(release / "assetList.txt"));
}

TEST(ThreadedServe, ServesEveryFileOfTheRelease) {
    const fs::path release = PackExample(FreshFolder());
    ReleaseServer server(release, ExampleConfig(), FreePort());
    server.Start();
    httplib::Client client("127.0.0.1", server.Port());
    std::vector<std::string> names = {Global::AssetVersionFileName, Global::AssetListFileName,
                                      Global::VersionConfigName};
    const auto list = RecordJson::FromJson<AssetFileRoot>(ReadFile(release / "assetList.txt"));
    for (const auto& node : list.assetNodes) {
        for (const auto& file : node->assetFiles) {
            names.push_back(file->fileName);
        }
    }
    ASSERT_EQ(names.size(), 8u);
    for (const auto& name : names) {
        const auto res = client.Get("/android/bundles/" + name);
        ASSERT_TRUE(res) << name;
        EXPECT_EQ(res->status, 200) << name;
        EXPECT_EQ(res->body, ReadFile(release / name)) << name;
    }
    const auto head = client.Head("/android/bundles/assetList.txt");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->get_header_value("Content-Length"),
              std::to_string(fs::file_size(release / "assetList.txt")));
    const auto missing = client.Get("/android/bundles/mainshell/none.txt");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    const auto folder = client.Get("/android/bundles/mainshell");
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->status, 404);
    const auto outside = client.Get("/elsewhere/assetList.txt");
    ASSERT_TRUE(outside);
    EXPECT_EQ(outside->status, 404);
}

TEST(ThreadedServe, RefusesPathsOutsideTheRelease) {
    const fs::path folder = FreshFolder();
    const fs::path release = PackExample(folder);
    WriteFile(folder / "secret.txt", "not for clients");
    fs::create_symlink(folder / "secret.txt", release / "link.txt");
    fs::create_directory_symlink(folder, release / "up");
    ReleaseServer server(release, ExampleConfig(), FreePort());
    server.Start();
    httplib::Client client("127.0.0.1", server.Port());
    for (const std::string path :
         {"/android/bundles/../secret.txt", "/android/bundles/%2e%2e/secret.txt",
          "/android/bundles/mainshell/../../secret.txt", "/android/bundles//etc/passwd",
          "/android/bundles/%2Fetc%2Fpasswd", "/android/bundles/./assetList.txt",
          "/android/bundles/link.txt", "/android/bundles/up/secret.txt",
          "/android/bundles/..%5Csecret.txt"}) {
        const auto res = client.Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 403) << path;
        EXPECT_EQ(res->body.find("not for clients"), std::string::npos) << path;
    }
}

TEST(ThreadedServe, FailRateOneFailsEveryRequest) {
    const fs::path release = PackExample(FreshFolder());
    ServeOptions options = FreePort();
    options.failRate = 1;
    ReleaseServer server(release, ExampleConfig(), options);
    server.Start();
    httplib::Client client("127.0.0.1", server.Port());
    for (int i = 0; i < 20; ++i) {
        const auto get = client.Get("/android/bundles/assetList.txt");
        ASSERT_TRUE(get);
        EXPECT_EQ(get->status, 503);
        const auto post = client.Post(kiln::tools::QUERY_VERSION_PATH, "{}", "application/json");
        ASSERT_TRUE(post);
        EXPECT_EQ(post->status, 503);
    }
}

// The outcome of `count` requests one after the other, 'o' for success and 'x' for failure.
std::string Outcomes(const fs::path& release, double rate, std::uint32_t seed, int count) {
    ServeOptions options = FreePort();
    options.failRate = rate;
    options.seed = seed;
    ReleaseServer server(release, ExampleConfig(), options);
    server.Start();
    httplib::Client client("127.0.0.1", server.Port());
    std::string outcomes;
    for (int i = 0; i < count; ++i) {
        const auto res = client.Get("/android/bundles/assetVersion.txt");
        outcomes.push_back(res && res->status == 200 ? 'o'
                                                     : (res && res->status == 503 ? 'x' : '?'));
    }
    return outcomes;
}

TEST(ThreadedServe, FailuresRepeatForOneSeed) {
    const fs::path release = PackExample(FreshFolder());
    const std::string first = Outcomes(release, 0.5, 42, 64);
    EXPECT_EQ(first, Outcomes(release, 0.5, 42, 64));
    EXPECT_NE(first.find('o'), std::string::npos);
    EXPECT_NE(first.find('x'), std::string::npos);
    EXPECT_EQ(first.find('?'), std::string::npos);
    EXPECT_EQ(Outcomes(release, 0, 42, 16), std::string(16, 'o'));
}

TEST(ThreadedServe, LatencyDelaysEveryAnswer) {
    const fs::path release = PackExample(FreshFolder());
    ServeOptions options = FreePort();
    options.latencyMs = 150;
    ReleaseServer server(release, ExampleConfig(), options);
    server.Start();
    httplib::Client client("127.0.0.1", server.Port());
    for (const bool post : {false, true}) {
        const auto start = std::chrono::steady_clock::now();
        const auto res = post ? client.Post(kiln::tools::QUERY_VERSION_PATH, "{}", "text/plain")
                              : client.Get("/android/bundles/assetList.txt");
        const auto elapsed = std::chrono::steady_clock::now() - start;
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_GE(elapsed, std::chrono::milliseconds(150));
    }
}

TEST(ThreadedServe, StopsRightAfterStartAndRestartsOnTheSamePort) {
    const fs::path release = PackExample(FreshFolder());
    ReleaseServer first(release, ExampleConfig(), FreePort());
    first.Start();
    const int port = first.Port();
    first.Stop();
    ServeOptions options;
    options.port = port;
    ReleaseServer second(release, ExampleConfig(), options);
    second.Start();
    httplib::Client client("127.0.0.1", port);
    const auto res = client.Get("/android/bundles/assetVersion.txt");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
}

TEST(ServeConfig, BadConfigurationsAreRefused) {
    const fs::path folder = FreshFolder();
    EXPECT_THROW(LoadServeConfig(folder / "none.json"), ToolError);
    for (const char* text :
         {"[", "[]", R"({"answer": []})", R"({"answer": {"Code": "zero"}})",
          R"({"contentPath": 3})", R"({"contentPath": "/a/../b/"})", R"({"other": 1})"}) {
        WriteFile(folder / "serve.json", text);
        EXPECT_THROW(LoadServeConfig(folder / "serve.json"), ToolError) << text;
    }
    EXPECT_THROW(ReleaseServer(folder / "absent", ServeConfig{}, ServeOptions{}), ToolError);
    ServeOptions rate;
    rate.failRate = 1.5;
    EXPECT_THROW(ReleaseServer(folder, ServeConfig{}, rate), ToolError);
}

}  // namespace
