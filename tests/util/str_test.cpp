/*
 * Checks the Str helpers, with many cases in UTF-8 text whose characters take several bytes,
 * because lengths, starts and cuts count characters and not bytes. The wildcard table feeds two
 * tests, so that Str::Is and the regular expression from AsteriskWildcard must give the same
 * answers. Other tests fix what happens at the edges: empty search texts, zero or negative
 * lengths, and enum values outside the accepted ones.
 */
#include "util/str.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "engine/errors.h"

namespace {

using Texts = std::vector<std::string>;

struct WildcardCase {
    const char* pattern;
    const char* value;
    bool matches;
};

// Without an asterisk at an end, the pattern is tied to that end of the value: "a*b*c" fails on
// "acb" because the value does not end in c.
const WildcardCase WILDCARDS[] = {
    {"a*c", "abbc", true},
    {"a*c", "abcd", false},
    {"", "", true},
    {"*", "", true},
    {"*", "anything", true},
    {"a*", "a", true},
    {"*a", "ba", true},
    {"a*b*c", "aXbYc", true},
    {"a*b*c", "acb", false},
    {"ab*ba", "aba", false},  // prefix and suffix may not share a character
    {"ab*ba", "abba", true},
    {"a**b", "ab", true},
    {"*x*y*", "zzyxzy", true},
    {"*x*y*", "zzyzx", false},
    {"a?c", "abc", false},  // only the asterisk is a wildcard
    {"a?c", "a?c", true},
    {"a.c", "abc", false},
    {"(a)+[b]", "(a)+[b]", true},
    {"*.txt", "notes.txt", true},
    {"*.txt", "notes.txt.bak", false},
    {"日*本", "日本語の本", true},
    {"abc", "ABC", false},
};

// The comparison respects case, and an asterisk may stand for nothing, so "*" matches the empty
// text.
TEST(StrTest, IsMatchesTheWholeValueAgainstAsterisks) {
    for (const auto& c : WILDCARDS) {
        EXPECT_EQ(Str::Is(c.pattern, c.value), c.matches) << c.pattern << " / " << c.value;
    }
    // An asterisk also spans line breaks.
    EXPECT_TRUE(Str::Is("a*c", "a\nb\nc"));
}

TEST(StrTest, AsteriskWildcardIsTheRegularExpressionIsAgreesWith) {
    EXPECT_EQ(Str::AsteriskWildcard("a*b.c"), "a.*?b\\.c");
    EXPECT_EQ(Str::AsteriskWildcard("(x)+[y]{2}|^$?"), "\\(x\\)\\+\\[y\\]\\{2\\}\\|\\^\\$\\?");
    // The pattern is a backslash and an asterisk. The backslash does not protect the asterisk: it
    // is escaped itself, and the asterisk still becomes ".*?".
    EXPECT_EQ(Str::AsteriskWildcard("\\*"), "\\\\.*?");
    for (const auto& c : WILDCARDS) {
        // The table holds no line breaks, since "." does not match them in this regex grammar
        // although Str::Is spans them. The lazy ".*?" does not change the outcome, because
        // regex_match needs the whole value.
        const std::regex expression(Str::AsteriskWildcard(c.pattern));
        EXPECT_EQ(std::regex_match(std::string(c.value), expression), c.matches)
            << c.pattern << " / " << c.value;
    }
}

// A text no backtracking engine walks through within its stack: 100000 characters against a
// pattern of 2000 asterisks.
TEST(StrTest, IsCopesWithALongTextAndManyAsterisks) {
    // The single b at the very end decides the results: a pattern that needs an a after the b, or
    // a c anywhere, must fail.
    std::string value(100000, 'a');
    value += 'b';
    std::string pattern;
    for (int i = 0; i < 1000; ++i) {
        pattern += "a*";
    }
    EXPECT_TRUE(Str::Is(pattern + "b", value));
    EXPECT_FALSE(Str::Is(pattern + "c", value));
    EXPECT_TRUE(Str::Is("*" + pattern + "*ab", value));
    EXPECT_FALSE(Str::Is(pattern + "ba*", value));
    std::string many;
    for (int i = 0; i < 2000; ++i) {
        many += "*a";
    }
    EXPECT_TRUE(Str::Is(many + "*", value));
    // The hard case: there are enough a's for all 2000 pieces but no c, so a matcher that retried
    // every placement of the asterisks would face a vast number of them.
    EXPECT_FALSE(Str::Is(many + "*c*", value));
}

// The last piece takes what is left. Each character of 日本語 is three bytes long, so a cut after two
// bytes would break the first one.
TEST(StrTest, SplitCutsCharactersNotBytes) {
    EXPECT_EQ(Str::Split("abcde", 2), (Texts{"ab", "cd", "e"}));
    EXPECT_EQ(Str::Split("abc", 5), Texts{"abc"});
    EXPECT_TRUE(Str::Split("", 3).empty());
    EXPECT_EQ(Str::Split("日本語", 2), (Texts{"日本", "語"}));
    EXPECT_THROW(Str::Split("abc", 0), engine::ArgumentOutOfRangeError);
}

// Zero repeats give the text itself, as one does, and not an empty text. A negative count raises
// and names num.
TEST(StrTest, RepeatKeepsTheTextForZero) {
    EXPECT_EQ(Str::Repeat("ab", 0), "ab");
    EXPECT_EQ(Str::Repeat("ab", 1), "ab");
    EXPECT_EQ(Str::Repeat("ab", 3), "ababab");
    EXPECT_EQ(Str::Repeat("", 4), "");
    try {
        Str::Repeat("ab", -1);
        FAIL() << "no error";
    } catch (const engine::ArgumentOutOfRangeError& e) {
        EXPECT_NE(std::string(e.what()).find("(Parameter 'num')"), std::string::npos);
    }
}

TEST(StrTest, ShuffleKeepsTheCharacters) {
    const std::string text = "日本語abc";
    const std::string shuffled = Str::Shuffle(text, 3);
    EXPECT_EQ(shuffled, Str::Shuffle(text, 3));
    // Three characters of several bytes and three ASCII ones make six pieces; a shuffle of single
    // bytes would have broken the first three.
    EXPECT_EQ(Str::Split(shuffled, 1).size(), 6u);
    Texts before = Str::Split(text, 1);
    Texts after = Str::Split(shuffled, 1);
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before);
    EXPECT_EQ(Str::Shuffle("日本"), "本日");  // two characters always swap
    EXPECT_EQ(Str::Shuffle("x"), "x");
}

// "aaaa" holds "aa" twice, as the search goes on behind each hit; from start 1 the window "aaa"
// holds it once. Length -1 on "abcabc" leaves "abcab" with one hit, and start 1 with length 4
// leaves "bcab" with none. Start 1 in 日本日本 skips one character, not one byte.
TEST(StrTest, SubstringCountCountsNonOverlappingOccurrencesInTheWindow) {
    using C = Str::StringComparison;
    struct Case {
        const char* str;
        const char* subStr;
        int start;
        std::optional<int> length;
        C comparison;
        int count;
    };
    const Case cases[] = {
        {"aaaa", "aa", 0, std::nullopt, C::Ordinal, 2},
        {"aaaa", "aa", 1, std::nullopt, C::Ordinal, 1},
        {"abcabc", "abc", 0, std::nullopt, C::Ordinal, 2},
        {"abcabc", "abc", -3, std::nullopt, C::Ordinal, 1},
        {"abcabc", "abc", 0, -1, C::Ordinal, 1},
        {"abcabc", "abc", 1, 4, C::Ordinal, 0},
        {"AbCabc", "abc", 0, std::nullopt, C::Ordinal, 1},
        {"AbCabc", "abc", 0, std::nullopt, C::OrdinalIgnoreCase, 2},
        {"日本日本", "日本", 1, std::nullopt, C::Ordinal, 1},
        {"", "a", 0, std::nullopt, C::Ordinal, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Str::SubstringCount(c.str, c.subStr, c.start, c.length, c.comparison), c.count)
            << c.str << " / " << c.subStr << " from " << c.start;
    }
}

TEST(StrTest, SubstringCountOfAnEmptySubStrNamesIt) {
    try {
        Str::SubstringCount("abc", "");
        FAIL() << "no error";
    } catch (const engine::ArgumentNullError& e) {
        EXPECT_STREQ(e.what(), "Value cannot be null. (Parameter 'subStr')");
    }
    // The other arguments are valid, so the error comes from the comparison value 0, which is not
    // an accepted one.
    EXPECT_THROW(Str::SubstringCount("abc", "a", 0, std::nullopt, Str::StringComparison{0}),
                 engine::ArgumentOutOfRangeError);
}

// Reversing the bytes instead would leave invalid UTF-8 for 日本.
TEST(StrTest, ReverseReversesCodePoints) {
    EXPECT_EQ(Str::Reverse(""), "");
    EXPECT_EQ(Str::Reverse("abc"), "cba");
    EXPECT_EQ(Str::Reverse("日本x"), "x本日");
}

// "abc" to 8 lacks five characters. Both puts the smaller half, two, on the left and three on the
// right, and each side starts the pad text afresh: "ab" + "abc" + "aba". An empty pad text means
// spaces, and a length not above the text's own changes nothing.
TEST(StrTest, PadSplitsTheMissingCharactersBetweenTheSides) {
    using P = Str::PadTypes;
    struct Case {
        const char* str;
        int length;
        const char* padStr;
        P type;
        const char* padded;
    };
    const Case cases[] = {
        {"abc", 8, "ab", P::Both, "ababcaba"},  {"abc", 8, "ab", P::Left, "ababaabc"},
        {"abc", 8, "ab", P::Right, "abcababa"}, {"abc", 3, "ab", P::Both, "abc"},
        {"abc", 1, "ab", P::Left, "abc"},       {"abc", 6, "", P::Both, " abc  "},
        {"日", 3, "-", P::Both, "-日-"},        {"x", 4, "日本", P::Left, "日本日x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Str::Pad(c.str, c.length, c.padStr, c.type), c.padded)
            << c.str << " to " << c.length;
    }
    EXPECT_THROW(Str::Pad("a", 3, "-", P{7}), engine::ArgumentOutOfRangeError);
}

TEST(StrTest, AfterContainsAndReplacements) {
    EXPECT_EQ(Str::After("a=b=c", "="), "b=c");
    // Without a hit, or with an empty search text, the whole text comes back.
    EXPECT_EQ(Str::After("abc", "="), "abc");
    EXPECT_EQ(Str::After("abc", ""), "abc");

    // One hit from the list is enough; an empty list has none. Case counts, so "L" does not match.
    EXPECT_TRUE(Str::Contains("hello", {"x", "ll"}));
    EXPECT_FALSE(Str::Contains("hello", {"x", "L"}));
    EXPECT_FALSE(Str::Contains("hello", {}));

    EXPECT_EQ(Str::Replace({"a", "b"}, "x", "abcab"), "xxcxx");
    // In array order: the first replacement makes text the second one matches.
    EXPECT_EQ(Str::Replace({"a", "xb"}, "x", "ab"), "x");
    // Text made by a replacement is not searched again for the same match; otherwise "aaaa" would
    // shrink to "a".
    EXPECT_EQ(Str::Replace({"aa"}, "a", "aaaa"), "aa");
    try {
        Str::Replace({"a", ""}, "x", "abc");
        FAIL() << "no error";
    } catch (const engine::ArgumentNullError& e) {
        EXPECT_STREQ(e.what(), "Argument element can not be Empty or Null. (Parameter 'matches')");
    }

    // The arguments are the search text, the replacement and then the subject. An absent or empty
    // search text leaves the subject unchanged.
    EXPECT_EQ(Str::ReplaceFirst("-", "+", "a-b-c"), "a+b-c");
    EXPECT_EQ(Str::ReplaceLast("-", "+", "a-b-c"), "a-b+c");
    EXPECT_EQ(Str::ReplaceFirst("x", "+", "a-b"), "a-b");
    EXPECT_EQ(Str::ReplaceLast("x", "+", "a-b"), "a-b");
    EXPECT_EQ(Str::ReplaceFirst("", "+", "ab"), "ab");
    EXPECT_EQ(Str::ReplaceLast("", "+", "ab"), "ab");
}

TEST(StrTest, RandomGivesLettersAndDigitsOfTheLength) {
    for (const int length : {1, 3, 64, 1000}) {
        const std::string text = Str::Random(length);
        EXPECT_EQ(text.size(), static_cast<std::size_t>(length));
        EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) {
            // The cast is needed because std::isalnum is undefined for a negative char value.
            return std::isalnum(static_cast<unsigned char>(c));
        })) << text;
    }
    // The same seed must give the same text.
    EXPECT_EQ(Str::Random(40, 5), Str::Random(40, 5));
    EXPECT_THROW(Str::Random(0), engine::ArgumentOutOfRangeError);
}

// The ending counts towards the length: 13 leaves 10 characters, "hello big ", and the cut moves
// back to the space at index 9. With 12 the nine kept are "hello big", whose last space is at
// index 5, so "hello..." results. A text exactly as long as the limit is cut too; only a larger
// limit leaves it whole. A length below that of the ending still gives the full ending, so length
// 2 returns three characters.
TEST(StrTest, TruncateCutsToTheLengthIncludingTheEnding) {
    struct Case {
        const char* str;
        int length;
        // Where a cut may fall: the text is shortened further, back to the last separator inside
        // the kept part. Without a value, with an empty text or with no hit, the cut stays where
        // it was.
        std::optional<std::string> separator;
        // The ending put after the cut. No value gives "...", while an empty text adds nothing and
        // leaves the full length for the text.
        std::optional<std::string> mission;
        const char* truncated;
    };
    const Case cases[] = {
        {"abcdefghij", 10, std::nullopt, std::nullopt, "abcdefg..."},
        {"abcdefghij", 11, std::nullopt, std::nullopt, "abcdefghij"},
        {"abcdefghij", 3, std::nullopt, std::nullopt, "..."},
        {"abcdefghij", 2, std::nullopt, std::nullopt, "..."},
        {"abcdefghij", 4, std::nullopt, std::string("~"), "abc~"},
        {"abcdefghij", 4, std::nullopt, std::string(""), "abcd"},
        {"hello big world", 13, std::string(" "), std::nullopt, "hello big..."},
        {"hello big world", 12, std::string(" "), std::nullopt, "hello..."},
        {"hello big world", 11, std::string(" "), std::nullopt, "hello..."},
        {"hello big world", 11, std::string(""), std::nullopt, "hello bi..."},
        {"hello big world", 11, std::string("#"), std::nullopt, "hello bi..."},
        {"abcde fg h", 8, std::string(" "), std::nullopt, "abcde..."},
        {"日本語のテキスト", 6, std::nullopt, std::nullopt, "日本語..."},
        {"日本 語のテキスト", 7, std::string(" "), std::nullopt, "日本..."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Str::Truncate(c.str, c.length, c.separator, c.mission), c.truncated)
            << c.str << " to " << c.length;
    }
}

// Follows the same arithmetic, with a match in place of the separator: length 3 leaves no room
// beside the ending, so only "..." remains. The expression \x9e hits the last byte of 語, the third
// kept character, and the cut drops that whole character.
TEST(StrTest, TruncateWithARegularExpressionCutsAtTheLastMatch) {
    const std::regex space("\\s+");
    EXPECT_EQ(Str::Truncate("hello big world", 13, space), "hello big...");
    EXPECT_EQ(Str::Truncate("helloworldagain", 13, space), "helloworld...");
    EXPECT_EQ(Str::Truncate("short", 9, space), "short");
    EXPECT_EQ(Str::Truncate("a b c d e", 3, space), "...");
    // A match that starts inside a character cuts before it.
    EXPECT_EQ(Str::Truncate("日本語のテキスト", 6, std::regex("\\x9e")), "日本...");
}

}  // namespace
