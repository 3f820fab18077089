// Stored preferences in a real store folder: values across a reload, atomic saves that fail
// half-way, and store files that cannot be parsed.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>

#include "engine/application.h"
#include "engine/errors.h"
#include "engine/preferences.h"
#include "support/files.h"
#include "support/test_log.h"

namespace {

using kiln::test::ReadFile;
using kiln::test::WriteFile;

namespace fs = std::filesystem;
using engine::Application;
using engine::Preferences;

// Preferences and the persistent data path are process-wide, so each test gets a folder named
// after itself and starts and ends with nothing loaded. The disk is read again only after Unload,
// which is why the tests call it before checking what was stored.
class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Kept so that TearDown can put it back for the tests that run after this one.
        m_oldStore = Application::PersistentDataPath();
        const char* tmp = std::getenv("KILN_TEST_TMP");
        m_store = fs::path(tmp ? tmp : "/tmp") / "preferences" /
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // A store left by an earlier run of the same test would otherwise supply its starting
        // values.
        fs::remove_all(m_store);
        Application::SetPersistentDataPath(m_store.string());
        // Values still loaded from the former folder would answer the first reads, so they are
        // dropped once the path points to the new one.
        Preferences::Unload();
        kiln::test::TestLog().Clear();
    }
    void TearDown() override {
        // Drops this test's values, unsaved changes included, before the path goes back, so that
        // they cannot turn up in the old store.
        Preferences::Unload();
        Application::SetPersistentDataPath(m_oldStore);
    }

    // Built from the folder and not asked of Preferences; ValuesSurviveAReload checks that
    // FilePath() agrees with it.
    fs::path StoreFile() const { return m_store / "preferences.json"; }

    fs::path m_store;
    std::string m_oldStore;
};

TEST_F(PreferencesTest, ValuesSurviveAReload) {
    // The extremes show a detour through float: 2147483647 has no exact float and would come back
    // as 2147483648.
    Preferences::SetInt("min", std::numeric_limits<int>::min());
    Preferences::SetInt("max", std::numeric_limits<int>::max());
    // 0.1 has no exact binary form, and the check after the reload is for equality, so the text in
    // the file must carry enough digits to give back the same float.
    Preferences::SetFloat("tenth", 0.1f);
    // JSON has no number for NaN or the infinities, so the store has to write these values in some
    // other form and recognise it again.
    Preferences::SetFloat("nan", std::numeric_limits<float>::quiet_NaN());
    Preferences::SetFloat("-inf", -std::numeric_limits<float>::infinity());
    Preferences::SetString("HOTSERVERURL", "http://127.0.0.1:8080/android/bundles/");
    Preferences::SetString("empty", "");
    // The key needs JSON escapes for its quotes and line break, and the value is multi-byte text
    // that must come back unchanged.
    Preferences::SetString("text \"quoted\"\n", "暂时连接不上版本服务器，请稍后重试");
    Preferences::SetString("replaced", "first");
    Preferences::SetInt("replaced", 5);  // one value per key: the int replaces the text
    Preferences::SetInt("deleted", 1);
    Preferences::DeleteKey("deleted");
    EXPECT_EQ(Preferences::FilePath(), StoreFile().string());
    Preferences::Save();
    // From here on the reads are answered from the file, not from the values set above.
    Preferences::Unload();

    EXPECT_EQ(Preferences::GetInt("min"), std::numeric_limits<int>::min());
    EXPECT_EQ(Preferences::GetInt("max"), std::numeric_limits<int>::max());
    EXPECT_EQ(Preferences::GetFloat("tenth"), 0.1f);
    // NaN is unequal to itself, so EXPECT_EQ could not pass here.
    EXPECT_TRUE(std::isnan(Preferences::GetFloat("nan")));
    EXPECT_EQ(Preferences::GetFloat("-inf"), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(Preferences::GetString("HOTSERVERURL"), "http://127.0.0.1:8080/android/bundles/");
    // A stored empty text counts as present, so the fallback given to GetString must not replace
    // it.
    EXPECT_TRUE(Preferences::HasKey("empty"));
    EXPECT_EQ(Preferences::GetString("empty", "default"), "");
    EXPECT_EQ(Preferences::GetString("text \"quoted\"\n"), "暂时连接不上版本服务器，请稍后重试");
    EXPECT_EQ(Preferences::GetInt("replaced"), 5);
    EXPECT_EQ(Preferences::GetString("replaced", "absent"), "absent");  // another type
    EXPECT_FALSE(Preferences::HasKey("deleted"));
    EXPECT_EQ(Preferences::GetInt("deleted", -1), -1);
    EXPECT_FALSE(fs::exists(StoreFile().string() + ".tmp"));

    Preferences::DeleteAll();
    Preferences::Save();
    // "max" was in the saved file, so finding it gone after this reload shows that DeleteAll
    // followed by Save reached the disk.
    Preferences::Unload();
    EXPECT_FALSE(Preferences::HasKey("max"));
}

TEST_F(PreferencesTest, OnlySaveWrites) {
    Preferences::SetInt("unsaved", 1);
    // Unload discards the pending change instead of writing it.
    Preferences::Unload();
    EXPECT_FALSE(Preferences::HasKey("unsaved"));
    Preferences::Save();  // nothing pending: no file
    EXPECT_FALSE(fs::exists(StoreFile()));
}

TEST_F(PreferencesTest, AFailedSaveLeavesTheOldStoreWhole) {
    Preferences::SetString("key", "old");
    Preferences::Save();
    // The raw bytes, to be compared after each failed save.
    const std::string before = ReadFile(StoreFile());

    // One way to make Save fail. undo has to run before the next good save, which would otherwise
    // fail for the same reason.
    struct Failure {
        const char* name;
        std::function<void()> arrange;
        std::function<void()> undo;
    };
    rlimit oldLimit{};
    getrlimit(RLIMIT_FSIZE, &oldLimit);
    const std::vector<Failure> failures = {
        // The disk fills up half-way through the temporary file.
        {"file size limit",
         [&] {
             // The default action of SIGXFSZ ends the process. With the signal ignored, a write
             // past the limit returns an error that Save can turn into an exception.
             std::signal(SIGXFSZ, SIG_IGN);
             rlimit small = oldLimit;
             // Only the soft limit is lowered; it can be raised again up to the hard limit without
             // privileges, so undo works for an ordinary user.
             small.rlim_cur = 4096;
             setrlimit(RLIMIT_FSIZE, &small);
         },
         [&] { setrlimit(RLIMIT_FSIZE, &oldLimit); }},
        // The temporary file cannot be made.
        {"temporary path taken", [&] { fs::create_directory(StoreFile().string() + ".tmp"); },
         [&] { fs::remove(StoreFile().string() + ".tmp"); }},
    };
    for (const Failure& failure : failures) {
        SCOPED_TRACE(failure.name);
        // 65536 bytes, far more than the 4096 allowed by the size limit, so the write breaks off
        // part of the way.
        Preferences::SetString("key", std::string(64 * 1024, 'n'));
        failure.arrange();
        EXPECT_THROW(Preferences::Save(), engine::Error);
        failure.undo();
        EXPECT_EQ(ReadFile(StoreFile()), before);
        // After the size limit, Save itself must have removed its partial file. In the other case
        // undo has already removed the directory.
        EXPECT_FALSE(fs::exists(StoreFile().string() + ".tmp"));
        // The change is still pending and a later save stores it.
        Preferences::Save();
        Preferences::Unload();
        EXPECT_EQ(Preferences::GetString("key").size(), 64u * 1024);
        // Puts the old value back on disk, so that the next failure again starts from a file equal
        // to "before".
        Preferences::SetString("key", "old");
        Preferences::Save();
    }
}

TEST_F(PreferencesTest, AnUnreadableStoreIsReportedAndKeptUntilTheNextSave) {
    // The binary text is given its length because it begins with a zero byte; as a plain C string
    // it would be empty.
    const std::vector<std::string> corrupt = {
        "{\"ints\": {\"a\": 1}",       // cut short
        "[1, 2]",                      // not an object
        "{\"ints\": {\"a\": NaN}}",    // not JSON
        std::string("\0\xff\x01", 3),  // binary
    };
    for (const std::string& content : corrupt) {
        SCOPED_TRACE(content);
        WriteFile(StoreFile(), content);
        // Must follow the write: from the second round on, the values saved in the round before
        // are still loaded and would hide the new content.
        Preferences::Unload();
        // A message from an earlier round would satisfy the check for "is unreadable".
        kiln::test::TestLog().Clear();
        // This read loads the file. The fallback 7 and not 1 shows that nothing is salvaged from
        // the text that was cut short after "a".
        EXPECT_EQ(Preferences::GetInt("a", 7), 7);
        EXPECT_FALSE(Preferences::HasKey("a"));
        EXPECT_TRUE(kiln::test::TestLog().Contains("is unreadable"));
        Preferences::Save();  // nothing changed: the file stays for inspection
        EXPECT_EQ(ReadFile(StoreFile()), content);

        // With a change pending, Save replaces the unreadable file by a store that loads again.
        Preferences::SetInt("b", 2);
        Preferences::Save();
        Preferences::Unload();
        EXPECT_EQ(Preferences::GetInt("b"), 2);
    }
}

// A store with an integer beyond int, a value of another type and a float text that is not one
// of the written forms, beside good keys of every type.
TEST_F(PreferencesTest, BadEntriesAreSkippedAndTheNextSaveKeepsTheGoodOnes) {
    // Each section has one entry that must be dropped: "huge", "nanish" and "typed". The float
    // texts are matched strictly: "-Infinity" is read, "nan" is not.
    WriteFile(StoreFile(), R"({
        "ints": {"level": 3, "huge": 1e300, "coins": -7},
        "floats": {"volume": 0.5, "nanish": "nan", "gain": "-Infinity"},
        "strings": {"HOTSERVERURL": "http://cdn.example/", "typed": 5}
    })");
    // Run on the hand-written file and again on the one Save made from it; both must give the same
    // values.
    const auto expectGood = [] {
        EXPECT_EQ(Preferences::GetInt("level"), 3);
        EXPECT_EQ(Preferences::GetInt("coins"), -7);
        EXPECT_EQ(Preferences::GetFloat("volume"), 0.5f);
        EXPECT_EQ(Preferences::GetFloat("gain"), -std::numeric_limits<float>::infinity());
        EXPECT_EQ(Preferences::GetString("HOTSERVERURL"), "http://cdn.example/");
    };
    expectGood();
    for (const char* key : {"huge", "nanish", "typed"}) {
        EXPECT_FALSE(Preferences::HasKey(key)) << key;
        EXPECT_TRUE(kiln::test::TestLog().Contains(std::string("\"") + key + "\" in \"")) << key;
    }
    // Bad entries are reported one by one and do not make the whole file count as unreadable.
    EXPECT_FALSE(kiln::test::TestLog().Contains("is unreadable"));

    Preferences::SetInt("added", 1);
    Preferences::Save();
    Preferences::Unload();
    // Without this, the messages from the first load would fail the check for "skipped" below.
    kiln::test::TestLog().Clear();
    expectGood();
    EXPECT_EQ(Preferences::GetInt("added"), 1);
    EXPECT_FALSE(Preferences::HasKey("huge"));
    EXPECT_FALSE(kiln::test::TestLog().Contains("skipped"));  // the saved store is clean
}

TEST_F(PreferencesTest, EachValueThatDoesNotFitItsTypeCostsOnlyItself) {
    struct Case {
        std::string section;
        const char* value;  // JSON text of the entry "bad"; null: the section is the number 5
    };
    // The numbers sit just outside what fits: int ends at 2147483647 and -2147483648, and float at
    // about 3.4e38, so 1e39 is too large although a double holds it.
    const std::vector<Case> cases = {
        {"ints", "\"1\""},                 // a text among the ints
        {"ints", "1.5"},                   // not an integer
        {"ints", "2147483648"},            // one past int
        {"ints", "-2147483649"},           // one below int
        {"ints", "18446744073709551615"},  // wraps to -1 when read carelessly
        {"ints", "null"},
        {"floats", "1e39"},  // beyond float
        {"floats", "-1e300"},
        {"floats", "\"NaN \""},  // not one of the written texts
        {"floats", "null"},
        {"floats", "{}"},
        {"strings", "[\"a\"]"},
        {"strings", "false"},
        {"strings", nullptr},
    };
    const std::map<std::string, std::string> good = {
        {"ints", R"("int": 1)"}, {"floats", R"("float": 2)"}, {"strings", R"("text": "3")"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section + ": " + (c.value != nullptr ? c.value : "5"));
        std::string text;
        for (const auto& [name, members] : good) {
            // For {"ints", "1.5"} the file becomes {"floats": {"float": 2}, "ints": {"int": 1,
            // "bad": 1.5}, "strings": {"text": "3"}}; the map yields its sections in alphabetical
            // order.
            const std::string body = name != c.section ? "{" + members + "}"
                                     : c.value != nullptr
                                         ? "{" + members + R"(, "bad": )" + c.value + "}"
                                         : "5";
            text += (text.empty() ? "{\"" : ", \"") + name + "\": " + body;
        }
        WriteFile(StoreFile(), text + "}");
        Preferences::Unload();
        kiln::test::TestLog().Clear();

        EXPECT_FALSE(Preferences::HasKey("bad"));
        EXPECT_TRUE(kiln::test::TestLog().Contains(c.value != nullptr
                                                       ? "\"bad\" in \"" + c.section + "\" is not"
                                                       : "\"" + c.section + "\" is not an object"));
        // A section that is not an object takes all its entries with it, but the other two
        // sections still load. The one such case is "strings", so only "text" falls back to
        // "none".
        const bool sectionLost = c.value == nullptr;
        EXPECT_EQ(Preferences::GetInt("int", -1), 1);
        EXPECT_EQ(Preferences::GetFloat("float", -1), 2);
        EXPECT_EQ(Preferences::GetString("text", "none"), sectionLost ? "none" : "3");
    }
}

}  // namespace
