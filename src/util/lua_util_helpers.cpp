// The script face of ExtensionMethods, TimeUtils and MathUtils.

#include <string>
#include <string_view>

#include "engine/errors.h"
#include "engine/json.h"
#include "engine/math.h"
#include "engine/value.h"
#include "lua/class.h"
#include "util/extension_methods.h"
#include "util/lua_util.h"
#include "util/math_utils.h"
#include "util/time_utils.h"

namespace {

using engine::JsonNode;
using engine::JsonWriter;

// The typed WriteProperty registrations share one script name with the scalar one. Each typed
// overload accepts exactly one engine type, while the scalar overload takes a generic
// engine::Value and sorts out the kind at run time, so its default branch is where an unsupported
// kind is reported. A new engine type needs its own record line below.
void ExportExtensionMethods(lua_State* L) {
    // A Lua integer is written as an integer, a float as a number.
    const auto scalar = [](JsonWriter& writer, std::string_view name, const engine::Value& value) {
        // The return type of this lambda is deduced, so every return has to yield the same type; a
        // new case must keep to that.
        switch (value.GetKind()) {
            case engine::Value::Kind::Boolean:
                return ExtensionMethods::WriteProperty(writer, name, value.AsBoolean());
            case engine::Value::Kind::Integer:
                // An integer is written in two steps, and the name must go first because the value
                // attaches to the property name written just before it.
                writer.WritePropertyName(name);
                return writer.WriteValue(value.AsInteger());
            case engine::Value::Kind::Number:
                return ExtensionMethods::WriteProperty(writer, name, value.AsNumber());
            case engine::Value::Kind::String:
                // The view picks the text overload and only has to last until the call returns.
                return ExtensionMethods::WriteProperty(writer, name,
                                                       std::string_view(value.AsString()));
            default:
                throw engine::ArgumentError(
                    "ExtensionMethods.WriteProperty takes a text, a boolean, a number, a "
                    "Vector2, a Vector2Int, a Rect or a Color");
        }
    };
    // Builds one overload per type. The tag carries the type without needing a value of it:
    // std::type_identity<engine::Rect>() makes T engine::Rect. The lambda returned has a concrete
    // parameter list, which a generic lambda would not offer to the binding.
    const auto record = [](auto tag) {
        using T = typename decltype(tag)::type;
        return [](JsonWriter& writer, std::string_view name, const T& value) {
            ExtensionMethods::WriteProperty(writer, name, value);
        };
    };
    lua::Class<ExtensionMethods>(L, "ExtensionMethods")
        .StaticFunction("WriteProperty", record(std::type_identity<engine::Vector2>()))
        .StaticFunction("WriteProperty", record(std::type_identity<engine::Vector2Int>()))
        .StaticFunction("WriteProperty", record(std::type_identity<engine::Rect>()))
        .StaticFunction("WriteProperty", record(std::type_identity<engine::Color>()))
        .StaticFunction("WriteProperty", scalar)
        .StaticFunction("RectValue",
                        [](const JsonNode& json, std::string_view rectName) {
                            return ExtensionMethods::RectValue(json, rectName);
                        })
        .StaticFunction("Vector2Value",
                        [](const JsonNode& json, std::string_view rectName) {
                            return ExtensionMethods::Vector2Value(json, rectName);
                        })
        .StaticFunction("ColorValue", [](const JsonNode& json, std::string_view colorName) {
            return ExtensionMethods::ColorValue(json, colorName);
        });
}

void ExportTimeUtils(lua_State* L) {
    // The units differ between the functions: GetTimeStr takes milliseconds and GetDateTime takes
    // seconds, so the moment 1000 s after the epoch is 1000000 for the first and 1000 for the
    // second.
    lua::Class<TimeUtils>(L, "TimeUtils")
        .StaticFunction("GetTimeStamp", &TimeUtils::GetTimeStamp)
        .StaticFunction("GetUnixTime", &TimeUtils::GetUnixTime)
        .StaticFunction("GetTimeStr",
                        [](std::int64_t timestamp, std::string_view format) {
                            // An empty format selects the general one, yyyy-MM-dd HH:mm:ss.
                            return TimeUtils::GetTimeStr(timestamp, format);
                        })
        .StaticFunction("GetTimeStampByStr",
                        [](std::string_view data) { return TimeUtils::GetTimeStampByStr(data); })
        .StaticFunction("GetDateTime", &TimeUtils::GetDateTime)
        .StaticFunction("GetCurrentTime", &TimeUtils::GetCurrentTime)
        .StaticFunction("ZoneOffset", &TimeUtils::ZoneOffset);
    // The fields are read-only to scripts. Formatting uses Month and DayOfWeek as indexes into
    // name tables, so they must stay in the ranges the conversion gave them.
    lua::Class<DateTime>(L, "TimeUtils.DateTime")
        .ReadOnlyField("Year", &DateTime::Year)
        .ReadOnlyField("Month", &DateTime::Month)
        .ReadOnlyField("Day", &DateTime::Day)
        .ReadOnlyField("Hour", &DateTime::Hour)
        .ReadOnlyField("Minute", &DateTime::Minute)
        .ReadOnlyField("Second", &DateTime::Second)
        .ReadOnlyField("Millisecond", &DateTime::Millisecond)
        .ReadOnlyField("DayOfWeek", &DateTime::DayOfWeek)
        .ReadOnlyField("DayOfYear", &DateTime::DayOfYear)
        .Method("ToString", [](const DateTime& t) { return t.ToString(); })
        .Method("ToString",
                [](const DateTime& t, std::string_view format) { return t.ToString(format); })
        .Operator("__tostring", [](const DateTime& t) { return t.ToString(); });
}

void ExportMathUtils(lua_State* L) {
    // The packed int is signed, so a script sees a negative number as soon as red reaches 128 of
    // 255.
    lua::Class<MathUtils>(L, "MathUtils")
        .StaticFunction("ColorToInt", &MathUtils::ColorToInt)
        .StaticFunction("IntToColor", &MathUtils::IntToColor);
}

}  // namespace

void ExportUtilHelpers(lua_State* L) {
    ExportExtensionMethods(L);
    ExportTimeUtils(L);
    ExportMathUtils(L);
}
