#include "content/asset_records.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/errors.h"

namespace {

TEST(AssetRecordsTest, WriterEmitsEverySerialisedFieldInOrder) {
    auto file = std::make_shared<AssetFileInfo>();
    file->fileName = "games/a.kiln3d";
    file->md5 = "900150983cd24fb0d6963f7d28e17f72";
    file->size = 5000000000;
    file->download = 7;  // run-time fields are never written
    file->pgkName = "a";
    file->isInapp = true;
    AssetFileRoot root;
    root.assetNodes.push_back(std::make_shared<AssetFileNode>(AssetFileNode{"a", {file}}));
    root.assetNodes.push_back(std::make_shared<AssetFileNode>());
    EXPECT_EQ(RecordJson::ToJson(root),
              R"({"assetNodes":[{"gameName":"a","assetFiles":[{"fileName":"games/a.kiln3d",)"
              R"("md5":"900150983cd24fb0d6963f7d28e17f72","size":5000000000}]},)"
              R"({"gameName":null,"assetFiles":null}]})");

    AssetGameVersions versions;
    versions.assetGameVersions.push_back(std::make_shared<AssetGameVersion>("mainshell", "1.0.2"));
    versions.assetGameVersions.back()->depGame = {"common", "fonts"};
    versions.assetGameVersions.back()->isSplit = true;
    EXPECT_EQ(RecordJson::ToJson(versions),
              R"({"assetGameVersions":[{"gameName":"mainshell","version":"1.0.2",)"
              R"("isSplit":true,"isPreload":false,"depGame":["common","fonts"]}]})");

    EXPECT_EQ(RecordJson::ToJson(RunModeConfig{}),
              R"({"channel":null,"autoLogin":false,"runTest":false,"debugConsole":false,)"
              R"("luaBundleMode":false,"isBundleMode":false,"hotHost":null,"hotPort":0})");
    EXPECT_EQ(RecordJson::ToJson(CTSGameInfo{"gp", "Android", "1.2.0", "1.0.2", "uid",
                                             "127.0.0.1:80", "lumora", "com.x"}),
              R"({"Channel":"gp","DeviceType":"Android","AppVersion":"1.2.0",)"
              R"("ResVersion":"1.0.2","DeviceID":"uid","Host":"127.0.0.1:80",)"
              R"("Project":"lumora","PackageName":"com.x"})");
    AssetGameRoot answer;
    answer.ServerAddrs.push_back(std::make_shared<HostPoint>(HostPoint{"h", "9"}));
    EXPECT_EQ(RecordJson::ToJson(answer),
              R"({"Code":0,"CdnURL":null,"AppURL":null,"forceUpdateMsg":null,"UpdateType":0,)"
              R"("ServerAddrs":[{"Host":"h","Port":"9"}],"ServerVersion":null,"RemoteAddr":null,)"
              R"("Continent":null,"Country":null,"ASN":null})");
}

TEST(AssetRecordsTest, NullTextsAndArraysReadBackNullAndEmptyOnesEmpty) {
    AssetGameVersion record;
    EXPECT_TRUE(record.gameName.IsNull());
    EXPECT_TRUE(record.depGame.IsNull());
    EXPECT_EQ(record.gameName, "");  // C++ reads a null text as empty
    EXPECT_TRUE(record.depGame.empty());
    record.version = "";
    record.depGame = {};
    EXPECT_FALSE(record.version.IsNull());
    EXPECT_FALSE(record.depGame.IsNull());
    const std::string json = RecordJson::ToJson(record);
    EXPECT_EQ(json, R"({"gameName":null,"version":"","isSplit":false,"isPreload":false,)"
                    R"("depGame":[]})");
    const AssetGameVersion back = RecordJson::FromJson<AssetGameVersion>(json);
    EXPECT_TRUE(back.gameName.IsNull());
    EXPECT_FALSE(back.version.IsNull());
    EXPECT_FALSE(back.depGame.IsNull());
    EXPECT_EQ(RecordJson::ToJson(back), json);

    // Adding through the container gives a value; SetNull takes it away again.
    AssetFileNode node;
    node.assetFiles.push_back(std::make_shared<AssetFileInfo>());
    EXPECT_FALSE(node.assetFiles.IsNull());
    node.assetFiles.SetNull();
    EXPECT_TRUE(node.assetFiles.IsNull());
    EXPECT_TRUE(node.assetFiles.empty());
    // A copy keeps the state.
    AssetGameVersion copy = back;
    EXPECT_TRUE(copy.gameName.IsNull());
    EXPECT_FALSE(copy.version.IsNull());
}

TEST(AssetRecordsTest, ReaderIgnoresUnknownMembersAndDefaultsAbsentOnes) {
    const AssetGameVersions versions = RecordJson::FromJson<AssetGameVersions>(R"({
        "extra": {"deep": [1, 2, {"x": null}]},
        "assetGameVersions": [
            {"gameName": "mainshell", "version": "1.0.2", "isSplit": false, "depGame": ["c"]},
            {"gameName": "slot01", "unknown": 3},
            {"gameName": null, "version": null, "depGame": null, "isPreload": true}
        ]})");
    ASSERT_EQ(versions.assetGameVersions.size(), 3u);
    const AssetGameVersion& shell = *versions.assetGameVersions[0];
    EXPECT_EQ(shell.gameName, "mainshell");
    EXPECT_EQ(shell.version, "1.0.2");
    EXPECT_EQ(shell.depGame, std::vector<std::string>{"c"});
    const AssetGameVersion& slot = *versions.assetGameVersions[1];
    EXPECT_TRUE(slot.version.IsNull());  // absent: null
    EXPECT_FALSE(slot.isSplit);
    EXPECT_TRUE(slot.depGame.empty());  // absent "depGame": no dependencies
    EXPECT_TRUE(slot.depGame.IsNull());
    EXPECT_TRUE(versions.assetGameVersions[2]->isPreload);
    EXPECT_TRUE(versions.assetGameVersions[2]->gameName.IsNull());  // JSON null: null
    EXPECT_TRUE(versions.assetGameVersions[2]->depGame.IsNull());

    EXPECT_TRUE(RecordJson::FromJson<AssetGameVersions>("{}").assetGameVersions.empty());

    // Run-time fields are not read either; the download record starts at its defaults.
    const AssetFileInfo file = RecordJson::FromJson<AssetFileInfo>(
        R"({"fileName":"a","md5":"m","size":3.0,"download":9,"pgkName":"p","isInapp":true})");
    EXPECT_EQ(file.size, 3);
    EXPECT_EQ(file.download, 0);
    EXPECT_EQ(file.pgkName, "");
    EXPECT_FALSE(file.isInapp);

    // An answer without "ServerAddrs" has no game servers.
    const AssetGameRoot answer = RecordJson::FromJson<AssetGameRoot>(
        "\xEF\xBB\xBF{\"Code\":0,\"CdnURL\":\"http://cdn/\",\"UpdateType\":1}");
    EXPECT_EQ(answer.Code, 0);
    EXPECT_EQ(answer.UpdateType, 1);
    EXPECT_EQ(answer.CdnURL, "http://cdn/");
    EXPECT_TRUE(answer.ServerAddrs.IsNull());
}

TEST(AssetRecordsTest, WrittenRecordsReadBackEqual) {
    RunModeConfig config;
    config.channel = "频道 \"q\"\n";
    config.autoLogin = true;
    config.debugConsole = true;
    config.hotHost = "127.0.0.1";
    config.hotPort = 20001;
    const RunModeConfig back = RecordJson::FromJson<RunModeConfig>(RecordJson::ToJson(config));
    EXPECT_EQ(RecordJson::ToJson(back), RecordJson::ToJson(config));
    EXPECT_EQ(back.channel, config.channel);
    EXPECT_EQ(back.hotPort, 20001);

    const std::string list =
        R"({"assetNodes":[{"gameName":"a","assetFiles":[{"fileName":"x","md5":"m","size":1}]}]})";
    EXPECT_EQ(RecordJson::ToJson(RecordJson::FromJson<AssetFileRoot>(list)), list);
}

TEST(AssetRecordsTest, MalformedTextRaisesAFormatError) {
    struct Case {
        std::string text;
        std::string part;  // what the message names
    };
    const std::vector<Case> cases = {
        {"", "AssetGameVersions"},
        {"null", "expected an object, got null"},
        {"[]", "expected an object, got array"},
        {"{\"assetGameVersions\":[{}]", "parse error"},
        {"{\"assetGameVersions\":{}}", "assetGameVersions: expected an array"},
        {"{\"assetGameVersions\":[null]}", "assetGameVersions[0]: expected an object"},
        {"{\"assetGameVersions\":[{\"gameName\":5}]}", "assetGameVersions[0].gameName"},
        {"{\"assetGameVersions\":[{\"isSplit\":1}]}", "expected a boolean"},
        {"{\"assetGameVersions\":[{\"depGame\":[\"a\",2]}]}", "depGame[1]: expected a string"},
        {"{\"assetGameVersions\":[{\"gameName\":\"\xff\"}]}", "parse error"},
        {"{} trailing", "parse error"},
    };
    for (const Case& c : cases) {
        try {
            RecordJson::FromJson<AssetGameVersions>(c.text);
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const engine::FormatError& error) {
            EXPECT_NE(std::string(error.what()).find(c.part), std::string::npos)
                << c.text << " -> " << error.what();
        }
    }
}

TEST(AssetRecordsTest, NumbersMustFitTheirFields) {
    struct Case {
        std::string port;
        bool fits;
    };
    for (const Case& c : std::vector<Case>{{"2147483647", true},
                                           {"-2147483648", true},
                                           {"2147483648", false},
                                           {"18446744073709551615", false},
                                           {"1e3", true},
                                           {"1.5", false},
                                           {"\"80\"", false}}) {
        const std::string text = "{\"hotPort\":" + c.port + "}";
        if (c.fits) {
            EXPECT_NO_THROW(RecordJson::FromJson<RunModeConfig>(text)) << c.port;
        } else {
            EXPECT_THROW(RecordJson::FromJson<RunModeConfig>(text), engine::FormatError) << c.port;
        }
    }
    EXPECT_EQ(RecordJson::FromJson<AssetFileInfo>("{\"size\":9007199254740993}").size,
              9007199254740993);
}

TEST(AssetRecordsTest, DeeplyNestedTextDoesNotCrash) {
    const std::string deep =
        "{\"extra\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    EXPECT_NO_THROW(RecordJson::FromJson<AssetFileRoot>(deep));
    EXPECT_THROW(RecordJson::FromJson<AssetFileRoot>(std::string(100000, '[')),
                 engine::FormatError);
}

TEST(AssetRecordsTest, InvalidTextInARecordIsNotWritten) {
    HostPoint point{"\xff\xfe", "1"};
    EXPECT_THROW(RecordJson::ToJson(point), engine::FormatError);
}

TEST(AssetRecordsTest, DownloadProgressIsClamped) {
    struct Case {
        std::int64_t total, downloaded;
        float progress;
    };
    for (const Case& c : std::vector<Case>{{1, 0, 0.0f},
                                           {0, 5, 0.0f},
                                           {-3, 5, 0.0f},
                                           {4, 1, 0.25f},
                                           {4, 4, 1.0f},
                                           {4, 9, 1.0f}}) {
        AssetUpdaterDownloadInfo info;
        info.total = c.total;
        info.downloaded = c.downloaded;
        EXPECT_FLOAT_EQ(info.Progress(), c.progress) << c.total << "/" << c.downloaded;
    }
    EXPECT_EQ(AssetUpdaterDownloadInfo{}.total, 1);
}

}  // namespace
