/*
 * Turns JSON text into a RapidJSON document and reads typed values back out of it. Parse lets a
 * rapidjson::Reader send its events through a Builder, which limits nesting and converts numbers,
 * into a shared Document. The node returned, like those later read from it, holds a share of that
 * Document and an untyped pointer to one value inside it. The document must stay unchanged once
 * Parse has returned, since those pointers lead straight into its storage. Readers cast the
 * pointer back with Of, and those that need a particular kind check it with Require before
 * touching the value.
 */
#include "engine/json.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>
#include <utility>

#include "engine/errors.h"

namespace engine {

// Defined here so that the header needs only the name and RapidJSON stays out of it.
struct JsonNode::Document {
    rapidjson::Document document;
};

namespace {

using Value = rapidjson::Value;

// Iterative, so that deep nesting cannot exhaust the stack; numbers come as their text and are
// converted here, because RapidJSON 1.1's own conversion is off by an ulp for long numbers (or,
// at full precision, turns "0e40" into a garbage power of two), and from_chars rounds correctly.
constexpr unsigned PARSE_FLAGS = rapidjson::kParseIterativeFlag |
                                 rapidjson::kParseValidateEncodingFlag |
                                 rapidjson::kParseNumbersAsStringsFlag;

// For a number text that from_chars finds out of range: whether it is too big rather than too
// small. The reader has checked its syntax: -?digits(.digits)?([eE][+-]?digits)?
bool TooBig(std::string_view number) {
    // find_first_of gives npos when there is no exponent; min turns that into the full length, so
    // the mantissa below is then the whole text.
    const std::size_t e = std::min(number.find_first_of("eE"), number.size());
    long long exponent = 0;
    if (e < number.size()) {
        std::string_view digits = number.substr(e + 1);
        const bool negative = digits.front() == '-';
        // from_chars takes no leading '+', so the sign is removed here and put back afterwards.
        if (digits.front() == '+' || negative) {
            digits.remove_prefix(1);
        }
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
        // The exponent does not even fit a long long, so its sign alone decides.
        if (error == std::errc::result_out_of_range) {
            return !negative;
        }
        exponent = negative ? -exponent : exponent;
    }
    // The power of ten of the first significant digit, less the exponent part.
    const std::string_view mantissa = number.substr(0, e);
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t first = mantissa.find_first_of("123456789");
    if (first == std::string_view::npos) {
        return false;  // zero, whatever the exponent
    }
    // Only the sign of the sum matters, as numbers out of a double's range lie far from 1.
    // "12.5e400" has point 2 and first 0, so 2 + 400 is positive: too big. "0.001e-400" has point
    // 1 and first 4, so -3 - 400 is negative: too small.
    const long long position = first < point ? static_cast<long long>(point - first)
                                             : -static_cast<long long>(first - point);
    return exponent + position > 0;
}

// Forwards the reader's events to the document, refusing nesting beyond MAX_DEPTH and
// converting numbers from their text.
class Builder {
public:
    explicit Builder(rapidjson::Document& document) : m_document(document) {}

    bool Null() { return m_document.Null(); }
    bool Bool(bool b) { return m_document.Bool(b); }
    // The reader's handler interface asks for the typed number events, but with
    // kParseNumbersAsStringsFlag numbers arrive at RawNumber instead.
    bool Int(int i) { return m_document.Int(i); }
    bool Uint(unsigned i) { return m_document.Uint(i); }
    bool Int64(std::int64_t i) { return m_document.Int64(i); }
    bool Uint64(std::uint64_t i) { return m_document.Uint64(i); }
    bool Double(double d) { return m_document.Double(d); }
    // Passing `copy` on matters: the reader sets it for a stream it does not parse in place, so
    // the document owns its strings and the caller's text may go after Parse.
    bool String(const char* s, rapidjson::SizeType length, bool copy) {
        return m_document.String(s, length, copy);
    }
    bool Key(const char* s, rapidjson::SizeType length, bool copy) {
        return m_document.Key(s, length, copy);
    }
    // Enter comes first, so a refused container never reaches the document; returning false makes
    // the reader stop with a termination error.
    bool StartObject() { return Enter() && m_document.StartObject(); }
    bool EndObject(rapidjson::SizeType count) {
        // Leaving a container lowers the depth, so siblings do not add up: [[],[]] reaches 2, not
        // 3.
        --m_depth;
        return m_document.EndObject(count);
    }
    bool StartArray() { return Enter() && m_document.StartArray(); }
    bool EndArray(rapidjson::SizeType count) {
        --m_depth;
        return m_document.EndArray(count);
    }
    // Tries int64, then uint64, then double, so integers keep all their digits as long as 64 bits
    // hold them. 9007199254740993 stays exact, 9223372036854775808 is stored as unsigned, and
    // 18446744073709551616 falls through to a double.
    bool RawNumber(const char* s, rapidjson::SizeType length, bool) {
        const char* end = s + length;
        if (std::find_if(s, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; }) == end) {
            std::int64_t i = 0;
            if (std::from_chars(s, end, i).ec == std::errc()) {
                return m_document.Int64(i);
            }
            std::uint64_t u = 0;
            if (std::from_chars(s, end, u).ec == std::errc()) {
                return m_document.Uint64(u);
            }
        }
        double d = 0.0;
        const auto result = std::from_chars(s, end, d);
        if (result.ec == std::errc::result_out_of_range) {
            if (TooBig(std::string_view(s, length))) {
                m_problem = "Number too big to be stored in double";
                m_problemBack = length;
                return false;
            }
            // Too small for a double: the number becomes zero and keeps its sign, so "-1e-400"
            // reads as -0.0.
            d = *s == '-' ? -0.0 : 0.0;
        }
        return m_document.Double(d);
    }

    // Why the builder stopped the reader, and how many bytes before the reader's offset the
    // fault starts; null when it did not.
    const char* Problem() const { return m_problem; }
    std::size_t ProblemBack() const { return m_problemBack; }

private:
    // Counts the container before comparing, so 1000 levels pass and the 1001st is refused. The
    // limit also bounds the recursion of Accept in ToString.
    bool Enter() {
        if (++m_depth > JsonNode::MAX_DEPTH) {
            m_problem = "Nesting too deep";
            return false;
        }
        return true;
    }

    rapidjson::Document& m_document;
    int m_depth = 0;
    // Points to a string literal, so Parse may keep the pointer after the builder is gone.
    const char* m_problem = nullptr;
    std::size_t m_problemBack = 0;
};

std::string Position(std::string_view text, std::size_t offset) {
    const std::string_view before = text.substr(0, offset);
    const auto line = std::count(before.begin(), before.end(), '\n') + 1;
    const std::size_t lineStart = before.rfind('\n') + 1;  // npos + 1 is 0
    return "line " + std::to_string(line) + ", column " + std::to_string(offset - lineStart + 1) +
           " (offset " + std::to_string(offset) + ")";
}

// The pointer must have been a Value pointer when it became void; see the root in Parse.
const Value& Of(const void* value) {
    return *static_cast<const Value*>(value);
}

JsonNode::Kind KindOf(const Value& value) {
    switch (value.GetType()) {
        case rapidjson::kNullType:
            return JsonNode::Kind::Null;
        case rapidjson::kFalseType:
        case rapidjson::kTrueType:
            return JsonNode::Kind::Boolean;
        case rapidjson::kNumberType:
            return JsonNode::Kind::Number;
        case rapidjson::kStringType:
            return JsonNode::Kind::String;
        case rapidjson::kArrayType:
            return JsonNode::Kind::Array;
        case rapidjson::kObjectType:
            break;
    }
    return JsonNode::Kind::Object;
}

// Builds messages such as "JsonNode: string where a number is expected".
[[noreturn]] void WrongKind(const Value& value, const char* expected) {
    throw InvalidOperationError(std::string("JsonNode: ") + JsonKindName(KindOf(value)) +
                                " where " + expected + " is expected");
}

// Hands the value back so that a check and the read depending on it fit in one expression.
const Value& Require(const Value& value, bool ok, const char* expected) {
    if (!ok) {
        WrongKind(value, expected);
    }
    return value;
}

}  // namespace

const char* JsonKindName(JsonNode::Kind kind) {
    switch (kind) {
        case JsonNode::Kind::Null:
            return "null";
        case JsonNode::Kind::Boolean:
            return "boolean";
        case JsonNode::Kind::Number:
            return "number";
        case JsonNode::Kind::String:
            return "string";
        case JsonNode::Kind::Array:
            return "array";
        case JsonNode::Kind::Object:
            break;
    }
    return "object";
}

// `value` must lie inside `document`: the share held here is what keeps it alive.
JsonNode::JsonNode(std::shared_ptr<const Document> document, const void* value)
    : m_document(std::move(document)), m_value(value) {}

JsonNode JsonNode::Parse(std::string_view text) {
    auto parsed = std::make_shared<Document>();
    rapidjson::Reader reader;
    // Bounded: a plain string stream would end at the first NUL byte and RapidJSON reads a
    // whole UTF-8 sequence before judging it.
    rapidjson::MemoryStream stream(text.data(), text.size());
    rapidjson::ParseResult result;
    const char* problem = nullptr;
    std::size_t back = 0;
    // Populate makes the built root the document's own value only when this returns true. The
    // builder ends with the call, so its findings are copied out for the error report below.
    auto generate = [&](rapidjson::Document& document) {
        Builder builder(document);
        result = reader.Parse<PARSE_FLAGS>(stream, builder);
        problem = builder.Problem();
        back = builder.ProblemBack();
        return !result.IsError();
    };
    parsed->document.Populate(generate);
    std::size_t offset = 0;
    std::string message;
    if (result.IsError()) {
        offset = result.Offset() - (problem != nullptr ? back : 0);
        // A problem set by the builder replaces the reader's message, which would only say that
        // parsing was terminated.
        message = problem != nullptr ? problem : rapidjson::GetParseError_En(result.Code());
    } else if (stream.Tell() != text.size()) {
        // The stream yields NUL at its end, so the reader takes a real NUL byte after the value
        // for the end of the text and reports success. The bytes left over reveal it.
        offset = stream.Tell();
        message = "Unexpected NUL byte";
    } else {
        // Taken before `parsed` is moved from, and as a Value pointer, because Of casts back to
        // exactly that type.
        const Value* root = &parsed->document;
        return JsonNode(std::move(parsed), root);
    }
    // RapidJSON's messages end with a full stop and the ones set here do not; dropping it gives
    // both the same form.
    if (!message.empty() && message.back() == '.') {
        message.pop_back();
    }
    throw FormatError("JSON parse error at " + Position(text, offset) + ": " + message);
}

JsonNode::Kind JsonNode::GetKind() const {
    return KindOf(Of(m_value));
}

std::optional<JsonNode> JsonNode::Get(std::string_view key) const {
    const Value& value = Of(m_value);
    Require(value, value.IsObject(), "an object");
    // The key is referenced, not copied, which is enough for the length of the search. With
    // duplicate names the first member wins: {"a":1,"a":2} gives 1.
    const auto member = value.FindMember(
        Value(rapidjson::StringRef(key.data(), static_cast<rapidjson::SizeType>(key.size()))));
    if (member == value.MemberEnd()) {
        return std::nullopt;
    }
    return JsonNode(m_document, &member->value);
}

std::optional<JsonNode> JsonNode::At(std::int64_t index) const {
    const Value& value = Of(m_value);
    Require(value, value.IsArray(), "an array");
    // Compared as 64-bit values before the cast to the narrower SizeType, which could otherwise
    // wrap a huge index into range.
    if (index < 0 || index >= static_cast<std::int64_t>(value.Size())) {
        return std::nullopt;
    }
    return JsonNode(m_document, &value[static_cast<rapidjson::SizeType>(index)]);
}

JsonNode JsonNode::operator[](std::string_view key) const {
    // Get raises the error for a node that is not an object, so only an absent member reaches the
    // throw below.
    if (std::optional<JsonNode> member = Get(key)) {
        return *std::move(member);
    }
    throw KeyNotFoundError("JsonNode: no member \"" + std::string(key) + "\" in the object");
}

std::string JsonNode::AsString() const {
    const Value& value = Of(m_value);
    Require(value, value.IsString(), "a string");
    return std::string(value.GetString(), value.GetStringLength());
}

int JsonNode::AsInt() const {
    const std::int64_t value = AsLong();
    if (!std::in_range<int>(value)) {
        throw InvalidOperationError("JsonNode: " + std::to_string(value) +
                                    " is beyond the range of an int");
    }
    return static_cast<int>(value);
}

std::int64_t JsonNode::AsLong() const {
    const Value& value = Of(m_value);
    Require(value, value.IsNumber(), "a number");
    // Must come first: RapidJSON also reports a non-negative int64 as a uint64, so the test below
    // would refuse a plain 3.
    if (value.IsInt64()) {
        return value.GetInt64();
    }
    // Left are integers beyond int64 and numbers stored as doubles. 3.0 and 3e2 give 3 and 300,
    // while 2.5 differs from its truncated value and is refused.
    const double d = value.GetDouble();
    // 2^63 is the first double beyond the range; every double below it in magnitude converts.
    if (value.IsUint64() || std::trunc(d) != d || std::fabs(d) >= 0x1p63) {
        throw InvalidOperationError("JsonNode: " + ToString() +
                                    " is not an integer within the range of a long");
    }
    return static_cast<std::int64_t>(d);
}

float JsonNode::AsFloat() const {
    return static_cast<float>(AsDouble());
}

// Accepts integers too, rounding those a double cannot hold: 9007199254740993 reads as
// 9007199254740992.
double JsonNode::AsDouble() const {
    const Value& value = Of(m_value);
    return Require(value, value.IsNumber(), "a number").GetDouble();
}

bool JsonNode::AsBool() const {
    const Value& value = Of(m_value);
    return Require(value, value.IsBool(), "a boolean").GetBool();
}

std::size_t JsonNode::Count() const {
    const Value& value = Of(m_value);
    if (value.IsArray()) {
        return value.Size();
    }
    // Duplicate names count separately, as they do in Keys.
    return value.IsObject() ? value.MemberCount() : 0;
}

std::vector<std::string> JsonNode::Keys() const {
    const Value& value = Of(m_value);
    std::vector<std::string> keys;
    if (value.IsObject()) {
        keys.reserve(value.MemberCount());
        for (const auto& member : value.GetObject()) {
            keys.emplace_back(member.name.GetString(), member.name.GetStringLength());
        }
    }
    return keys;
}

// Writes from the stored values, not the source text, so spacing is lost and a number may change
// its form: 1e2 comes out as 100.0.
std::string JsonNode::ToString() const {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    Of(m_value).Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace engine
