// KilnSetting over the real stored preferences in a temporary store: typed values, booleans
// stored as integers, and objects in their binary form as Base64 text, across a reload.
#include "core/kiln_setting.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/binary_object.h"
#include "engine/application.h"
#include "engine/errors.h"
#include "engine/preferences.h"

namespace {

namespace fs = std::filesystem;

// A record stored through its own format.
struct Seat {
    std::string player;
    std::vector<int> chips;
    bool operator==(const Seat&) const = default;
};

}  // namespace

// The specialization sits in the global namespace because C++ requires a namespace that encloses
// the primary template, and it must come before the first use with Seat in the tests. Write and
// Read have to agree on the entry count, the key spelling and the key order.
template <>
struct BinaryObjectFormat<Seat> {
    static void Write(BinaryObjectWriter& out, const Seat& seat) {
        out.BeginMap(2);
        out.WriteKey("player");
        out.WriteText(seat.player);
        out.WriteKey("chips");
        BinaryObjectFormat<std::vector<int>>::Write(out, seat.chips);
    }
    static Seat Read(BinaryObjectReader& in) {
        // The || runs left to right, so the map header is consumed before the first key is read.
        // Keys in another order are refused, not searched for.
        if (in.ReadMap() != 2 || in.ReadKey() != "player") {
            throw engine::FormatError("not a seat");
        }
        Seat seat;
        seat.player = in.ReadText();
        if (in.ReadKey() != "chips") {
            throw engine::FormatError("not a seat");
        }
        seat.chips = BinaryObjectFormat<std::vector<int>>::Read(in);
        return seat;
    }
};

namespace {

// Gives each test a store directory of its own by switching the process-wide data path, so no test
// sees keys written by another.
class KilnSettingTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* root = std::getenv("KILN_TEST_TMP");
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // With KILN_TEST_TMP unset, the last test here uses
        // /tmp/kiln-test/kiln_setting/StoredTextsThatAreNotSuchObjectsRaiseFormatErrors.
        dir = fs::path(root != nullptr ? root : "/tmp/kiln-test") / "kiln_setting" / info->name();
        fs::remove_all(dir);
        fs::create_directories(dir);
        oldStore = engine::Application::PersistentDataPath();
        engine::Application::SetPersistentDataPath(dir.string());
        // Values already in memory belong to the previous path; dropping them after the switch
        // makes the next access use the new directory.
        engine::Preferences::Unload();
    }
    void TearDown() override {
        // Unloading before the path is put back keeps this test's values from staying in memory
        // under the old path.
        engine::Preferences::Unload();
        engine::Application::SetPersistentDataPath(oldStore);
    }
    // Saves, forgets and reads the store file again.
    static void Reload() {
        // Save must come first, because Unload drops what is in memory. The next getter then has
        // to take its value from the file.
        KilnSetting::Save();
        engine::Preferences::Unload();
    }

    fs::path dir;
    std::string oldStore;
};

TEST_F(KilnSettingTest, TypedValuesWithDefaultsAndBooleansAsIntegers) {
    EXPECT_FALSE(KilnSetting::Has("n"));
    EXPECT_EQ(KilnSetting::GetInt("n", -3), -3);
    EXPECT_TRUE(KilnSetting::GetBool("n", true));
    EXPECT_EQ(KilnSetting::GetString("s", "d"), "d");

    KilnSetting::SetInt("n", 5);
    KilnSetting::SetBool("b", false);
    KilnSetting::SetFloat("f", 0.25f);
    KilnSetting::SetString("s", "text");
    Reload();
    EXPECT_TRUE(KilnSetting::GetBool("n", false));  // any integer but 0 is true
    // The default is the opposite of the stored value, so a lost key can't pass for a stored
    // false.
    EXPECT_FALSE(KilnSetting::GetBool("b", true));
    EXPECT_EQ(KilnSetting::GetInt("b", 9), 0);
    EXPECT_EQ(KilnSetting::GetFloat("f", 1.0f), 0.25f);
    EXPECT_EQ(KilnSetting::GetString("s", ""), "text");
    KilnSetting::SetBool("b", true);
    EXPECT_EQ(KilnSetting::GetInt("b", 0), 1);
    KilnSetting::Remove("s");
    EXPECT_FALSE(KilnSetting::Has("s"));
}

TEST_F(KilnSettingTest, ObjectsComeBackAfterAReload) {
    const Seat seat{"ana", {1, -2, 300000}};
    const std::map<std::string, std::vector<std::optional<double>>> table = {
        {"a", {1.5, std::nullopt}}, {"", {}}, {"ü", {-0.0}}};
    KilnSetting::SetObject("seat", seat);
    KilnSetting::SetObject("table", table);
    // This is -(2^53 + 1), which a double can't hold; passing it through double would give
    // -9007199254740992 and fail below.
    KilnSetting::SetObject("big", std::int64_t{-9007199254740993});
    // The explicit length of 3 keeps the zero byte; built from the bare literal, the string would
    // end after the a.
    KilnSetting::SetObject("text", std::string("a\0b", 3));
    Reload();
    EXPECT_EQ(KilnSetting::GetObject("seat", Seat{}), seat);
    EXPECT_EQ(KilnSetting::GetObject("table", decltype(table){}), table);
    EXPECT_EQ(KilnSetting::GetObject<std::int64_t>("big", 0), -9007199254740993);
    EXPECT_EQ(KilnSetting::GetObject<std::string>("text", ""), std::string("a\0b", 3));
    EXPECT_EQ(KilnSetting::GetObject("absent", Seat{"default", {}}), (Seat{"default", {}}));
}

TEST_F(KilnSettingTest, ARegisteredTypeIsStoredByItsTypeKnownAtRunTime) {
    EXPECT_EQ(KilnSetting::FindObjectType(typeid(Seat)), nullptr);
    KilnSetting::RegisterObjectType<Seat>();
    const KilnSetting::ObjectType* type = KilnSetting::FindObjectType(typeid(Seat));
    ASSERT_NE(type, nullptr);
    const Seat seat{"bo", {7}};
    // Here the descriptor chooses the format at run time, so it must match the type of the object
    // behind the pointer.
    KilnSetting::SetObject("seat", *type, &seat);
    // The same stored text as the typed member writes.
    const std::string text = KilnSetting::GetString("seat", "");
    KilnSetting::SetObject("typed", seat);
    EXPECT_EQ(KilnSetting::GetString("typed", ""), text);
    Reload();
    const auto back = KilnSetting::GetObject("seat", *type);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(*static_cast<const Seat*>(back.get()), seat);
    // This form takes no default, so an absent key comes back as null, while a stored value of the
    // wrong shape raises.
    EXPECT_EQ(KilnSetting::GetObject("absent", *type), nullptr);
    KilnSetting::SetObject("seven", 7);
    EXPECT_THROW(KilnSetting::GetObject("seven", *type), engine::FormatError);
}

TEST_F(KilnSettingTest, TheStoredTextIsBase64OfTheDocumentedLayout) {
    // The layout makes 4 + 1 + 8 = 13 bytes. Base64 turns four full groups and one leftover byte
    // into 20 characters ending in ==.
    KilnSetting::SetObject("seven", 7);
    // 'K' 'B' 'O' 1, integer tag 2, 7 as eight little-endian bytes.
    EXPECT_EQ(KilnSetting::GetString("seven", ""), "S0JPAQIHAAAAAAAAAA==");

    // Lengths 0 to 4 cover every remainder modulo 3: one leftover byte gives two padding signs,
    // two give one, none gives none.
    const std::vector<std::pair<std::string, std::string>> base64 = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}};
    for (const auto& [bytes, text] : base64) {
        const std::vector<std::uint8_t> raw(bytes.begin(), bytes.end());
        EXPECT_EQ(BinaryObject::ToBase64(raw), text);
        EXPECT_EQ(BinaryObject::FromBase64(text), raw);
    }
}

TEST_F(KilnSettingTest, StoredTextsThatAreNotSuchObjectsRaiseFormatErrors) {
    KilnSetting::SetObject("seven", 7);
    // Each text must end in FormatError itself; another exception, such as a failed allocation for
    // the huge list count, fails the test.
    const std::vector<std::string> texts = {
        "",                      // no format mark
        "Zm9v",                  // "foo"
        "S0JPAQIHAAAAAAAAAA",    // missing padding
        "S0JPAQIHAAAA=AAAAA==",  // padding inside
        "S0JPAQIHAAAAAAAAAA=!",  // not the alphabet
        "S0JPAQIHAAAAAAAA",      // the integer ends early
        "S0JPAQIHAAAAAAAAAAA=",  // a byte after the value
        "S0JPAQc=",              // unknown tag 7
        "S0JPAQX/////",          // a list of 2^32-1 elements in no bytes
    };
    for (const std::string& text : texts) {
        KilnSetting::SetString("broken", text);
        // The default serves absent keys only; damaged text raises instead of quietly becoming 0.
        EXPECT_THROW(KilnSetting::GetObject("broken", 0), engine::FormatError) << text;
    }
    // Another shape than asked for, and integers out of the asked range.
    EXPECT_THROW(KilnSetting::GetObject<std::string>("seven", ""), engine::FormatError);
    // 2^40 is 1099511627776, too large for a 32-bit int, so the read must raise rather than cut it
    // down.
    KilnSetting::SetObject("large", std::int64_t{1} << 40);
    EXPECT_THROW(KilnSetting::GetObject<int>("large", 0), engine::FormatError);
    EXPECT_EQ(KilnSetting::GetObject<double>("seven", 0), 7.0);  // integers widen
    // A key holding another type of value has no object text.
    KilnSetting::SetInt("number", 3);
    EXPECT_THROW(KilnSetting::GetObject("number", 0), engine::FormatError);
}

}  // namespace
