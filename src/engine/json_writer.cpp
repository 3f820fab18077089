#include "engine/json.h"

#include <rapidjson/encodings.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/errors.h"

namespace engine {
namespace {

// Whether the bytes are UTF-8, as JSON text must be.
bool IsUtf8(std::string_view text) {
    struct Sink {
        void Put(char) {}
    } sink;
    rapidjson::MemoryStream stream(text.data(), text.size());
    while (stream.Tell() < text.size()) {
        if (!rapidjson::UTF8<>::Validate(stream, sink)) {
            return false;
        }
    }
    return true;
}

void RequireUtf8(std::string_view text) {
    if (!IsUtf8(text)) {
        throw ArgumentError("JsonWriter: the text is not valid UTF-8");
    }
}

// The shortest text that reads back as the same value; an integral value keeps a ".0" so that
// it stays a floating-point number when read again.
template <class F>
std::string NumberText(F value) {
    if (!std::isfinite(value)) {
        throw ArgumentError("JsonWriter: NaN and infinities have no JSON form");
    }
    std::string text = fmt::format("{}", value);
    if (text.find_first_of(".eE") == std::string::npos) {
        text += ".0";
    }
    return text;
}

}  // namespace

// The writer and, beside it, the structure written so far, which every call is checked
// against (RapidJSON's own checks are assertions only).
struct JsonWriter::State {
    enum class Container { Object, Array };

    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer{buffer};
    std::vector<Container> open;
    bool nameDue = false;  // inside an object, before a member's name
    bool complete = false;

    void BeforeValue(const char* what) {
        if (complete) {
            throw InvalidOperationError(std::string("JsonWriter: cannot write ") + what +
                                        " after the complete top-level value");
        }
        if (nameDue) {
            throw InvalidOperationError(std::string("JsonWriter: a property name is due, not ") +
                                        what);
        }
    }
    void AfterValue() {
        if (open.empty()) {
            complete = true;
        } else {
            nameDue = open.back() == Container::Object;
        }
    }
    void Number(const std::string& text) {
        BeforeValue("a number");
        writer.RawValue(text.data(), text.size(), rapidjson::kNumberType);
        AfterValue();
    }
    void Start(Container container, const char* what) {
        BeforeValue(what);
        open.push_back(container);
        nameDue = container == Container::Object;
    }
    void End(Container container, const char* what) {
        if (open.empty() || open.back() != container) {
            throw InvalidOperationError(std::string("JsonWriter: ") + what + " closes no open " +
                                        (container == Container::Object ? "object" : "array"));
        }
        if (container == Container::Object && !nameDue) {
            throw InvalidOperationError(
                "JsonWriter: the end of an object where the value of a property is due");
        }
        open.pop_back();
        AfterValue();
    }
};

JsonWriter::JsonWriter() : m_state(std::make_unique<State>()) {}
JsonWriter::~JsonWriter() = default;
JsonWriter::JsonWriter(JsonWriter&&) noexcept = default;
JsonWriter& JsonWriter::operator=(JsonWriter&&) noexcept = default;

void JsonWriter::WriteStartObject() {
    m_state->Start(State::Container::Object, "the start of an object");
    m_state->writer.StartObject();
}

void JsonWriter::WriteEndObject() {
    m_state->End(State::Container::Object, "the end of an object");
    m_state->writer.EndObject();
}

void JsonWriter::WriteStartArray() {
    m_state->Start(State::Container::Array, "the start of an array");
    m_state->writer.StartArray();
}

void JsonWriter::WriteEndArray() {
    m_state->End(State::Container::Array, "the end of an array");
    m_state->writer.EndArray();
}

void JsonWriter::WritePropertyName(std::string_view name) {
    if (m_state->open.empty() || m_state->open.back() != State::Container::Object) {
        throw InvalidOperationError("JsonWriter: a property name outside an object");
    }
    if (!m_state->nameDue) {
        throw InvalidOperationError("JsonWriter: a property name where a value is due");
    }
    RequireUtf8(name);
    m_state->writer.Key(name.data(), static_cast<rapidjson::SizeType>(name.size()));
    m_state->nameDue = false;
}

void JsonWriter::WriteValue(std::string_view value) {
    m_state->BeforeValue("a text value");
    RequireUtf8(value);
    m_state->writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
    m_state->AfterValue();
}

void JsonWriter::WriteValue(const char* value) {
    WriteValue(std::string_view(value));
}

void JsonWriter::WriteValue(int value) {
    m_state->BeforeValue("a number");
    m_state->writer.Int(value);
    m_state->AfterValue();
}

void JsonWriter::WriteValue(std::int64_t value) {
    m_state->BeforeValue("a number");
    m_state->writer.Int64(value);
    m_state->AfterValue();
}

void JsonWriter::WriteValue(bool value) {
    m_state->BeforeValue("a boolean");
    m_state->writer.Bool(value);
    m_state->AfterValue();
}

void JsonWriter::WriteValue(float value) {
    m_state->Number(NumberText(value));
}

void JsonWriter::WriteValue(double value) {
    m_state->Number(NumberText(value));
}

void JsonWriter::WriteNull() {
    m_state->BeforeValue("null");
    m_state->writer.Null();
    m_state->AfterValue();
}

std::string JsonWriter::ToString() const {
    return std::string(m_state->buffer.GetString(), m_state->buffer.GetSize());
}

}  // namespace engine
