// Signed releases end to end: `kiln pack --sign` output served by a loopback content server, read
// by the client's handler and downloaded by its loader, with and without a release key in the
// build settings. The attacks: a tampered list, a missing signature, a release signed with
// another key, and a file replaced by one with the same MD5 (a real MD5 collision).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "content/release_signature.h"
#include "engine/asset_package.h"
#include "engine/build_settings.h"
#include "resources/content_server.h"
#include "resources/loader.h"
#include "tools/pack.h"
#include "tools/release_keys.h"

namespace {

namespace fs = std::filesystem;
using kiln::test::ReadFile;
using kiln::test::TestLog;
using kiln::test::WriteFile;
using Handle = AssetConfigHandle;

// Two 128-byte blocks with the same MD5 (Wang and Yu, 2004): the second is the first with the
// top bit of six bytes flipped.
std::string CollisionBlock(bool second) {
    const std::string hex =
        "d131dd02c5e6eec4693d9a0698aff95c2fcab58712467eab4004583eb8fb7f8955ad340609f4b30283e48883"
        "2571415a085125e8f7cdc99fd91dbdf280373c5bd8823e3156348f5bae6dacd436c919c6dd53e2b487da03fd"
        "02396306d248cda0e99f33420f577ee8ce54b67080a80d1ec69821bcb6a8839396f9652b6ff72a70";
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    if (second) {
        for (const std::size_t at : {19, 45, 59, 83, 109, 123}) {
            bytes[at] = static_cast<char>(bytes[at] ^ 0x80);
        }
    }
    return bytes;
}

constexpr const char* SCRIPT = "mainshell/lua/Main.lua.txt";

class ThreadedSignedReleaseTest : public kiln::test::DownloadFixture {
protected:
    void SetUp() override {
        DownloadFixture::SetUp();
        publicKey = kiln::tools::GenerateReleaseKey(dir / "release.key");
        otherKey = kiln::tools::GenerateReleaseKey(dir / "other.key");
        WriteFile(dir / "src" / "packages.json",
                  R"({"packages": [{"gameName": "mainshell", "version": "1.0.0"}]})");
        WriteFile(dir / "src" / "mainshell" / "lua" / "Main.lua.txt", CollisionBlock(false));
    }
    void TearDown() override {
        DownloadFixture::TearDown();
        engine::BuildSettings::Clear();
    }

    // The build settings with `key` as the release key ("" checks nothing).
    void UseKey(const std::string& key) {
        WriteFile(dir / "settings.json", R"({"content": {"releasePublicKey": ")" + key + R"("}})");
        engine::BuildSettings::Load((dir / "settings.json").string());
    }

    // Packs the content (signed with `keyFile` unless empty) and serves every release file.
    void Publish(const std::string& keyFile) {
        fs::remove_all(dir / "out");
        kiln::tools::Pack(dir / "src", dir / "out", false,
                          keyFile.empty() ? fs::path() : dir / keyFile);
        for (const auto& entry : fs::recursive_directory_iterator(dir / "out")) {
            if (entry.is_regular_file()) {
                server->Put(entry.path().lexically_relative(dir / "out").generic_string(),
                            ReadFile(entry.path()));
            }
        }
    }

    // Replaces (or, with no text, removes) an entry of the served "version.kiln3d".
    void EditVersionPackage(const std::string& entry, const std::string* text) {
        const fs::path file = dir / "out" / "version.kiln3d";
        int error = 0;
        zip_t* archive = zip_open(file.c_str(), 0, &error);
        ASSERT_NE(archive, nullptr);
        const zip_int64_t index = zip_name_locate(archive, entry.c_str(), 0);
        ASSERT_GE(index, 0) << entry;
        if (text) {
            zip_source_t* source = zip_source_buffer(archive, text->data(), text->size(), 0);
            ASSERT_GE(zip_file_add(archive, entry.c_str(), source, ZIP_FL_OVERWRITE), 0);
        } else {
            ASSERT_EQ(zip_delete(archive, static_cast<zip_uint64_t>(index)), 0);
        }
        ASSERT_EQ(zip_close(archive), 0);
        server->Put("version.kiln3d", ReadFile(file));
    }

    // Runs a reader task until its requests are over; whether its completion ran.
    bool Read(engine::Task (*reader)(Callback<>)) {
        auto called = std::make_shared<bool>(false);
        ThreadManager::Instance()->MainThread(reader([called] { *called = true; }));
        EXPECT_TRUE(RunUntil([] { return engine::HttpClient::ActiveCount() == 0; }));
        engine::Engine::Frame();  // the step after the last request
        return *called;
    }

    // Downloads the script through a loader; its final status.
    LoadState Download() {
        const auto loader = std::make_shared<Loader>(SCRIPT);
        loader->Load();
        EXPECT_TRUE(RunUntil([&] { return loader->isDone(); }));
        return loader->Status();
    }

    bool Logged(const std::string& text) const { return TestLog().Contains(text); }

    std::string publicKey;
    std::string otherKey;
};

TEST_F(ThreadedSignedReleaseTest, PackSignsBothListsAndListsTheSha256OfEveryFile) {
    Publish("release.key");
    const fs::path out = dir / "out";
    for (const char* name : {Global::AssetVersionFileName, Global::AssetListFileName}) {
        const std::string text = ReadFile(out / name);
        const std::string signature = ReadFile(out / ReleaseSignature::SignatureNameOf(name));
        EXPECT_EQ(ReleaseSignature::Refusal(publicKey, name, text, signature), std::nullopt);
        EXPECT_NE(ReleaseSignature::Refusal(otherKey, name, text, signature), std::nullopt);
        const auto package = engine::AssetPackage::LoadFromFile((out / "version.kiln3d").string());
        EXPECT_EQ(package->LoadAsset(name), text);
        EXPECT_EQ(package->LoadAsset(ReleaseSignature::SignatureNameOf(name)), signature);
    }
    // A signature of one list never passes for the other.
    EXPECT_NE(ReleaseSignature::Refusal(publicKey, Global::AssetListFileName,
                                        ReadFile(out / Global::AssetVersionFileName),
                                        ReadFile(out / "assetVersion.sig")),
              std::nullopt);
    const auto list = RecordJson::FromJson<AssetFileRoot>(ReadFile(out / "assetList.txt"));
    EXPECT_EQ(list.assetNodes[0]->assetFiles[0]->sha256,
              "8d12236e5c4ed9f4e790db4d868fd5c399df267e18ff65c1107c328228cffc98");

    // The private key is its owner's alone, and keys are never replaced.
    struct stat info {};
    ASSERT_EQ(::stat((dir / "release.key").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadFile(dir / "release.key.pub"), publicKey + "\n");
    EXPECT_THROW(kiln::tools::GenerateReleaseKey(dir / "release.key"), kiln::tools::ToolError);
    // A file that is no private key is refused before anything is written.
    EXPECT_THROW(kiln::tools::Pack(dir / "src", dir / "bad", false, dir / "release.key.pub"),
                 kiln::tools::ToolError);
    EXPECT_FALSE(fs::exists(dir / "bad"));
}

TEST_F(ThreadedSignedReleaseTest, WithAKeyOnlySignedListsAreTaken) {
    const std::string tamperedList =
        R"({"assetNodes":[{"gameName":"mainshell","assetFiles":[{"fileName":")" +
        std::string(SCRIPT) + R"(","md5":")" + Util::MD5String("evil") + R"(","size":4}]}]})";
    struct Case {
        const char* what;
        std::string settingKey;
        std::string signingKey;        // "" packs unsigned
        std::function<void()> tamper;  // may be null
        const char* refusal;           // logged part, null: the lists are taken
    };
    const std::vector<Case> cases = {
        {"signed", publicKey, "release.key", nullptr, nullptr},
        {"no key checks nothing", "", "", nullptr, nullptr},
        {"no signature", publicKey, "", nullptr, "the signature of assetVersion.txt is missing"},
        {"signed with another key", publicKey, "other.key", nullptr,
         "the signature of assetVersion.txt is wrong"},
        {"the setting holds another key", otherKey, "release.key", nullptr,
         "the signature of assetVersion.txt is wrong"},
        {"tampered file list", publicKey, "release.key",
         [&] { EditVersionPackage("assetList.txt", &tamperedList); },
         "the signature of assetList.txt is wrong"},
        {"signature removed", publicKey, "release.key",
         [&] { EditVersionPackage("assetList.sig", nullptr); },
         "the signature of assetList.txt is missing"},
        {"garbage signature", publicKey, "release.key",
         [&] {
             const std::string junk = "not base64!";
             EditVersionPackage("assetVersion.sig", &junk);
         },
         "the signature of assetVersion.txt is not the Base64 text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Handle::Clear();
        TestLog().Clear();
        UseKey(c.settingKey);
        Publish(c.signingKey);
        if (c.tamper) {
            c.tamper();
        }
        // A refused package still completes (as an unreadable one does), with nothing taken.
        EXPECT_TRUE(Read(&Handle::ReadRemoteVersionConfig));
        EXPECT_EQ(Handle::RemoteVersion() != nullptr, c.refusal == nullptr);
        EXPECT_EQ(Handle::RemoteFileRoot() != nullptr, c.refusal == nullptr);
        if (c.refusal) {
            EXPECT_TRUE(Logged("ReadRemoteVersionConfig" + server->BaseUrl() +
                               "version.kiln3d refused: " + c.refusal));
        }
    }
}

TEST_F(ThreadedSignedReleaseTest, TheSeparateListsAreCheckedAgainstTheirSignatureFiles) {
    struct Case {
        const char* what;
        std::string signingKey;
        const char* tamperedFile;  // replaced by other text on the server, may be null
        const char* refusal;       // null: both lists are taken
    };
    const std::vector<Case> cases = {
        // First, while the server holds no signature files yet.
        {"no signature files", "", nullptr, "is missing"},
        {"signed", "release.key", nullptr, nullptr},
        {"tampered version list", "release.key", "assetVersion.txt", "is wrong"},
        {"tampered file list", "release.key", "assetList.txt", "is wrong"},
    };
    UseKey(publicKey);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Handle::Clear();
        TestLog().Clear();
        Publish(c.signingKey);
        if (c.tamperedFile) {
            server->Put(c.tamperedFile, R"({"assetNodes": [], "assetGameVersions": []})");
        }
        const bool versionTaken = Read(&Handle::ReadRemoteVersion);
        const bool listTaken = Read(&Handle::ReadRemoteFileList);
        const bool versionRefused =
            c.refusal && (c.tamperedFile == nullptr ||
                          std::string(c.tamperedFile) == Global::AssetVersionFileName);
        const bool listRefused =
            c.refusal &&
            (c.tamperedFile == nullptr || std::string(c.tamperedFile) == Global::AssetListFileName);
        // A refused list is a failed read: no completion, nothing taken, logged and tracked.
        EXPECT_EQ(versionTaken, !versionRefused);
        EXPECT_EQ(Handle::RemoteVersion() != nullptr, !versionRefused);
        EXPECT_EQ(listTaken, !listRefused);
        EXPECT_EQ(Handle::RemoteFileRoot() != nullptr, !listRefused);
        if (versionRefused) {
            EXPECT_TRUE(Logged("ReadRemoteVersion" + server->BaseUrl() +
                               "assetVersion.txt refused: the signature of assetVersion.txt " +
                               c.refusal));
        }
        if (listRefused) {
            EXPECT_TRUE(Logged("ReadRemoteFileList" + server->BaseUrl() +
                               "assetList.txt refused: the signature of assetList.txt " +
                               c.refusal));
        }
    }
}

TEST_F(ThreadedSignedReleaseTest, AFileWithTheListedMd5ButAnotherSha256IsNeverInstalled) {
    const std::string good = CollisionBlock(false);
    const std::string evil = CollisionBlock(true);
    ASSERT_NE(good, evil);
    ASSERT_EQ(Util::MD5String(good), Util::MD5String(evil));
    struct Case {
        const char* what;
        std::string settingKey;
        std::string signingKey;
        std::string served;
        LoadState status;
        std::string installed;  // "" none
    };
    const std::vector<Case> cases = {
        {"signed, the listed file", publicKey, "release.key", good, LoadState::LoadComplete, good},
        {"signed, a colliding file", publicKey, "release.key", evil, LoadState::LoadFail, ""},
        // Without a key the MD5 decides, as it always did, and the collision gets through.
        {"unchecked, a colliding file", "", "", evil, LoadState::LoadComplete, evil},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Handle::Clear();
        fs::remove(StoreFile(SCRIPT));
        UseKey(c.settingKey);
        Publish(c.signingKey);
        server->Put(SCRIPT, c.served);
        ASSERT_TRUE(Read(&Handle::ReadRemoteVersionConfig));
        ASSERT_TRUE(Handle::RemoteFileRoot());
        EXPECT_EQ(Download(), c.status);
        EXPECT_EQ(fs::exists(StoreFile(SCRIPT)), !c.installed.empty());
        if (!c.installed.empty()) {
            EXPECT_EQ(ReadFile(StoreFile(SCRIPT)), c.installed);
        }
    }
}

TEST_F(ThreadedSignedReleaseTest, WithAKeyASignedRecordWithoutASha256IsNeverInstalled) {
    UseKey(publicKey);
    const std::string list =
        R"({"assetNodes":[{"gameName":"mainshell","assetFiles":[{"fileName":")" +
        std::string(SCRIPT) + R"(","md5":")" + Util::MD5String("four") + R"(","size":4}]}]})";
    server->Put(SCRIPT, "four");
    server->Put("assetList.txt", list);
    server->Put("assetList.sig",
                kiln::tools::ReleaseSigner(dir / "release.key").Sign("assetList.txt", list));
    ASSERT_TRUE(Read(&Handle::ReadRemoteFileList));
    EXPECT_EQ(Download(), LoadState::LoadFail);
    EXPECT_FALSE(fs::exists(StoreFile(SCRIPT)));
}

// With a key, a file the signed list does not name has nothing to be checked against: it is
// never requested and never installed.
TEST_F(ThreadedSignedReleaseTest, WithAKeyAFileOutsideTheSignedListIsNeverRequested) {
    UseKey(publicKey);
    server->Put(SCRIPT, "four");
    EXPECT_EQ(Download(), LoadState::LoadFail);
    EXPECT_EQ(server->Requests(SCRIPT), 0);
    EXPECT_FALSE(fs::exists(StoreFile(SCRIPT)));
    EXPECT_TRUE(Logged("the signed file list does not name it"));
}

}  // namespace
