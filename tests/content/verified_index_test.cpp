// The verified-file index against real files: a file is hashed again only when its size or time
// differ from its entry, a same-size change is found, and the index survives a restart.
#include "content/verified_index.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "content/asset_config_handle.h"
#include "content/util.h"
#include "engine/engine.h"
#include "support/files.h"
#include "support/test_folders.h"
#include "support/test_log.h"

namespace {

namespace fs = std::filesystem;
using kiln::test::ReadFile;
using kiln::test::WriteFile;

class VerifiedIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        AssetConfigHandle::ResetAll();
        kiln::test::TestLog().Clear();
    }
    void TearDown() override { AssetConfigHandle::ResetAll(); }

    fs::path Store(const std::string& name) const { return folders.Dir() / "store" / name; }
    // The presence test of the stored file `name` against a listed record.
    bool Valid(const std::string& name, std::int64_t size, const std::string& md5) {
        return AssetConfigHandle::StoredFileIsValid(
            {name, Store(name).string(), size, md5, VerifiedIndex::OfStore()}, true);
    }

    kiln::test::TestFolders folders{"content"};
};

TEST_F(VerifiedIndexTest, AFileIsHashedAgainOnlyWhenItsSizeOrTimeChanged) {
    const fs::path file = Store("slot/a");
    WriteFile(file, "release one");
    const std::string one = Util::MD5String("release one");
    EXPECT_TRUE(Valid("slot/a", 11, one));
    // Same size and time, other bytes: the entry answers, the file is not read.
    const auto time = fs::last_write_time(file);
    WriteFile(file, "release two");
    fs::last_write_time(file, time);
    EXPECT_TRUE(Valid("slot/a", 11, one));
    // A new time: hashed again, and the same-size change is found.
    fs::last_write_time(file, time + std::chrono::seconds(1));
    EXPECT_FALSE(Valid("slot/a", 11, one));
    EXPECT_TRUE(Valid("slot/a", 11, Util::MD5String("release two")));
    // Shorter than listed, or gone: not valid without reading.
    EXPECT_FALSE(Valid("slot/a", 12, Util::MD5String("release two")));
    EXPECT_FALSE(Valid("slot/none", 1, one));
}

TEST_F(VerifiedIndexTest, TheIndexIsSavedAtomicallyAndReadAtTheNextStart) {
    WriteFile(Store("slot/a"), "body");
    const auto stat = VerifiedIndex::StatOf(Store("slot/a").string());
    ASSERT_TRUE(stat);
    EXPECT_TRUE(Valid("slot/a", 4, Util::MD5String("body")));
    VerifiedIndex::OfStore()->Save();
    EXPECT_TRUE(fs::exists(Store("verifiedFiles.json")));
    EXPECT_FALSE(fs::exists(Store("verifiedFiles.json.tmp")));
    AssetConfigHandle::ResetAll();
    EXPECT_EQ(VerifiedIndex::OfStore()->Find("slot/a", *stat), Util::MD5String("body"));

    // An unreadable index is logged and empty; a bad entry is skipped, the others kept.
    WriteFile(Store("verifiedFiles.json"), "{\"files\": ");
    EXPECT_FALSE(VerifiedIndex(Store("verifiedFiles.json").string()).Find("slot/a", *stat));
    EXPECT_TRUE(kiln::test::TestLog().Contains("is unreadable"));
    WriteFile(Store("verifiedFiles.json"),
              R"({"files": {"bad": {"size": "4"}, "slot/a": {"size": )" +
                  std::to_string(stat->size) + R"(, "mtime": )" + std::to_string(stat->mtime) +
                  R"(, "md5": "abc"}}})");
    const VerifiedIndex index(Store("verifiedFiles.json").string());
    EXPECT_EQ(index.Find("slot/a", *stat), "abc");
    EXPECT_TRUE(kiln::test::TestLog().Contains("the entry bad is not valid"));
}

}  // namespace
