/*
 * Checks the JSON writer and the parsed JSON nodes through their public calls. On the writer side,
 * calls are issued in sequence and the resulting text is compared, including after refused calls,
 * which must leave the text as it was. On the node side, short texts are parsed and read back by
 * kind, with wrong kinds, absent members and malformed input each reported by their own error
 * type. Many tests loop over tables of cases, and messages name the case that failed.
 */
#include "engine/json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/errors.h"

namespace {

using engine::JsonNode;
using engine::JsonWriter;

TEST(JsonWriterTest, WritesNestedValuesOfEveryKind) {
    JsonWriter writer;
    writer.WriteStartObject();
    writer.WritePropertyName("text");
    writer.WriteValue("a\"b\n\u00e9");
    writer.WritePropertyName("int");
    writer.WriteValue(-7);
    writer.WritePropertyName("long");
    // This is 2^53 + 1, which a double cannot hold. Passing through one would turn the last digit
    // into 2.
    writer.WriteValue(std::int64_t{9007199254740993});
    writer.WritePropertyName("list");
    writer.WriteStartArray();
    writer.WriteValue(true);
    // Written with the digits a float needs. Widened to double first, it would come out as
    // 0.10000000149011612. The 2.0 after it keeps its fraction, so it still reads as a
    // floating-point number.
    writer.WriteValue(0.1f);
    writer.WriteValue(2.0);
    writer.WriteValue(1e300);
    writer.WriteNull();
    writer.WriteStartObject();
    writer.WriteEndObject();
    writer.WriteEndArray();
    writer.WriteEndObject();
    EXPECT_EQ(writer.ToString(),
              "{\"text\":\"a\\\"b\\n\u00e9\",\"int\":-7,\"long\":9007199254740993,"
              "\"list\":[true,0.1,2.0,1e+300,null,{}]}");
}

TEST(JsonWriterTest, RefusesMisuseAndKeepsWhatWasWritten) {
    using Steps = std::function<void(JsonWriter&)>;
    // `before` brings the writer into a valid state and `misuse` is the one call that must be
    // refused there.
    struct Case {
        const char* name;
        Steps before;
        Steps misuse;
    };
    const Steps none = [](JsonWriter&) {};
    const Steps inObject = [](JsonWriter& w) { w.WriteStartObject(); };
    const Steps afterName = [](JsonWriter& w) {
        w.WriteStartObject();
        w.WritePropertyName("a");
    };
    const Steps inArray = [](JsonWriter& w) { w.WriteStartArray(); };
    const Steps complete = [](JsonWriter& w) { w.WriteValue(1); };
    const Case cases[] = {
        {"value where a name is due", inObject, [](JsonWriter& w) { w.WriteValue(1); }},
        {"object where a name is due", inObject, [](JsonWriter& w) { w.WriteStartObject(); }},
        {"two names in a row", afterName, [](JsonWriter& w) { w.WritePropertyName("b"); }},
        {"end of object before the value", afterName, [](JsonWriter& w) { w.WriteEndObject(); }},
        {"name in an array", inArray, [](JsonWriter& w) { w.WritePropertyName("a"); }},
        {"name at the top", none, [](JsonWriter& w) { w.WritePropertyName("a"); }},
        {"end of array closing an object", inObject, [](JsonWriter& w) { w.WriteEndArray(); }},
        {"end of object closing an array", inArray, [](JsonWriter& w) { w.WriteEndObject(); }},
        {"end with nothing open", none, [](JsonWriter& w) { w.WriteEndArray(); }},
        {"second top-level value", complete, [](JsonWriter& w) { w.WriteNull(); }},
    };
    for (const Case& c : cases) {
        JsonWriter writer;
        c.before(writer);
        // The text can be read while brackets are still open, which allows the comparison of the
        // states before and after the refused call.
        const std::string before = writer.ToString();
        EXPECT_THROW(c.misuse(writer), engine::InvalidOperationError) << c.name;
        EXPECT_EQ(writer.ToString(), before) << c.name;
    }
}

// NaN and infinity have no JSON notation, and \xff\xfe is not valid UTF-8. They are refused
// without leaving a stray comma or a partial value in the array.
TEST(JsonWriterTest, RefusesValuesWithoutAJsonForm) {
    JsonWriter writer;
    writer.WriteStartArray();
    EXPECT_THROW(writer.WriteValue(std::numeric_limits<double>::quiet_NaN()),
                 engine::ArgumentError);
    EXPECT_THROW(writer.WriteValue(-std::numeric_limits<float>::infinity()), engine::ArgumentError);
    EXPECT_THROW(writer.WriteValue(std::string_view("\xff\xfe")), engine::ArgumentError);
    writer.WriteValue(1);  // the writer is still usable
    writer.WriteEndArray();
    EXPECT_EQ(writer.ToString(), "[1]");
}

TEST(JsonNodeTest, ReadsMembersElementsAndScalars) {
    const JsonNode root =
        JsonNode::Parse(R"({"s":"x\u00e9","i":-3,"big":9007199254740993,"f":0.5,"t":true,"n":null,)"
                        R"("list":[10,[],{}],"o":{"b":1,"a":2}})");
    EXPECT_EQ(root.GetKind(), JsonNode::Kind::Object);
    EXPECT_EQ(root.Count(), 8u);
    EXPECT_EQ(root["s"].AsString(), "x\u00e9");
    EXPECT_EQ(root["i"].AsInt(), -3);
    EXPECT_EQ(root["big"].AsLong(), 9007199254740993);
    EXPECT_FLOAT_EQ(root["f"].AsFloat(), 0.5f);
    EXPECT_DOUBLE_EQ(root["i"].AsDouble(), -3.0);
    EXPECT_TRUE(root["t"].AsBool());
    EXPECT_TRUE(root["n"].IsNull());
    // Get answers an absent member with an empty optional, whereas operator[] throws for it. At
    // does the same as Get for an index past the end or below zero.
    EXPECT_FALSE(root.Get("missing").has_value());
    const JsonNode list = root["list"];
    EXPECT_EQ(list.Count(), 3u);
    EXPECT_EQ(list.At(0)->AsInt(), 10);
    EXPECT_EQ(list.At(1)->GetKind(), JsonNode::Kind::Array);
    EXPECT_FALSE(list.At(3).has_value());
    EXPECT_FALSE(list.At(-1).has_value());
    EXPECT_EQ(root["o"].Keys(), (std::vector<std::string>{"b", "a"}));  // in their order
    EXPECT_TRUE(list.Keys().empty());
    // Count and Keys do not refuse other kinds: a number has zero children and an array has no
    // keys.
    EXPECT_EQ(root["i"].Count(), 0u);
    EXPECT_EQ(root["o"].ToString(), R"({"b":1,"a":2})");
}

TEST(JsonNodeTest, ChildrenOutliveTheirRoot) {
    std::optional<JsonNode> child;
    {
        const JsonNode root = JsonNode::Parse(R"({"a":{"b":"kept"}})");
        // Only the child leaves this scope, so it has to keep the parsed data alive by itself.
        child = root["a"]["b"];
    }
    EXPECT_EQ(child->AsString(), "kept");
}

TEST(JsonNodeTest, ReadersRefuseOtherKindsAndAbsentMembers) {
    const JsonNode root =
        JsonNode::Parse(R"({"s":"1","f":1.5,"huge":3000000000,"u":18446744073709551615,"n":null})");
    using Read = std::function<void()>;
    // No reader converts between kinds: "1" is not a number and 1.5 is not an integer. Range
    // counts as well: 3000000000 exceeds a 32-bit int, and 18446744073709551615 exceeds a signed
    // 64-bit one.
    const std::vector<Read> wrongKind = {
        [&] { root["s"].AsInt(); },  [&] { root["n"].AsFloat(); }, [&] { root["f"].AsString(); },
        [&] { root["s"].AsBool(); }, [&] { root["f"].AsInt(); },   [&] { root["huge"].AsInt(); },
        [&] { root["u"].AsLong(); }, [&] { root.At(0); },          [&] { root["s"].Get("x"); },
    };
    for (std::size_t i = 0; i < wrongKind.size(); ++i) {
        EXPECT_THROW(wrongKind[i](), engine::InvalidOperationError) << "case " << i;
    }
    EXPECT_EQ(root["huge"].AsLong(), 3000000000);
    try {
        root["width"];
        FAIL() << "no error";
    } catch (const engine::KeyNotFoundError& error) {
        EXPECT_NE(std::string(error.what()).find("\"width\""), std::string::npos);
    }
}

TEST(JsonNodeTest, NumbersReadAsTheirNearestValue) {
    struct Case {
        const char* text;
        double value;
    };
    // Numbers beyond 64-bit integers fall back to the nearest double, such as 2^64 in the fourth
    // case. 1e-400 is too small for a double and becomes 0, while the overflowing 1e400 is refused
    // as malformed in the next test.
    const Case cases[] = {
        {"0e40", 0.0},
        {"1e-400", 0.0},
        {"123456789012345678901234567890", 1.2345678901234568e+29},
        {"18446744073709551616", 18446744073709551616.0},
        {"-9223372036854775808", -9223372036854775808.0},
        {"2.5E+3", 2500.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JsonNode::Parse(c.text).AsDouble(), c.value) << c.text;
    }
    EXPECT_EQ(JsonNode::Parse("-9223372036854775808").AsLong(),
              std::numeric_limits<std::int64_t>::min());
}

TEST(JsonNodeTest, MalformedTextNamesWhereItFails) {
    struct Case {
        std::string text;
        std::string where;
    };
    const Case cases[] = {
        {"{\"a\":1,}", "line 1, column 8 (offset 7)"},
        {"[1,\n 2,\n x]", "line 3, column 2 (offset 9)"},
        {"", "line 1, column 1 (offset 0)"},
        {"1 2", "line 1, column 3 (offset 2)"},
        {std::string("[1]\0[2]", 7), "line 1, column 4 (offset 3)"},
        {"\"\xc3\"", "offset"},
        {"1e400", "line 1, column 1 (offset 0)"},
        {std::string(JsonNode::MAX_DEPTH + 1, '['), "offset 1000"},
    };
    for (const Case& c : cases) {
        try {
            JsonNode::Parse(c.text);
            // Records the failure and goes on, so the remaining cases still run.
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const engine::FormatError& error) {
            EXPECT_NE(std::string(error.what()).find(c.where), std::string::npos) << error.what();
        }
    }
    // The deepest nesting allowed still parses.
    const std::string deep =
        std::string(JsonNode::MAX_DEPTH, '[') + std::string(JsonNode::MAX_DEPTH, ']');
    EXPECT_EQ(JsonNode::Parse(deep).ToString(), deep);
}

}  // namespace
