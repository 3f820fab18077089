/*
 * Writes named values to a JSON writer and reads rectangles, vectors and colours back from parsed
 * nodes. The WriteProperty overloads for single values go through WriteScalar and those for
 * composite values through WriteObject; both write the name before the value, so the caller must
 * already have an object open in the writer. The reading functions look up the nested object by
 * name and convert its members one by one. No state is kept here between calls.
 */
#include "util/extension_methods.h"

#include <initializer_list>
#include <utility>

namespace {

// The name, then an object of number members in the given order.
template <class N>
void WriteObject(engine::JsonWriter& writer, std::string_view propertyName,
                 std::initializer_list<std::pair<const char*, N>> members) {
    // A Vector2Int of 3 and 4 under "pos" comes out as "pos": {"x": 3, "y": 4}. The start and end
    // calls must stay paired, or whatever the caller writes next would land inside this object.
    writer.WritePropertyName(propertyName);
    writer.WriteStartObject();
    for (const auto& [name, value] : members) {
        writer.WritePropertyName(name);
        writer.WriteValue(value);
    }
    writer.WriteEndObject();
}

template <class V>
void WriteScalar(engine::JsonWriter& writer, std::string_view propertyName, V value) {
    // V is the caller's exact type, so WriteValue is chosen for that type and an int or bool is
    // not turned into a float on the way.
    writer.WritePropertyName(propertyName);
    writer.WriteValue(value);
}

}  // namespace

void ExtensionMethods::WriteProperty(engine::JsonWriter& writer, std::string_view propertyName,
                                     std::string_view value) {
    WriteScalar(writer, propertyName, value);
}

// Without this overload a string literal would pick the bool one, since pointer to bool is a
// built-in conversion and is preferred to constructing a string_view.
void ExtensionMethods::WriteProperty(engine::JsonWriter& writer, std::string_view propertyName,
                                     const char* value) {
    // The length is found by scanning for the terminator, so `value` must be a non-null,
    // terminated string.
    WriteScalar(writer, propertyName, std::string_view(value));
}

void ExtensionMethods::WriteProperty(engine::JsonWriter& writer, std::string_view propertyName,
                                     int value) {
    WriteScalar(writer, propertyName, value);
}

void ExtensionMethods::WriteProperty(engine::JsonWriter& writer, std::string_view propertyName,
                                     bool value) {
    WriteScalar(writer, propertyName, value);
}

void ExtensionMethods::WriteProperty(engine::JsonWriter& writer, std::string_view propertyName,
                                     float value) {
    WriteScalar(writer, propertyName, value);
}

void ExtensionMethods::WriteProperty(engine::JsonWriter& writer, std::string_view propertyName,
                                     double value) {
    WriteScalar(writer, propertyName, value);
}

void ExtensionMethods::WriteProperty(engine::JsonWriter& writer, std::string_view propertyName,
                                     const engine::Vector2& value) {
    // The number type is spelled out because it cannot be deduced from nested braces.
    WriteObject<float>(writer, propertyName, {{"x", value.x}, {"y", value.y}});
}

void ExtensionMethods::WriteProperty(engine::JsonWriter& writer, std::string_view propertyName,
                                     const engine::Vector2Int& value) {
    // Uses int so the coordinates are passed on as whole numbers.
    WriteObject<int>(writer, propertyName, {{"x", value.x}, {"y", value.y}});
}

void ExtensionMethods::WriteProperty(engine::JsonWriter& writer, std::string_view propertyName,
                                     const engine::Rect& value) {
    // These four keys are the ones RectValue reads; a change to one must be made in both.
    WriteObject<float>(
        writer, propertyName,
        {{"x", value.x}, {"y", value.y}, {"width", value.width}, {"height", value.height}});
}

void ExtensionMethods::WriteProperty(engine::JsonWriter& writer, std::string_view propertyName,
                                     const engine::Color& value) {
    WriteObject<float>(writer, propertyName,
                       {{"r", value.r}, {"g", value.g}, {"b", value.b}, {"a", value.a}});
}

engine::Rect ExtensionMethods::RectValue(const engine::JsonNode& json, std::string_view rectName) {
    const engine::JsonNode node = json[rectName];
    engine::Rect rect;
    rect.x = node["x"].AsFloat();
    rect.y = node["y"].AsFloat();
    rect.width = node["width"].AsFloat();
    rect.height = node["height"].AsFloat();
    return rect;
}

engine::Vector2 ExtensionMethods::Vector2Value(const engine::JsonNode& json,
                                               std::string_view rectName) {
    const engine::JsonNode node = json[rectName];
    const float x = node["x"].AsFloat();
    const float y = node["y"].AsFloat();
    return {x, y};
}

engine::Color ExtensionMethods::ColorValue(const engine::JsonNode& json,
                                           std::string_view colorName) {
    // Alpha is read just like the other channels; no opaque default is filled in here.
    const engine::JsonNode node = json[colorName];
    engine::Color color;
    color.r = node["r"].AsFloat();
    color.g = node["g"].AsFloat();
    color.b = node["b"].AsFloat();
    color.a = node["a"].AsFloat();
    return color;
}
