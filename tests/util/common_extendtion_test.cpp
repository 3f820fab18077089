/*
 * Checks the dictionary helpers on a std::map and the two-level MultiKeyDictionary. The cases
 * centre on what happens at the edges: a dictionary changed while it is being visited, an empty
 * one, a missing key, and an inner dictionary that exists but holds nothing.
 */
#include "util/common_extendtion.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/errors.h"
#include "util/multi_key_dictionary.h"

namespace {

using Dictionary = std::map<std::string, int>;

// The first call already erases "c" and sets "b" to 20, yet the visit still reports b as 2 and c
// as 3 and does not reach the new "d". The changes show only in dic afterwards.
TEST(CommonExtendtionTest, ForeachVisitsASnapshotWhileTheActionChangesTheDictionary) {
    Dictionary dic = {{"a", 1}, {"b", 2}, {"c", 3}};
    std::vector<std::pair<std::string, int>> seen;
    CommonExtendtion::Foreach(dic, [&](const std::string& key, const int& value) {
        seen.emplace_back(key, value);
        dic.erase("c");
        dic["d"] = 4;
        dic["b"] = 20;
    });
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{{"a", 1}, {"b", 2}, {"c", 3}}));
    EXPECT_EQ(dic, (Dictionary{{"a", 1}, {"b", 20}, {"d", 4}}));

    // Nothing for a null action or an empty dictionary.
    CommonExtendtion::Foreach(dic, nullptr);
    int calls = 0;
    CommonExtendtion::Foreach(Dictionary{}, [&](const std::string&, const int&) { ++calls; });
    EXPECT_EQ(calls, 0);
}

// A missing key gives the default 0 when the dictionary is empty, but raises once it has an entry.
TEST(CommonExtendtionTest, GetValueDefaultsOnlyForAnEmptyDictionary) {
    const Dictionary dic = {{"a", 1}};
    EXPECT_EQ(CommonExtendtion::GetValue(dic, "a"), 1);
    EXPECT_EQ(CommonExtendtion::GetValue(Dictionary{}, "a"), 0);
    EXPECT_THROW(CommonExtendtion::GetValue(dic, "b"), engine::KeyNotFoundError);
}

// An empty dictionary gives no list, rather than an empty one. The second value for "b" replaces
// the first, and values come in key order.
TEST(CommonExtendtionTest, GetValuesAndSetValue) {
    Dictionary dic;
    EXPECT_EQ(CommonExtendtion::GetValues(dic), std::nullopt);
    CommonExtendtion::SetValue(dic, "b", 2);
    CommonExtendtion::SetValue(dic, "a", 1);
    CommonExtendtion::SetValue(dic, "b", 3);
    EXPECT_EQ(CommonExtendtion::GetValues(dic), (std::vector<int>{1, 3}));
}

TEST(MultiKeyDictionaryTest, IndexingCreatesTheInnerDictionaryAndContainsKeyCreatesNothing) {
    MultiKeyDictionary<std::string, int, std::string> dic;
    EXPECT_FALSE(dic.ContainsKey("a", 1));
    EXPECT_TRUE(dic.empty());

    EXPECT_TRUE(dic["a"].empty());
    EXPECT_EQ(dic.size(), 1u);
    // Reading dic["a"] above created an empty inner dictionary, so the outer key exists while the
    // pair does not.
    EXPECT_FALSE(dic.ContainsKey("a", 1));
    dic["a"][1] = "one";
    EXPECT_TRUE(dic.ContainsKey("a", 1));
    EXPECT_FALSE(dic.ContainsKey("a", 2));
    EXPECT_FALSE(dic.ContainsKey("b", 1));
    // The inner dictionaries work with the dictionary helpers.
    EXPECT_EQ(CommonExtendtion::GetValue(dic["a"], 1), "one");
}

}  // namespace
