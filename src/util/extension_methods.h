#pragma once
// ExtensionMethods: small value records (vectors, rectangles, colours) written to a JSON text
// writer as named properties, and read back from parsed JSON nodes. Members are written and
// read in the order "x", "y", "width", "height" and "r", "g", "b", "a".

#include <string_view>

#include "engine/json.h"
#include "engine/math.h"

class ExtensionMethods {
public:
    ExtensionMethods() = delete;

    // The property name, then the value (a text, an integer, a boolean or a number).
    static void WriteProperty(engine::JsonWriter& writer, std::string_view propertyName,
                              std::string_view value);
    static void WriteProperty(engine::JsonWriter& writer, std::string_view propertyName,
                              const char* value);  // a text, not a bool
    static void WriteProperty(engine::JsonWriter& writer, std::string_view propertyName, int value);
    static void WriteProperty(engine::JsonWriter& writer, std::string_view propertyName,
                              bool value);
    static void WriteProperty(engine::JsonWriter& writer, std::string_view propertyName,
                              float value);
    static void WriteProperty(engine::JsonWriter& writer, std::string_view propertyName,
                              double value);
    // The name, then an object: {"x", "y"} as numbers.
    static void WriteProperty(engine::JsonWriter& writer, std::string_view propertyName,
                              const engine::Vector2& value);
    // The name, then an object: {"x", "y"} as integers.
    static void WriteProperty(engine::JsonWriter& writer, std::string_view propertyName,
                              const engine::Vector2Int& value);
    // The name, then an object: {"x", "y", "width", "height"} as numbers.
    static void WriteProperty(engine::JsonWriter& writer, std::string_view propertyName,
                              const engine::Rect& value);
    // The name, then an object: {"r", "g", "b", "a"} as numbers.
    static void WriteProperty(engine::JsonWriter& writer, std::string_view propertyName,
                              const engine::Color& value);

    // The value read from the members of json[name]. An absent member raises KeyNotFoundError
    // naming it; a member that is not a number raises InvalidOperationError (JsonNode's errors).
    static engine::Rect RectValue(const engine::JsonNode& json, std::string_view rectName);
    static engine::Vector2 Vector2Value(const engine::JsonNode& json, std::string_view rectName);
    static engine::Color ColorValue(const engine::JsonNode& json, std::string_view colorName);
};
