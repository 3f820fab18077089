/*
 * Exercises the Util helpers with fixed inputs and exact results: digests, text and path fixes,
 * slicing, random numbers, identifiers, layers and opening an address. Most tests are tables of
 * cases run through one call. Those that touch files work in a folder of their own, emptied
 * beforehand, and those that touch the log, the scene or PATH set up that shared state around the
 * call.
 */
#include "content/util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/layer_mask.h"
#include "engine/random.h"
#include "engine/scene_object.h"
#include "support/files.h"
#include "support/test_log.h"

namespace {

using kiln::test::WriteFile;

namespace fs = std::filesystem;

// Deletes what an earlier run left before creating the folder, so each caller needs a name of its
// own: two tests sharing one would erase each other's files.
fs::path TestFolder(const std::string& name) {
    const char* root = std::getenv("KILN_TEST_TMP");
    fs::path folder = fs::path(root != nullptr ? root : "/tmp/kiln-test") / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// Returns the message of whatever standard exception f throws, and an empty string when it throws
// nothing. The exception type is lost, so a test that cares about the type checks it separately.
std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

TEST(UtilMd5Test, FileDigestsAreStreamedAndLowerCase) {
    const fs::path folder = TestFolder("md5");
    // More than one read buffer, with a last partial one.
    std::string large(700001, '\0');
    // Since 7 is odd, the bytes run through all 256 values, zero included. A reader that stopped
    // at a zero byte or treated the content as text would give another digest.
    for (std::size_t i = 0; i < large.size(); ++i) {
        large[i] = static_cast<char>((i * 7 + 3) % 256);
    }
    struct Case {
        std::string content;
        std::string md5;
    };
    const std::vector<Case> cases = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},  // zero bytes still have a digest
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {large, "a119d8c84013c79c2bcbc025deeccffc"},
    };
    for (const Case& c : cases) {
        WriteFile(folder / "f.bin", c.content);
        EXPECT_EQ(Util::MD5File((folder / "f.bin").string()), c.md5) << c.content.size();
    }
}

TEST(UtilMd5Test, FileFailuresCarryOneMessagePrefix) {
    const fs::path folder = TestFolder("md5-fail");
    // A missing file and a folder fail at different points of reading, yet both must give the same
    // prefix and name the path.
    for (const fs::path& bad : {folder / "missing.bin", folder}) {
        const std::string message = ErrorOf([&] { Util::MD5File(bad.string()); });
        EXPECT_TRUE(message.starts_with("md5file() fail, error:")) << message;
        EXPECT_NE(message.find(bad.string()), std::string::npos) << message;
    }
    EXPECT_THROW(Util::MD5File((folder / "missing.bin").string()), engine::Error);
}

TEST(UtilMd5Test, StringDigestOfEmptyTextIsEmpty) {
    // Differs from the file digest above, where empty content is hashed like any other.
    EXPECT_EQ(Util::MD5String(""), "");
    EXPECT_EQ(Util::MD5String("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Util::MD5String("héllo 世界"), "43bc99102ce99a607b562e210927ab2c");
}

TEST(UtilTextTest, PathFixes) {
    struct Case {
        std::string str, ext, fixed;
    };
    // The ending is added only where it is missing, and empty text stays empty instead of turning
    // into a bare "/".
    for (const Case& c : std::vector<Case>{{"", "/", ""},
                                           {"a/b/", "/", "a/b/"},
                                           {"a/b", "/", "a/b/"},
                                           {"x", ".txt", "x.txt"},
                                           {"x.txt", ".txt", "x.txt"}}) {
        EXPECT_EQ(Util::FixPathEndWith(c.str, c.ext), c.fixed) << c.str;
    }
    EXPECT_EQ(Util::FixPathEndWithSlash("store"), "store/");
    // Backslashes are replaced one by one, so a double one becomes two slashes and is not merged.
    EXPECT_EQ(Util::ReplacePathSlash("a\\b\\\\c/d"), "a/b//c/d");
}

TEST(UtilTextTest, ByteSizesRoundHalvesToEven) {
    struct Case {
        double size;
        const char* text;
    };
    // The unit is chosen before rounding, so a value just below a limit can show 1024 of the
    // smaller unit: 1048575 / 1024 is about 1023.999 and prints as 1024KB. Halves go to the even
    // number: 2560 / 1024 = 2.5 gives 2, and 3584 / 1024 = 3.5 gives 4.
    const std::vector<Case> cases = {
        {0, "0B"},
        {2.5, "2B"},
        {3.5, "4B"},
        {1.5, "2B"},
        {1023, "1023B"},
        {1023.5, "1024B"},
        {1024, "1KB"},
        {1536, "2KB"},
        {2560, "2KB"},
        {3584, "4KB"},
        {1048576, "1MB"},
        {1048575, "1024KB"},
        {1073741824.0 * 3, "3GB"},
        {1099511627776.0 * 5, "5TB"},
        {1125899906842624.0 * 7, "7PB"},
        // Beyond the last unit the value stays in PB.
        {1125899906842624.0 * 2048, "2048PB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Util::FormatByteSize(c.size), c.text) << c.size;
    }
}

TEST(UtilTextTest, HexConversions) {
    EXPECT_EQ(Util::HexToBytes("0aFf"), (std::vector<std::uint8_t>{10, 255}));
    EXPECT_EQ(Util::BytesToHexStr({10, 255}), "0aff");
    EXPECT_EQ(Util::BytesToHexStr({}), "");
    EXPECT_EQ(Util::HexToBytes(""), std::vector<std::uint8_t>{});
    EXPECT_EQ(Util::HexToBytes("abc"), (std::vector<std::uint8_t>{0xab}));  // odd tail ignored
    EXPECT_EQ(Util::HexToBytes("zz"), (std::vector<std::uint8_t>{0}));      // not hex reads as 0
    // The last six characters are the direct neighbours of the valid ranges: g and G follow f and
    // F, and the others stand just outside the digits and the letters. A bound that is off by one
    // would give them a value.
    const std::string chars = "09afAFgG/:@`";
    const std::vector<int> values = {0, 9, 10, 15, 10, 15, 0, 0, 0, 0, 0, 0};
    for (std::size_t i = 0; i < chars.size(); ++i) {
        EXPECT_EQ(Util::CharToValue(chars[i]), values[i]) << chars[i];
    }
}

TEST(UtilTextTest, ReverseKeepsCharactersWhole) {
    EXPECT_EQ(Util::Reverse("abc"), "cba");
    EXPECT_EQ(Util::Reverse("a世b"), "b世a");
    // The literal is split because a hexadecimal escape takes every hex digit that follows, so
    // "\xffa" would be read as a single escape.
    EXPECT_EQ(Util::Reverse("\xff"
                            "a"),
              "a\xff");  // a stray byte is one character
    // Caught by hand because the exact message matters, down to its full-width exclamation mark;
    // EXPECT_THROW would check the type alone.
    try {
        Util::Reverse("");
        FAIL() << "no error";
    } catch (const engine::ArgumentError& error) {
        EXPECT_STREQ(error.what(), "str is IsNullOrEmpty！");
    }
}

TEST(UtilTextTest, UrlsAndApproximation) {
    EXPECT_TRUE(Util::IsValidUrl("http://a"));
    EXPECT_FALSE(Util::IsValidUrl("https://a"));
    EXPECT_FALSE(Util::IsValidUrl(""));
    EXPECT_FALSE(Util::IsValidUrl("HTTP://a"));
    EXPECT_TRUE(Util::Approximately(1.0f, 1.00009f));
    EXPECT_FALSE(Util::Approximately(1.0f, 1.0002f));
    EXPECT_TRUE(Util::Approximately(-0.0f, 0.0f));
}

TEST(UtilSliceTest, NormalizationPositionClampsStartAndLength) {
    struct Case {
        int n, start;
        std::optional<int> length;
        int startOut, lengthOut;
    };
    // A negative start counts from the end and a negative length sets the end from there. With 10
    // elements, start -3 becomes 7 and leaves 3. Start 2 with length -3 ends at 7, which gives 5.
    // The last row uses the smallest int for both, where a careless subtraction would overflow.
    const std::vector<Case> cases = {
        {10, 2, 3, 2, 3},
        {10, 2, std::nullopt, 2, 8},
        {10, -3, std::nullopt, 7, 3},
        {10, -30, 4, 0, 4},
        {10, 12, 4, 10, 0},
        {10, 8, 5, 8, 2},
        {10, 2, -3, 2, 5},  // ends three before the end
        {10, 8, -5, 8, 0},  // ends before it starts
        {0, 0, std::nullopt, 0, 0},
        {5, std::numeric_limits<int>::min(), std::numeric_limits<int>::min(), 0, 0},
    };
    for (const Case& c : cases) {
        // Start and length are changed in place, so each case works on copies and the originals
        // stay available for the failure message.
        int start = c.start;
        std::optional<int> length = c.length;
        Util::NormalizationPosition(c.n, start, length);
        EXPECT_EQ(start, c.startOut) << c.n << " " << c.start;
        ASSERT_TRUE(length.has_value());
        EXPECT_EQ(*length, c.lengthOut) << c.n << " " << c.start;
    }
}

TEST(UtilMiscTest, DoMethodNeedsBothCallbacks) {
    std::string ran;
    const Callback<> a([&] { ran += "a"; });
    const Callback<> b([&] { ran += "b"; });
    Util::DoMethod(true, a, b);
    Util::DoMethod(false, a, b);
    // The callback that would be chosen exists, but with the other one missing neither runs, so
    // the text stays at "ab".
    Util::DoMethod(true, a, Callback<>());
    Util::DoMethod(false, Callback<>(), b);
    EXPECT_EQ(ran, "ab");
}

TEST(UtilMiscTest, RandomGeneratorsRepeatBySeedAndKeepTheirRanges) {
    Util::Random first = Util::MakeRandom(42);
    Util::Random second = Util::MakeRandom(42);
    for (int i = 0; i < 100; ++i) {
        const int value = first.Next(3, 7);
        EXPECT_EQ(value, second.Next(3, 7));
        EXPECT_GE(value, 3);
        EXPECT_LT(value, 7);
        const double d = first.NextDouble();
        // The second generator draws as well, with the result ignored, to keep the two in step;
        // without it they would differ from the next round on.
        second.NextDouble();
        EXPECT_GE(d, 0.0);
        EXPECT_LT(d, 1.0);
    }
    // The upper bound is normally excluded, but an empty range returns its lower bound. A negative
    // limit or a reversed range raises instead.
    EXPECT_EQ(first.Next(5, 5), 5);
    EXPECT_EQ(first.Next(0), 0);
    EXPECT_THROW(first.Next(-1), engine::ArgumentError);
    EXPECT_THROW(first.Next(2, 1), engine::ArgumentError);
    Util::Random unseeded = Util::MakeRandom();
    EXPECT_GE(unseeded.Next(), 0);
}

TEST(UtilMiscTest, UnseededGeneratorsFollowTheSeedOfTheRuntimeGenerator) {
    const auto draws = [] {
        // Puts the runtime generator into a known state, and as an unseeded generator takes its
        // seed from there, both calls must give the same eight numbers.
        engine::Random::InitState(7);
        Util::Random random = Util::MakeRandom();
        std::vector<int> values;
        for (int i = 0; i < 8; ++i) {
            values.push_back(random.Next());
        }
        return values;
    };
    EXPECT_EQ(draws(), draws());
}

TEST(UtilMiscTest, UuidsAreVersionFourAndFresh) {
    // 8-4-4-4-12 lower-case hexadecimal digits, version 4, RFC 4122 variant.
    const auto wellFormed = [](const std::string& uuid) {
        // The length is tested first, which keeps the fixed positions after it within the string.
        // Position 14 holds the version digit and position 19 the variant, one of 8, 9, a or b.
        if (uuid.size() != 36 || uuid[14] != '4' ||
            std::string("89ab").find(uuid[19]) == std::string::npos) {
            return false;
        }
        for (std::size_t i = 0; i < uuid.size(); ++i) {
            const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
            const char ch = uuid[i];
            if (dash ? ch != '-' : !((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) {
                return false;
            }
        }
        return true;
    };
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string uuid = Util::Uuid();
        EXPECT_TRUE(wellFormed(uuid)) << uuid;
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 200u);
    std::set<int> seeds;
    for (int i = 0; i < 50; ++i) {
        seeds.insert(Util::MakeSeed());
    }
    // Random seeds may coincide by chance, so up to four repeats among the 50 are tolerated.
    EXPECT_GT(seeds.size(), 45u);
}

TEST(UtilMiscTest, CheckDebugEnableSwitchesTheLog) {
    kiln::test::TestLog().Clear();
    Util::CheckDebugEnable(false);
    engine::Log::Info("hidden line");
    // Switching back on proves that the setting can be reversed and leaves logging enabled for the
    // tests that follow.
    Util::CheckDebugEnable(true);
    engine::Log::Info("shown line");
    EXPECT_FALSE(kiln::test::TestLog().Contains("hidden line"));
    EXPECT_TRUE(kiln::test::TestLog().Contains("shown line"));
}

class UtilLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Engine::Reset();
        kiln::test::TestLog().Clear();
    }
    void TearDown() override { engine::Engine::Reset(); }
};

TEST_F(UtilLayerTest, LayersReachEveryDescendant) {
    using engine::SceneObject;
    SceneObject* root = SceneObject::Create("root");
    SceneObject* child = SceneObject::Create("child", root);
    SceneObject* grandChild = SceneObject::Create("grandChild", child);
    SceneObject* other = SceneObject::Create("other");

    Util::SetLayerByName(root, "UI");
    for (SceneObject* object : {root, child, grandChild}) {
        EXPECT_EQ(object->GetLayer(), 5) << object->GetName();
    }
    EXPECT_EQ(other->GetLayer(), 0);

    engine::LayerMask::SetLayerName(9, "Coins");
    // The call starts at the child, so its own subtree changes while the root above it keeps layer
    // 5.
    Util::SetLayerByName(child, "Coins");
    EXPECT_EQ(root->GetLayer(), 5);
    EXPECT_EQ(grandChild->GetLayer(), 9);
    engine::LayerMask::SetLayerName(9, "");

    // An unknown name changes nothing and is reported in the log, not raised.
    Util::SetLayerByName(root, "NoSuchLayer");
    EXPECT_EQ(root->GetLayer(), 5);
    EXPECT_TRUE(kiln::test::TestLog().Contains("Layer中不存在,请手动添加LayerName"));
}

// OpenUrl hands the address, as one argument, to the handler found on PATH; a stand-in handler
// records what it received. The handler is reaped on a thread of its own.
TEST(ThreadedUtilOpenUrlTest, HandsTheAddressToTheHandlerAsOneArgument) {
    const fs::path folder = TestFolder("open-url");
    const fs::path record = folder / "opened.txt";
    {
        // The inner block closes the script before it is run; Linux refuses to execute a file that
        // is still open for writing.
        std::ofstream script(folder / "xdg-open");
        // Records the number of arguments and the first one, then renames the finished file, so
        // the loop below cannot see a half-written record.
        script << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << record.string() << ".tmp'\n"
               << "mv '" << record.string() << ".tmp' '" << record.string() << "'\n";
    }
    fs::permissions(folder / "xdg-open", fs::perms::owner_all);
    // PATH belongs to the whole process, so the old value is kept and put back right after the
    // call. It also stays behind the test folder, which lets the script find mv.
    const std::string oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    ::setenv("PATH", (folder.string() + ":" + oldPath).c_str(), 1);
    // A shell would split this address at the space and the semicolon and run the part in
    // parentheses. Passed directly, it arrives unchanged as one argument.
    const std::string url = "http://example.invalid/a b;$(touch x)";
    Util::OpenUrl(url);
    ::setenv("PATH", oldPath.c_str(), 1);

    // The handler runs on its own, so the test polls for up to 500 times 10 ms, about five
    // seconds. If it never reports, the text read below is empty and the comparison fails.
    for (int i = 0; i < 500 && !fs::exists(record); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(record);
    std::string received((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(received, "1|" + url);
    // This file would exist if a shell had run the touch command inside the address.
    EXPECT_FALSE(fs::exists(fs::current_path() / "x"));
}

}  // namespace
