#pragma once
// JSON for scripts and small records, on RapidJSON (kept out of this header).
//
// JsonWriter writes JSON text the way a streaming text writer does (names as in JsonTextWriter):
//
//   JsonWriter writer;
//   writer.WriteStartObject();
//   writer.WritePropertyName("size");
//   writer.WriteValue(3);
//   writer.WriteEndObject();
//   writer.ToString();  // {"size":3}
//
// Every call is checked against the structure written so far: a value where a property name is
// due, a name outside an object, an end that closes nothing or the other kind of container, and
// anything after the one top-level value raise InvalidOperationError. ToString gives the text
// written so far (complete once the top-level value is closed).
//
// JsonNode is a parsed JSON value (names as in JSONNode): a node and the nodes read from it share
// one parsed document, so copying a node is cheap and a child stays valid after its parent is
// gone. Look-ups of absent members or elements give no node (Get, At); the C++ subscript raises
// KeyNotFoundError naming the member instead. The As* readers accept only their own kind.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class JsonWriter {
public:
    JsonWriter();
    ~JsonWriter();
    JsonWriter(JsonWriter&&) noexcept;
    JsonWriter& operator=(JsonWriter&&) noexcept;

    void WriteStartObject();
    void WriteEndObject();
    void WriteStartArray();
    void WriteEndArray();
    void WritePropertyName(std::string_view name);
    void WriteValue(std::string_view value);
    void WriteValue(const char* value);  // a text, not a bool
    void WriteValue(int value);
    void WriteValue(std::int64_t value);
    void WriteValue(bool value);
    // Floats are written in their shortest form that reads back as the same float ("0.1");
    // NaN and the infinities have no JSON form and raise ArgumentError.
    void WriteValue(float value);
    void WriteValue(double value);
    void WriteNull();

    std::string ToString() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

class JsonNode {
public:
    // The kinds of JSON value; scripts see them as JsonNode.Kind.
    enum class Kind { Null, Boolean, Number, String, Array, Object };

    // The text as one JSON value. Malformed text, bytes that are not UTF-8 and nesting deeper
    // than MAX_DEPTH raise FormatError naming the line, column and byte offset of the fault.
    static JsonNode Parse(std::string_view text);
    static constexpr int MAX_DEPTH = 1000;

    Kind GetKind() const;
    bool IsNull() const { return GetKind() == Kind::Null; }

    // The member `key` of an object; none when absent. A node that is not an object raises
    // InvalidOperationError.
    std::optional<JsonNode> Get(std::string_view key) const;
    // The element at `index` (from 0) of an array; none when out of range. A node that is not
    // an array raises InvalidOperationError.
    std::optional<JsonNode> At(std::int64_t index) const;
    // The member `key`; an absent one raises KeyNotFoundError naming it.
    JsonNode operator[](std::string_view key) const;

    // Each raises InvalidOperationError for a node of another kind; AsInt and AsLong also for a
    // number without an integral value or beyond their range.
    std::string AsString() const;
    int AsInt() const;
    std::int64_t AsLong() const;
    float AsFloat() const;
    double AsDouble() const;
    bool AsBool() const;

    // Elements of an array, members of an object, 0 for anything else.
    std::size_t Count() const;
    // The member names of an object in their order; empty for anything else.
    std::vector<std::string> Keys() const;
    // The node as compact JSON text.
    std::string ToString() const;

private:
    struct Document;
    JsonNode(std::shared_ptr<const Document> document, const void* value);

    std::shared_ptr<const Document> m_document;
    const void* m_value;  // a rapidjson::Value inside m_document
};

// The name of a kind as scripts read it ("null", "boolean", "number", "string", "array",
// "object").
const char* JsonKindName(JsonNode::Kind kind);

}  // namespace engine
