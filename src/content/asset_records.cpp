/*
 * Turns the hot-update records into JSON text and back, with one field list per record serving
 * both directions. Each Fields specialisation hands its members to a visitor: Writer puts them
 * into a JSON object, Reader looks them up in one. Nested records take the same route, through
 * ToValue on the way out and ReadRecord on the way in. The RecordJson functions are thin entries
 * to Write and Read, which turn the JSON library's exceptions into engine::FormatError. A field of
 * a supported type needs only a line in its record's Each to be both written and read.
 */
#include "content/asset_records.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <type_traits>

#include "engine/errors.h"

namespace {

using Json = nlohmann::ordered_json;

// The serialised fields of each record, in their written order. `Self` is the record, const or
// not; run-time-only fields are left out.
template <class R>
struct Fields;

// download, pgkName and isInapp are not visited, so a record written and read back has them at
// their defaults.
template <>
struct Fields<AssetFileInfo> {
    static constexpr const char* NAME = "AssetFileInfo";
    template <class Self, class V>
    static void Each(Self& r, V& v) {
        v("fileName", r.fileName);
        v("md5", r.md5);
        v("size", r.size);
        v.Optional("sha256", r.sha256);
    }
};

template <>
struct Fields<AssetFileNode> {
    static constexpr const char* NAME = "AssetFileNode";
    template <class Self, class V>
    static void Each(Self& r, V& v) {
        v("gameName", r.gameName);
        v("assetFiles", r.assetFiles);
    }
};

template <>
struct Fields<AssetFileRoot> {
    static constexpr const char* NAME = "AssetFileRoot";
    template <class Self, class V>
    static void Each(Self& r, V& v) {
        v("assetNodes", r.assetNodes);
    }
};

template <>
struct Fields<AssetGameVersion> {
    static constexpr const char* NAME = "AssetGameVersion";
    template <class Self, class V>
    static void Each(Self& r, V& v) {
        v("gameName", r.gameName);
        v("version", r.version);
        v("isSplit", r.isSplit);
        v("isPreload", r.isPreload);
        v("depGame", r.depGame);
    }
};

template <>
struct Fields<AssetGameVersions> {
    static constexpr const char* NAME = "AssetGameVersions";
    template <class Self, class V>
    static void Each(Self& r, V& v) {
        v("assetGameVersions", r.assetGameVersions);
    }
};

template <>
struct Fields<RunModeConfig> {
    static constexpr const char* NAME = "RunModeConfig";
    template <class Self, class V>
    static void Each(Self& r, V& v) {
        v("channel", r.channel);
        v("autoLogin", r.autoLogin);
        v("runTest", r.runTest);
        v("debugConsole", r.debugConsole);
        v("luaBundleMode", r.luaBundleMode);
        v("isBundleMode", r.isBundleMode);
        v("hotHost", r.hotHost);
        v("hotPort", r.hotPort);
    }
};

// The strings are the JSON member names, matched with case, so they must keep their capitals even
// if a field is renamed.
template <>
struct Fields<CTSGameInfo> {
    static constexpr const char* NAME = "CTSGameInfo";
    template <class Self, class V>
    static void Each(Self& r, V& v) {
        v("Channel", r.Channel);
        v("DeviceType", r.DeviceType);
        v("AppVersion", r.AppVersion);
        v("ResVersion", r.ResVersion);
        v("DeviceID", r.DeviceID);
        v("Host", r.Host);
        v("Project", r.Project);
        v("PackageName", r.PackageName);
    }
};

template <>
struct Fields<HostPoint> {
    static constexpr const char* NAME = "HostPoint";
    template <class Self, class V>
    static void Each(Self& r, V& v) {
        v("Host", r.Host);
        v("Port", r.Port);
    }
};

template <>
struct Fields<AssetGameRoot> {
    static constexpr const char* NAME = "AssetGameRoot";
    template <class Self, class V>
    static void Each(Self& r, V& v) {
        v("Code", r.Code);
        v("CdnURL", r.CdnURL);
        v("AppURL", r.AppURL);
        v("forceUpdateMsg", r.forceUpdateMsg);
        v("UpdateType", r.UpdateType);
        // Null and an empty list stay distinct here: one is written as null, the other as [].
        v("ServerAddrs", r.ServerAddrs);
        v("ServerVersion", r.ServerVersion);
        v("RemoteAddr", r.RemoteAddr);
        v("Continent", r.Continent);
        v("Country", r.Country);
        v("ASN", r.ASN);
    }
};

// Matches only a vector of shared pointers and exposes the element type as Record. A
// std::vector<std::string> such as depGame is no record list and takes the plain branches.
template <class T>
struct IsRecordList : std::false_type {};
template <class R>
struct IsRecordList<std::vector<std::shared_ptr<R>>> : std::true_type {
    using Record = R;
};

template <class T>
struct IsNullable : std::false_type {};
template <class T>
struct IsNullable<Nullable<T>> : std::true_type {
    using Value = T;
};

// ---- writing

template <class R>
Json ToValue(const R& record);

// The visitor for writing. It refers to the object ToValue is filling, so it must not outlive that
// call. ordered_json keeps insertion order, which makes the order of calls in Each the order of
// members in the text.
struct Writer {
    Json& object;

    template <class T>
    void operator()(const char* name, const T& value) {
        // Null is tested before unwrapping, because a null text read as its inner type looks the
        // same as an empty one. The cast to the inner type makes the second call take one of the
        // other branches.
        if constexpr (IsNullable<T>::value) {
            if (value.IsNull()) {
                object[name] = nullptr;
            } else {
                (*this)(name, static_cast<const typename IsNullable<T>::Value&>(value));
            }
        } else if constexpr (IsRecordList<T>::value) {
            Json list = Json::array();
            for (const auto& element : value) {
                // A null entry is written as JSON null, which the reader refuses.
                list.push_back(element ? ToValue(*element) : Json(nullptr));
            }
            object[name] = std::move(list);
        } else {
            object[name] = value;
        }
    }
    // A member that is left out while it is null.
    template <class T>
    void Optional(const char* name, const Nullable<T>& value) {
        if (!value.IsNull()) {
            (*this)(name, value);
        }
    }
};

template <class R>
Json ToValue(const R& record) {
    Json object = Json::object();
    Writer writer{object};
    Fields<R>::Each(record, writer);
    return object;
}

template <class R>
std::string Write(const R& record) {
    // With strict handling dump throws on text that is not valid UTF-8 instead of replacing bytes
    // silently; the indent of -1 gives compact output on one line.
    try {
        return ToValue(record).dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const Json::exception& error) {
        throw engine::FormatError(std::string(Fields<R>::NAME) +
                                  " cannot be written as JSON: " + error.what());
    }
}

// ---- reading

[[noreturn]] void Refuse(const std::string& where, const char* expected, const Json& value) {
    throw engine::FormatError(where + ": expected " + expected + ", got " + value.type_name());
}

template <class I>
I ReadInteger(const Json& value, const std::string& where) {
    // is_number_integer is true for unsigned numbers too, so the two are told apart here. The
    // parser stores non-negative integers as unsigned: -5 comes this way and 5 takes the next
    // branch, each compared in its own type.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        const auto n = value.get<std::int64_t>();
        if (n >= std::numeric_limits<I>::min() && n <= std::numeric_limits<I>::max()) {
            return static_cast<I>(n);
        }
    } else if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n <= static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
            return static_cast<I>(n);
        }
    } else if (value.is_number_float()) {
        // A whole number written with a fraction part or an exponent (3.0, 1e3).
        const double d = value.get<double>();
        if (std::isfinite(d) && d == std::trunc(d) &&
            d >= static_cast<double>(std::numeric_limits<I>::min()) &&
            d < -static_cast<double>(std::numeric_limits<I>::min())) {
            return static_cast<I>(d);
        }
    } else {
        Refuse(where, "an integer", value);
    }
    throw engine::FormatError(where + ": " + value.dump() + " is out of range");
}

// Declared early because ReadValue and ReadRecord call each other. The depth of these calls
// follows the record types (root, node, file), not the nesting of the input.
template <class R>
void ReadRecord(const Json& object, R& record, const std::string& where);

template <class T>
void ReadValue(const Json& value, T& field, const std::string& where) {
    if (value.is_null()) {
        return;  // null reads as the default
    }
    // The inner value is read first and assigned last, so a value of the wrong type leaves the
    // field as it was.
    if constexpr (IsNullable<T>::value) {
        typename IsNullable<T>::Value read;
        ReadValue(value, read, where);
        field = std::move(read);
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!value.is_string()) {
            Refuse(where, "a string", value);
        }
        field = value.get<std::string>();
    } else if constexpr (std::is_same_v<T, bool>) {
        // bool needs its own branch ahead of the integral one, as std::is_integral_v is true for
        // it too. The numbers 0 and 1 are not taken for false and true.
        if (!value.is_boolean()) {
            Refuse(where, "a boolean", value);
        }
        field = value.get<bool>();
    } else if constexpr (std::is_integral_v<T>) {
        field = ReadInteger<T>(value, where);
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
        if (!value.is_array()) {
            Refuse(where, "an array", value);
        }
        field.clear();
        // A null element leaves its string empty, so ["a", null] reads as two entries, the second
        // one empty.
        for (std::size_t i = 0; i < value.size(); ++i) {
            std::string element;
            ReadValue(value[i], element, where + "[" + std::to_string(i) + "]");
            field.push_back(std::move(element));
        }
    } else {
        // Stops the build when a record gains a field of a type the reader has no branch for.
        static_assert(IsRecordList<T>::value);
        using Record = typename IsRecordList<T>::Record;
        if (!value.is_array()) {
            Refuse(where, "an array", value);
        }
        field.clear();
        for (std::size_t i = 0; i < value.size(); ++i) {
            const std::string at = where + "[" + std::to_string(i) + "]";
            // Every entry must be a record: a null one would only fail later, in the code that
            // walks the list.
            if (!value[i].is_object()) {
                Refuse(at, "an object", value[i]);
            }
            auto element = std::make_shared<Record>();
            ReadRecord(value[i], *element, at);
            field.push_back(std::move(element));
        }
    }
}

// The visitor for reading, used within ReadRecord, whose arguments it refers to. It asks only for
// the fields it knows, so unknown members pass unnoticed and an absent one leaves its field
// untouched.
struct Reader {
    const Json& object;
    const std::string& where;

    template <class T>
    void operator()(const char* name, T& field) {
        const auto found = object.find(name);
        if (found != object.end()) {
            // Builds the path shown in errors, such as "assetNodes[0].assetFiles[2].size: expected
            // an integer, got string". The top level passes an empty path, which must not produce
            // a leading dot.
            ReadValue(*found, field, where.empty() ? std::string(name) : where + "." + name);
        }
    }
    template <class T>
    void Optional(const char* name, T& field) {
        (*this)(name, field);
    }
};

template <class R>
void ReadRecord(const Json& object, R& record, const std::string& where) {
    Reader reader{object, where};
    Fields<R>::Each(record, reader);
}

// The record is built locally and returned at the end, so a failure never hands the caller a
// half-filled one.
template <class R>
R Read(std::string_view text) {
    const std::string context = std::string("Invalid JSON for ") + Fields<R>::NAME + ": ";
    Json document;
    try {
        document = Json::parse(text.begin(), text.end());
    } catch (const Json::exception& error) {
        throw engine::FormatError(context + error.what());
    }
    // Text such as [] or 5 is valid JSON and parses without error, so the kind is checked before
    // any member is looked up.
    if (!document.is_object()) {
        throw engine::FormatError(context + "expected an object, got " + document.type_name());
    }
    R record;
    try {
        ReadRecord(document, record, "");
    } catch (const engine::FormatError& error) {
        throw engine::FormatError(context + error.what());
    }
    return record;
}

}  // namespace

float AssetUpdaterDownloadInfo::Progress() const {
    if (total <= 0) {
        return 0.0f;
    }
    // Divided as double, since integer division would stay at 0 until the end: 50 of 200 gives
    // 0.25, and 250 of 200 is held at 1.
    const double progress = static_cast<double>(downloaded) / static_cast<double>(total);
    return static_cast<float>(progress > 1.0 ? 1.0 : progress);
}

// An overload here also makes BinaryObjectFormat apply to the record, as its constraint asks for a
// valid ToJson call; the matching FromJson must then exist as well.
std::string RecordJson::ToJson(const AssetFileInfo& record) {
    return Write(record);
}
std::string RecordJson::ToJson(const AssetFileNode& record) {
    return Write(record);
}
std::string RecordJson::ToJson(const AssetFileRoot& record) {
    return Write(record);
}
std::string RecordJson::ToJson(const AssetGameVersion& record) {
    return Write(record);
}
std::string RecordJson::ToJson(const AssetGameVersions& record) {
    return Write(record);
}
std::string RecordJson::ToJson(const RunModeConfig& record) {
    return Write(record);
}
std::string RecordJson::ToJson(const CTSGameInfo& record) {
    return Write(record);
}
std::string RecordJson::ToJson(const HostPoint& record) {
    return Write(record);
}
std::string RecordJson::ToJson(const AssetGameRoot& record) {
    return Write(record);
}

// These specialisations are defined here because Read and Fields are local to this source; the
// header declares them so that other sources can call them.
template <>
AssetFileInfo RecordJson::FromJson<AssetFileInfo>(std::string_view text) {
    return Read<AssetFileInfo>(text);
}
template <>
AssetFileNode RecordJson::FromJson<AssetFileNode>(std::string_view text) {
    return Read<AssetFileNode>(text);
}
template <>
AssetFileRoot RecordJson::FromJson<AssetFileRoot>(std::string_view text) {
    return Read<AssetFileRoot>(text);
}
template <>
AssetGameVersion RecordJson::FromJson<AssetGameVersion>(std::string_view text) {
    return Read<AssetGameVersion>(text);
}
template <>
AssetGameVersions RecordJson::FromJson<AssetGameVersions>(std::string_view text) {
    return Read<AssetGameVersions>(text);
}
template <>
RunModeConfig RecordJson::FromJson<RunModeConfig>(std::string_view text) {
    return Read<RunModeConfig>(text);
}
template <>
CTSGameInfo RecordJson::FromJson<CTSGameInfo>(std::string_view text) {
    return Read<CTSGameInfo>(text);
}
template <>
HostPoint RecordJson::FromJson<HostPoint>(std::string_view text) {
    return Read<HostPoint>(text);
}
template <>
AssetGameRoot RecordJson::FromJson<AssetGameRoot>(std::string_view text) {
    return Read<AssetGameRoot>(text);
}
