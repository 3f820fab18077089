/*
 * Checks the helpers that write named members to a JsonWriter and read engine records back from a
 * parsed JsonNode. One test fixes the exact text, one sends records through writing, parsing and
 * reading, and one feeds in broken records to see which kind of error each read raises.
 */
#include "util/extension_methods.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/errors.h"

namespace {

using engine::JsonNode;
using engine::JsonWriter;

// The numbers chosen have exact binary forms, so the expected text does not depend on rounding.
// Whole floats keep a ".0" (30 is written as 30.0), while ints such as 3 and the Vector2Int
// members have none.
TEST(ExtensionMethodsTest, WritesPropertiesAsObjectsWithMembersInOrder) {
    JsonWriter writer;
    writer.WriteStartObject();
    ExtensionMethods::WriteProperty(writer, "s", "text");
    ExtensionMethods::WriteProperty(writer, "i", 3);
    ExtensionMethods::WriteProperty(writer, "b", false);
    ExtensionMethods::WriteProperty(writer, "f", 0.25f);
    ExtensionMethods::WriteProperty(writer, "d", 1.5);
    ExtensionMethods::WriteProperty(writer, "v", engine::Vector2(1.5f, -2.0f));
    ExtensionMethods::WriteProperty(writer, "vi", engine::Vector2Int(4, -5));
    ExtensionMethods::WriteProperty(writer, "rect", engine::Rect{1, 2, 30, 40.5f});
    ExtensionMethods::WriteProperty(writer, "color", engine::Color{1, 0.5f, 0, 1});
    writer.WriteEndObject();
    EXPECT_EQ(writer.ToString(),
              R"({"s":"text","i":3,"b":false,"f":0.25,"d":1.5,"v":{"x":1.5,"y":-2.0},)"
              R"("vi":{"x":4,"y":-5},"rect":{"x":1.0,"y":2.0,"width":30.0,"height":40.5},)"
              R"("color":{"r":1.0,"g":0.5,"b":0.0,"a":1.0}})");
}

// 0.1f, 0.2f and the like have no exact binary form, so the written text must carry enough digits
// for the values read back to compare equal.
TEST(ExtensionMethodsTest, ReadsBackWhatItWrote) {
    JsonWriter writer;
    writer.WriteStartObject();
    ExtensionMethods::WriteProperty(writer, "v", engine::Vector2(0.1f, 3));
    ExtensionMethods::WriteProperty(writer, "rect", engine::Rect{-1, 2.25f, 3, 4});
    ExtensionMethods::WriteProperty(writer, "color", engine::Color{0.2f, 0.4f, 0.6f, 0.8f});
    writer.WriteEndObject();
    const JsonNode json = JsonNode::Parse(writer.ToString());
    EXPECT_EQ(ExtensionMethods::Vector2Value(json, "v"), engine::Vector2(0.1f, 3));
    EXPECT_EQ(ExtensionMethods::RectValue(json, "rect"), (engine::Rect{-1, 2.25f, 3, 4}));
    EXPECT_EQ(ExtensionMethods::ColorValue(json, "color"), (engine::Color{0.2f, 0.4f, 0.6f, 0.8f}));
}

// A member that is absent raises KeyNotFoundError with its quoted name: "v" has an x but no y, so
// the error must contain "y" in quotes. A member of the wrong kind raises InvalidOperationError
// instead; the text "1" for a colour channel is refused, not converted.
TEST(ExtensionMethodsTest, AbsentOrWrongMembersFailTheRead) {
    const JsonNode json = JsonNode::Parse(
        R"({"v":{"x":1},"rect":{"x":1,"y":2,"width":3},"color":{"r":1,"g":1,"b":"1","a":1},)"
        R"("scalar":5})");
    struct Case {
        const char* what;
        std::function<void()> read;
        const char* missing;  // the member the error names; null for a wrong kind
    };
    const Case cases[] = {
        {"member y", [&] { ExtensionMethods::Vector2Value(json, "v"); }, "\"y\""},
        {"member height", [&] { ExtensionMethods::RectValue(json, "rect"); }, "\"height\""},
        {"the record", [&] { ExtensionMethods::ColorValue(json, "none"); }, "\"none\""},
        {"a text channel", [&] { ExtensionMethods::ColorValue(json, "color"); }, nullptr},
        {"a scalar record", [&] { ExtensionMethods::Vector2Value(json, "scalar"); }, nullptr},
    };
    for (const Case& c : cases) {
        try {
            c.read();
            // ADD_FAILURE records the failure without leaving the test, so the remaining cases
            // still run.
            ADD_FAILURE() << "no error for " << c.what;
        } catch (const engine::KeyNotFoundError& error) {
            // Must be an ASSERT, as the search on the next line cannot take a null pointer.
            ASSERT_NE(c.missing, nullptr) << c.what << ": " << error.what();
            EXPECT_NE(std::string(error.what()).find(c.missing), std::string::npos) << c.what;
        } catch (const engine::InvalidOperationError& error) {
            EXPECT_EQ(c.missing, nullptr) << c.what << ": " << error.what();
        }
    }
}

}  // namespace
