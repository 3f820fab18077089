/*
 * Checks the Arr helpers on small arrays, mostly FIVE, so that each expected result can be worked
 * out by hand. Slice, Reverse and Splice run over one table because they must agree on which
 * window a start and a length select. Splice, Pop, Shift, Push and Unshift change the array they
 * are given, so their tests look at the return value and at what the array holds afterwards.
 * Shuffle and Rand are checked mainly through properties: the same contents once sorted, and the
 * same order for the same seed.
 */
#include "util/arr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "engine/value.h"

namespace {

using Ints = std::vector<int>;

// Kept in ascending order, so a sorted result can be compared with it directly. It is const, so
// tests of the changing helpers work on a copy.
const Ints FIVE = {1, 2, 3, 4, 5};

struct WindowCase {
    int start;
    // No value means up to the end of the array, while 0 selects nothing.
    std::optional<int> length;
    // What Slice and Splice must return; Reverse must return the same elements backwards.
    Ints window;
};

// Windows of {1, 2, 3, 4, 5}: negative starts count from the end, negative lengths stop
// before the end, everything is clamped.
const WindowCase WINDOWS[] = {
    {0, std::nullopt, {1, 2, 3, 4, 5}},
    {-2, std::nullopt, {4, 5}},
    {1, -1, {2, 3, 4}},
    {1, 2, {2, 3}},
    {-9, 2, {1, 2}},
    {9, std::nullopt, {}},
    {3, 9, {4, 5}},
    {4, -3, {}},
    {0, 0, {}},
};

// Start -2 becomes index 5 - 2 = 3 and gives {4, 5}. Start 1 with length -1 stops before index 4
// and gives {2, 3, 4}. Start 4 with length -3 would stop at index 2, before its own start, so the
// window is empty.
TEST(ArrTest, SliceReverseAndSpliceShareTheNormalisedWindow) {
    for (const auto& c : WINDOWS) {
        SCOPED_TRACE(testing::Message() << "start " << c.start << " length "
                                        << (c.length ? std::to_string(*c.length) : "none"));
        EXPECT_EQ(Arr::Slice(FIVE, c.start, c.length), c.window);
        // Reverse returns just the window turned round, not the whole array: start 1 and length 2
        // give {3, 2}.
        Ints reversed = c.window;
        std::reverse(reversed.begin(), reversed.end());
        EXPECT_EQ(Arr::Reverse(FIVE, c.start, c.length), reversed);

        // A new copy for each case, because Splice takes the window out of its argument. For start
        // 1 and length 2 it returns {2, 3} and leaves 5 - 2 = 3 elements.
        Ints source = FIVE;
        EXPECT_EQ(Arr::Splice(source, c.start, c.length), c.window);
        EXPECT_EQ(source.size(), FIVE.size() - c.window.size());
    }
}

TEST(ArrTest, SpliceInsertsTheReplacementWhereTheWindowWas) {
    Ints source = FIVE;
    // The replacement may be longer than the window: two elements go, three come in, and the array
    // grows to six.
    EXPECT_EQ(Arr::Splice(source, 1, 2, Ints{7, 8, 9}), (Ints{2, 3}));
    EXPECT_EQ(source, (Ints{1, 7, 8, 9, 4, 5}));

    // The whole array: the caller's array becomes the replacement, or empty.
    source = FIVE;
    EXPECT_EQ(Arr::Splice(source, 0, std::nullopt, Ints{6}), FIVE);
    EXPECT_EQ(source, Ints{6});
    source = FIVE;
    Arr::Splice(source, 0, std::nullopt);
    EXPECT_TRUE(source.empty());

    // An empty window only inserts.
    source = FIVE;
    // Start -1 is index 4, so the 0 lands in front of the 5 and not after it.
    EXPECT_TRUE(Arr::Splice(source, -1, 0, Ints{0}).empty());
    EXPECT_EQ(source, (Ints{1, 2, 3, 4, 0, 5}));
}

struct FillCase {
    int start;
    int length;
    Ints source;
    Ints filled;
};

// Start 5 with source {1, 2} leaves indexes 2 to 4 without a source element; they become 0 and the
// 9 follows, so the size is max(5, 2) + 1 = 6. When start lies inside the source, the elements
// from there on move behind the copies: start 1 and length 2 turn {1, 2, 3} into {1, 9, 9, 2, 3}.
TEST(ArrTest, FillHoldsTheLargerOfStartAndSourceThenTheCopies) {
    const FillCase cases[] = {
        {0, 2, {}, {9, 9}},
        {3, 2, {}, {0, 0, 0, 9, 9}},
        {1, 2, {1, 2, 3}, {1, 9, 9, 2, 3}},
        {3, 1, {1, 2, 3}, {1, 2, 3, 9}},
        {5, 1, {1, 2}, {1, 2, 0, 0, 0, 9}},
        {0, 1, {1, 2}, {9, 1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.start << " length " << c.length);
        const Ints filled = Arr::Fill(c.start, c.length, 9, c.source);
        EXPECT_EQ(filled, c.filled);
        // No start or length in the table is negative, so the casts to an unsigned size keep their
        // values.
        EXPECT_EQ(filled.size(),
                  std::max<std::size_t>(static_cast<std::size_t>(c.start), c.source.size()) +
                      static_cast<std::size_t>(c.length));
    }
}

TEST(ArrTest, FillRejectsANegativeStartAndAnEmptyRun) {
    try {
        Arr::Fill(-1, 1, 9);
        // FAIL returns from the test, so the check of the length below runs only if this call
        // raised.
        FAIL() << "no error";
    } catch (const engine::ArgumentOutOfRangeError& e) {
        EXPECT_NE(std::string(e.what()).find("(Parameter 'start')"), std::string::npos);
    }
    try {
        Arr::Fill(0, 0, 9);
        FAIL() << "no error";
    } catch (const engine::ArgumentOutOfRangeError& e) {
        EXPECT_NE(std::string(e.what()).find("(Parameter 'length')"), std::string::npos);
    }
}

TEST(ArrTest, ChunkCutsPiecesWithAShorterLastOne) {
    using Pieces = std::vector<Ints>;
    EXPECT_EQ(Arr::Chunk(FIVE, 2), (Pieces{{1, 2}, {3, 4}, {5}}));
    EXPECT_EQ(Arr::Chunk(FIVE, 5), (Pieces{FIVE}));
    // A size of 0 is treated as 1 and raises nothing.
    EXPECT_EQ(Arr::Chunk(FIVE, 0), (Pieces{{1}, {2}, {3}, {4}, {5}}));
    // An empty source gives no pieces at all, not one empty piece.
    EXPECT_TRUE(Arr::Chunk(Ints{}, 3).empty());
}

// Pop takes the last element and Shift the first, so {2, 3, 4} is left. An empty array has nothing
// to return, and both raise.
TEST(ArrTest, PopAndShiftTakeFromTheEndsAndRefuseAnEmptyArray) {
    Ints source = FIVE;
    EXPECT_EQ(Arr::Pop(source), 5);
    EXPECT_EQ(Arr::Shift(source), 1);
    EXPECT_EQ(source, (Ints{2, 3, 4}));

    Ints empty;
    EXPECT_THROW(Arr::Pop(empty), engine::InvalidOperationError);
    EXPECT_THROW(Arr::Shift(empty), engine::InvalidOperationError);
}

TEST(ArrTest, PushAndUnshiftReturnTheNewLength) {
    Ints source = {3};
    EXPECT_EQ(Arr::Push(source, Ints{4, 5}), 3);
    // The added elements keep their own order in front of the old ones, giving {1, 2, 3, 4, 5} and
    // not {2, 1, 3, 4, 5}.
    EXPECT_EQ(Arr::Unshift(source, Ints{1, 2}), 5);
    EXPECT_EQ(source, FIVE);
    EXPECT_EQ(Arr::Push(source, Ints{}), 5);
}

// In {1, 1, 1, 2} the match {1, 1, 2} fails at index 0 on its third element; the search must try
// index 1 next, where it succeeds, and not skip the elements already compared. An empty match
// gives -1, not 0.
TEST(ArrTest, IndexOfFindsTheWholeSequence) {
    struct Case {
        Ints source;
        Ints match;
        int index;
    };
    const Case cases[] = {
        {{1, 2, 3, 2, 3}, {2, 3}, 1}, {{1, 2, 3}, {3}, 2}, {{1, 2, 3}, {2, 4}, -1},
        {{1, 2}, {1, 2, 3}, -1},      {{1, 2, 3}, {}, -1}, {{}, {1}, -1},
        {{1, 1, 1, 2}, {1, 1, 2}, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Arr::IndexOf(c.source, c.match), c.index);
    }
    // With an equality of the caller's.
    const std::vector<std::string> words = {"a", "B", "c"};
    EXPECT_EQ(Arr::IndexOf(words, {"b"},
                           [](const std::string& x, const std::string& y) {
                               return std::tolower(x[0]) == std::tolower(y[0]);
                           }),
              1);
}

// The sorted result can be compared with words because words is already in order; a lost or
// doubled element would show up there.
TEST(ArrTest, ShuffleIsAPermutationAndFollowsTheDesignedDraws) {
    std::vector<std::string> words = {"a", "b", "c", "d", "e", "f", "g", "h"};
    std::vector<std::string> shuffled = Arr::Shuffle(words, 7);
    EXPECT_EQ(shuffled, Arr::Shuffle(words, 7));
    std::sort(shuffled.begin(), shuffled.end());
    EXPECT_EQ(shuffled, words);

    // Two elements: position 0 draws only 0, position 1 draws 0 and swaps.
    EXPECT_EQ(Arr::Shuffle(Ints{1, 2}), (Ints{2, 1}));
    // Fewer than two come back as a copy.
    EXPECT_EQ(Arr::Shuffle(Ints{4}), Ints{4});
    EXPECT_TRUE(Arr::Shuffle(Ints{}).empty());
}

// A count of 0 still gives one element. For 7 out of five, each source element appears once in the
// first five slots and the other two hold 0, the default int.
TEST(ArrTest, RandHasAtLeastOneSlotAndDefaultsBeyondTheSource) {
    const Ints one = Arr::Rand(FIVE, 0);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_NE(std::find(FIVE.begin(), FIVE.end(), one[0]), FIVE.end());

    Ints seven = Arr::Rand(FIVE, 7);
    ASSERT_EQ(seven.size(), 7u);
    EXPECT_EQ(seven[5], 0);
    EXPECT_EQ(seven[6], 0);
    // Drops the two default slots, which would otherwise sort to the front.
    seven.resize(5);
    std::sort(seven.begin(), seven.end());
    EXPECT_EQ(seven, FIVE);
}

TEST(ArrTest, FilterMapAndReduceNameANullCallback) {
    const auto isOdd = [](const int& x) { return x % 2 == 1; };
    EXPECT_EQ(Arr::Filter(FIVE, isOdd), (Ints{1, 3, 5}));
    EXPECT_EQ(Arr::Map(FIVE, [](const int& x) { return x * 10; }), (Ints{10, 20, 30, 40, 50}));
    // Each returned text becomes the next carry: ">" becomes ">1", then ">12", up to ">12345".
    const auto join = [](const engine::Value& carry, const int& x) -> std::optional<std::string> {
        return carry.ToString() + std::to_string(x);
    };
    EXPECT_EQ(Arr::Reduce(FIVE, join, engine::Value(">")), ">12345");

    try {
        Arr::Filter(FIVE, nullptr);
        FAIL() << "no error";
    } catch (const engine::ArgumentNullError& e) {
        EXPECT_STREQ(e.what(), "Value cannot be null. (Parameter 'predicate')");
    }
    EXPECT_THROW(Arr::Map(FIVE, nullptr), engine::ArgumentNullError);
    EXPECT_THROW(Arr::Reduce(FIVE, nullptr, engine::Value()), engine::ArgumentNullError);
}

// With no elements the callback has no say: the number 42 comes back as the text "42", and a null
// initial value stays null.
TEST(ArrTest, ReduceGivesTheFinalCarrysTextOrNull) {
    const auto none = [](const engine::Value&, const int&) -> std::optional<std::string> {
        return std::nullopt;
    };
    // No elements: the initial value's text, or null for null.
    EXPECT_EQ(Arr::Reduce(Ints{}, none, engine::Value(42)), "42");
    EXPECT_EQ(Arr::Reduce(Ints{}, none, engine::Value()), std::nullopt);
    // A callback that returns null makes the carry null.
    EXPECT_EQ(Arr::Reduce(FIVE, none, engine::Value("x")), std::nullopt);
}

TEST(ArrTest, MergeConcatenatesInOrder) {
    // The empty array in the middle adds nothing and leaves no gap.
    EXPECT_EQ(Arr::Merge(std::vector<Ints>{{1, 2}, {}, {3}, {4, 5}}), FIVE);
    EXPECT_TRUE(Arr::Merge(std::vector<Ints>{}).empty());
}

}  // namespace
