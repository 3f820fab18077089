#pragma once
// The records of hot update: version lists, file lists, the run-mode configuration, the request
// to the version service and its answer, and the download progress of a package. Plain public
// data. Their texts and arrays are null until set (Nullable): C++ code reads a null one as empty,
// scripts read it as nil and the JSON form writes it as null. Records inside arrays are shared, so
// that a file record can sit in a file list and in the maps and download groups built from it at
// once.
//
// RecordJson gives their JSON form: one object per record, member names equal to the field
// names. The writer emits every serialised field in declaration order, a null one as null; the
// reader ignores unknown members, leaves absent and null ones at their defaults (null, false, 0)
// and raises engine::FormatError for text that is not such a record (malformed JSON, wrong member
// types, an empty text).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content/nullable.h"
#include "core/binary_object.h"

// One file of a package.
class AssetFileInfo {
public:
    Nullable<std::string> fileName;  // relative to the content base and to the persistent store
    Nullable<std::string> md5;       // 32 lower-case hexadecimal digits
    std::int64_t size = 0;
    // 64 lower-case hexadecimal digits; written only when set, as lists of unsigned releases
    // have none (older readers ignore the member).
    Nullable<std::string> sha256;
    // Run time only, never serialised:
    std::int64_t download = 0;      // bytes downloaded so far
    Nullable<std::string> pgkName;  // the package whose list holds the file
    bool isInapp = false;           // the file's package ships inside the application
};

// The files of one package.
class AssetFileNode {
public:
    Nullable<std::string> gameName;
    Nullable<std::vector<std::shared_ptr<AssetFileInfo>>> assetFiles;
};

// A whole file list.
class AssetFileRoot {
public:
    Nullable<std::vector<std::shared_ptr<AssetFileNode>>> assetNodes;
};

// One package of a version list.
class AssetGameVersion {
public:
    AssetGameVersion() = default;
    AssetGameVersion(std::string gameName, std::string version)
        : gameName(std::move(gameName)), version(std::move(version)) {}

    Nullable<std::string> gameName;
    Nullable<std::string> version;
    bool isSplit = false;  // not shipped inside the application
    bool isPreload = false;
    Nullable<std::vector<std::string>> depGame;  // packages this one needs
};

// A whole version list.
class AssetGameVersions {
public:
    Nullable<std::vector<std::shared_ptr<AssetGameVersion>>> assetGameVersions;
};

// The run-mode configuration ("runmodeconfig.txt").
class RunModeConfig {
public:
    Nullable<std::string> channel;
    bool autoLogin = false;
    bool runTest = false;
    bool debugConsole = false;
    bool luaBundleMode = false;
    bool isBundleMode = false;
    Nullable<std::string> hotHost;
    int hotPort = 0;
};

// The request body sent to the version service.
class CTSGameInfo {
public:
    Nullable<std::string> Channel;
    Nullable<std::string> DeviceType;
    Nullable<std::string> AppVersion;
    Nullable<std::string> ResVersion;
    Nullable<std::string> DeviceID;
    Nullable<std::string> Host;
    Nullable<std::string> Project;
    Nullable<std::string> PackageName;
};

// A game server address.
class HostPoint {
public:
    Nullable<std::string> Host;
    Nullable<std::string> Port;
};

// The answer of the version service.
class AssetGameRoot {
public:
    int Code = 0;  // 0 = success
    Nullable<std::string> CdnURL;
    Nullable<std::string> AppURL;
    Nullable<std::string> forceUpdateMsg;
    int UpdateType = 0;
    Nullable<std::vector<std::shared_ptr<HostPoint>>> ServerAddrs;
    Nullable<std::string> ServerVersion;
    Nullable<std::string> RemoteAddr;
    Nullable<std::string> Continent;
    Nullable<std::string> Country;
    Nullable<std::string> ASN;
};

// Download progress of one package; never serialised.
class AssetUpdaterDownloadInfo {
public:
    std::int64_t total = 1;
    std::int64_t downloaded = 0;
    Nullable<std::string> gameName;

    // 0 when total <= 0, else downloaded / total capped at 1.
    float Progress() const;
};

class RecordJson {
public:
    static std::string ToJson(const AssetFileInfo& record);
    static std::string ToJson(const AssetFileNode& record);
    static std::string ToJson(const AssetFileRoot& record);
    static std::string ToJson(const AssetGameVersion& record);
    static std::string ToJson(const AssetGameVersions& record);
    static std::string ToJson(const RunModeConfig& record);
    static std::string ToJson(const CTSGameInfo& record);
    static std::string ToJson(const HostPoint& record);
    static std::string ToJson(const AssetGameRoot& record);

    // Defined for the serialised records above.
    template <class T>
    static T FromJson(std::string_view text);
};

template <>
AssetFileInfo RecordJson::FromJson<AssetFileInfo>(std::string_view text);
template <>
AssetFileNode RecordJson::FromJson<AssetFileNode>(std::string_view text);
template <>
AssetFileRoot RecordJson::FromJson<AssetFileRoot>(std::string_view text);
template <>
AssetGameVersion RecordJson::FromJson<AssetGameVersion>(std::string_view text);
template <>
AssetGameVersions RecordJson::FromJson<AssetGameVersions>(std::string_view text);
template <>
RunModeConfig RecordJson::FromJson<RunModeConfig>(std::string_view text);
template <>
CTSGameInfo RecordJson::FromJson<CTSGameInfo>(std::string_view text);
template <>
HostPoint RecordJson::FromJson<HostPoint>(std::string_view text);
template <>
AssetGameRoot RecordJson::FromJson<AssetGameRoot>(std::string_view text);

// The stored-object form of the serialised records (KilnSetting::SetObject): the text of their
// JSON form, so run-time-only fields are not kept.
template <class R>
requires requires(const R& record) {
    RecordJson::ToJson(record);
}
struct BinaryObjectFormat<R> {
    static void Write(BinaryObjectWriter& out, const R& record) {
        out.WriteText(RecordJson::ToJson(record));
    }
    static R Read(BinaryObjectReader& in) { return RecordJson::FromJson<R>(in.ReadText()); }
};
