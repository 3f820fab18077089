/*
 * Makes the content classes available to Lua scripts by registering them, under fixed script
 * names, with the state it is given. Each group of classes has its own function, and one entry
 * point at the end runs them all. Members whose C++ form suits scripts are bound directly; small
 * lambdas adapt the rest, where nil has to be accepted, an overload chosen, or a reference
 * parameter turned into a result. Step-wise tasks are not returned to the script but handed to
 * ThreadManager, and their outcome arrives through a callback or not at all. The conversion of
 * Nullable values stands first, because the bindings below depend on it.
 */
#include "content/lua_content.h"

#include <optional>
#include <string>
#include <tuple>

#include "content/asset_config_handle.h"
#include "content/asset_records.h"
#include "content/env.h"
#include "content/file_util.h"
#include "content/nullable.h"
#include "content/util.h"
#include "core/kiln_setting.h"
#include "core/thread_manager.h"
#include "engine/errors.h"
#include "engine/scene_object.h"
#include "lua/class.h"

// A null text or array is nil to scripts, and nil makes it null again.
template <class T>
struct lua::Stack<Nullable<T>> {
    // Returns the number of values left on the Lua stack, which is one in both cases: a null still
    // takes up its slot as nil, so results that follow it keep their position.
    static int Push(lua_State* L, const Nullable<T>& value) {
        if (value.IsNull()) {
            lua_pushnil(L);
            return 1;
        }
        return StackOf<T>::Push(L, value);
    }
    // An argument left out at the end of a call is treated like an explicit nil, since
    // lua_isnoneornil covers both. A null T is thus distinct from an empty one: "" stays an empty
    // text.
    static Nullable<T> Get(lua_State* L, int index) {
        if (lua_isnoneornil(L, index)) {
            return {};
        }
        return Nullable<T>(StackOf<T>::Get(L, index));
    }
    // Has to accept exactly what Get can convert, so nil and a missing argument pass here too,
    // before the test of T itself is asked.
    static bool Is(lua_State* L, int index) {
        return lua_isnoneornil(L, index) || StackOf<T>::Is(L, index);
    }
};

namespace {

// Serialised records that scripts may store with KilnSetting.SetObject(T, key, obj).
template <class... R>
void RegisterStoredRecords() {
    (KilnSetting::RegisterObjectType<R>(), ...);
}

// Registers the plain data records. The quoted names are what scripts use, so changing one breaks
// scripts even if the C++ member keeps its name, while a C++ member can be renamed freely as long
// as its text here stays. Spellings such as "pgkName" are therefore part of the script interface.
void ExportRecords(lua_State* L) {
    // A record missing from this list can still be used by scripts as a class, but has no
    // registration for storage; AssetUpdaterDownloadInfo, exported at the end of this function, is
    // such a case. A new record that scripts should store needs an entry here as well as its class
    // below.
    RegisterStoredRecords<AssetFileInfo, AssetFileNode, AssetFileRoot, AssetGameVersion,
                          AssetGameVersions, RunModeConfig, CTSGameInfo, HostPoint,
                          AssetGameRoot>();
    lua::Class<AssetFileInfo>(L, "AssetFileInfo")
        .Constructor<>()
        .Field("fileName", &AssetFileInfo::fileName)
        .Field("md5", &AssetFileInfo::md5)
        .Field("size", &AssetFileInfo::size)
        .Field("download", &AssetFileInfo::download)
        .Field("pgkName", &AssetFileInfo::pgkName)
        .Field("isInapp", &AssetFileInfo::isInapp);
    // Scripts also pass nodes back in: one form of AssetConfigHandle.GetAssetFileInfo takes a node
    // as its first argument.
    lua::Class<AssetFileNode>(L, "AssetFileNode")
        .Constructor<>()
        .Field("gameName", &AssetFileNode::gameName)
        .Field("assetFiles", &AssetFileNode::assetFiles);
    lua::Class<AssetFileRoot>(L, "AssetFileRoot")
        .Constructor<>()
        .Field("assetNodes", &AssetFileRoot::assetNodes);
    // Two constructors are offered, one without arguments and one taking two texts; the remaining
    // members are set through the fields.
    lua::Class<AssetGameVersion>(L, "AssetGameVersion")
        .Constructor<>()
        .Constructor<std::string, std::string>()
        .Field("gameName", &AssetGameVersion::gameName)
        .Field("version", &AssetGameVersion::version)
        .Field("isSplit", &AssetGameVersion::isSplit)
        .Field("isPreload", &AssetGameVersion::isPreload)
        .Field("depGame", &AssetGameVersion::depGame);
    lua::Class<AssetGameVersions>(L, "AssetGameVersions")
        .Constructor<>()
        .Field("assetGameVersions", &AssetGameVersions::assetGameVersions);
    // The same name appears again as a property of AssetConfigHandle; this one is the class
    // itself, that one a value read from the handle.
    lua::Class<RunModeConfig>(L, "RunModeConfig")
        .Constructor<>()
        .Field("channel", &RunModeConfig::channel)
        .Field("autoLogin", &RunModeConfig::autoLogin)
        .Field("runTest", &RunModeConfig::runTest)
        .Field("debugConsole", &RunModeConfig::debugConsole)
        .Field("luaBundleMode", &RunModeConfig::luaBundleMode)
        .Field("isBundleMode", &RunModeConfig::isBundleMode)
        .Field("hotHost", &RunModeConfig::hotHost)
        .Field("hotPort", &RunModeConfig::hotPort);
    // Lua names are case-sensitive: the fields here begin with a capital letter, unlike those of
    // RunModeConfig above.
    lua::Class<CTSGameInfo>(L, "CTSGameInfo")
        .Constructor<>()
        .Field("Channel", &CTSGameInfo::Channel)
        .Field("DeviceType", &CTSGameInfo::DeviceType)
        .Field("AppVersion", &CTSGameInfo::AppVersion)
        .Field("ResVersion", &CTSGameInfo::ResVersion)
        .Field("DeviceID", &CTSGameInfo::DeviceID)
        .Field("Host", &CTSGameInfo::Host)
        .Field("Project", &CTSGameInfo::Project)
        .Field("PackageName", &CTSGameInfo::PackageName);
    // Env.GameServers is a list of these records, so scripts need this class to read the entries
    // they find there.
    lua::Class<HostPoint>(L, "HostPoint")
        .Constructor<>()
        .Field("Host", &HostPoint::Host)
        .Field("Port", &HostPoint::Port);
    lua::Class<AssetGameRoot>(L, "AssetGameRoot")
        .Constructor<>()
        .Field("Code", &AssetGameRoot::Code)
        .Field("CdnURL", &AssetGameRoot::CdnURL)
        .Field("AppURL", &AssetGameRoot::AppURL)
        .Field("forceUpdateMsg", &AssetGameRoot::forceUpdateMsg)
        .Field("UpdateType", &AssetGameRoot::UpdateType)
        .Field("ServerAddrs", &AssetGameRoot::ServerAddrs)
        .Field("ServerVersion", &AssetGameRoot::ServerVersion)
        .Field("RemoteAddr", &AssetGameRoot::RemoteAddr)
        .Field("Continent", &AssetGameRoot::Continent)
        .Field("Country", &AssetGameRoot::Country)
        .Field("ASN", &AssetGameRoot::ASN);
    // "Progress" is bound as a property with a single accessor, next to the plain fields, so
    // scripts read it without call brackets and have no setter for it.
    lua::Class<AssetUpdaterDownloadInfo>(L, "AssetUpdaterDownloadInfo")
        .Constructor<>()
        .Field("total", &AssetUpdaterDownloadInfo::total)
        .Field("downloaded", &AssetUpdaterDownloadInfo::downloaded)
        .Field("gameName", &AssetUpdaterDownloadInfo::gameName)
        .Property("Progress", &AssetUpdaterDownloadInfo::Progress);
}

// Functions whose arguments need no adapting are bound by address. A lambda stands where nil is
// allowed for a text, where an overload has to be picked, or where the C++ signature has no direct
// script form.
void ExportUtil(lua_State* L) {
    // Texts that scripts may pass as nil take optionals: nil behaves as the empty text.
    using Text = std::optional<std::string>;
    lua::Class<Util>(L, "Util")
        .StaticFunction("MD5File", &Util::MD5File)
        .StaticFunction("MD5String",
                        [](const Text& str) { return Util::MD5String(str.value_or("")); })
        .StaticFunction("FixPathEndWithSlash",
                        [](const Text& str) { return Util::FixPathEndWithSlash(str.value_or("")); })
        .StaticFunction("FixPathEndWith",
                        [](const Text& str, const std::string& extName) {
                            // Only the first argument may be nil here. `extName` is a plain text,
                            // so the tolerance for nil does not extend to it.
                            return Util::FixPathEndWith(str.value_or(""), extName);
                        })
        .StaticFunction("ReplacePathSlash", &Util::ReplacePathSlash)
        .StaticFunction("FormatByteSize", &Util::FormatByteSize)
        .StaticFunction("DoMethod", &Util::DoMethod)
        .StaticFunction("MakeRandom", [] { return Util::MakeRandom(); })
        .StaticFunction("MakeRandom", [](int seed) { return Util::MakeRandom(seed); })
        .StaticFunction("MakeSeed", &Util::MakeSeed)
        // The slice comes back as two results: start, length.
        .StaticFunction("NormalizationPosition",
                        [](int sourceLength, int start, std::optional<int> length) {
                            // `start` and `length` are the lambda's own copies, and the call
                            // changes them in place; scripts cannot pass numbers by reference, so
                            // the new values have to travel back as results.
                            Util::NormalizationPosition(sourceLength, start, length);
                            // Reading `length` without a test relies on the call having filled it
                            // in, also when the script gave no length.
                            return std::tuple(start, *length);
                        })
        .StaticFunction("CheckDebugEnable", &Util::CheckDebugEnable)
        .StaticFunction("Broadcast",
                        [](const std::string& evt, const lua::Rest& args) {
                            // lua::Rest gathers whatever the script passes after the event name,
                            // so the number of arguments is open; they are forwarded as one list.
                            Util::Broadcast(evt, args.values);
                        })
        .StaticFunction("IsValidUrl",
                        [](const Text& address) { return Util::IsValidUrl(address.value_or("")); })
        .StaticFunction("Reverse", [](const Text& str) { return Util::Reverse(str.value_or("")); })
        .StaticFunction("Approximately", &Util::Approximately)
        .StaticFunction("SetLayerByName", &Util::SetLayerByName)
        .StaticFunction("SetLayer", &Util::SetLayer)
        .StaticFunction("OpenUrl", &Util::OpenUrl)
        .StaticFunction("BytesToHexStr",
                        [](const std::optional<lua::Bytes>& buff) {
                            // A nil buffer gives an empty text here and does not reach the
                            // conversion.
                            return buff ? Util::BytesToHexStr(*buff) : std::string();
                        })
        .StaticFunction("HexToBytes",
                        [](const std::string& s) -> lua::Bytes { return Util::HexToBytes(s); })
        // A character is its code (as scripts see a char) or a one-character text.
        .StaticFunction(
            "CharToValue",
            [](int ch) { return static_cast<int>(Util::CharToValue(static_cast<char>(ch))); })
        .StaticFunction("CharToValue",
                        [](const std::string& ch) {
                            // Only the first byte of the text counts, and an empty text stands for
                            // the character with code 0. A letter outside ASCII takes several
                            // bytes in UTF-8, so just its first byte would be looked at.
                            return static_cast<int>(Util::CharToValue(ch.empty() ? '\0' : ch[0]));
                        })
        .StaticFunction("Uuid", &Util::Uuid);

    // Next has three overloads, so its bare address would be ambiguous; each cast picks one, and
    // scripts reach them all under one name by the arguments they pass. No constructor is
    // registered here: scripts get their generators from Util.MakeRandom.
    lua::Class<Util::Random>(L, "Util.Random")
        .Method("Next", static_cast<int (Util::Random::*)()>(&Util::Random::Next))
        .Method("Next", static_cast<int (Util::Random::*)(int)>(&Util::Random::Next))
        .Method("Next", static_cast<int (Util::Random::*)(int, int)>(&Util::Random::Next))
        .Method("NextDouble", &Util::Random::NextDouble);
}

// Operations that finish at once are bound as plain calls, and an engine::Error they raise comes
// out of the call itself. The two packaged-file readers are tasks and only get started here.
void ExportFileUtil(lua_State* L) {
    // The step-wise tasks start on the dispatcher component, so that they outlive the script
    // that asked for them.
    lua::Class<FileUtil>(L, "FileUtil")
        .StaticFunction("TryGetStoreFilePath",
                        [](const std::string& fileName) {
                            std::string path;
                            // The C++ form reports through a reference parameter, which scripts do
                            // not have, so the flag and the path come back as two results.
                            const bool safe = FileUtil::TryGetStoreFilePath(fileName, path);
                            // The path is given out only together with a true flag; otherwise the
                            // second result is an empty optional, so a script cannot take an unset
                            // path for a usable one.
                            return std::tuple(safe, safe ? std::optional<std::string>(path)
                                                         : std::optional<std::string>());
                        })
        .StaticFunction("ShearOutFile",
                        [](std::string sourcePath, std::string destPath) {
                            // The texts are moved into the task, which keeps them as its own
                            // parameters; the lambda's arguments are gone as soon as this call
                            // returns. The script gets no sign of the end of the copy.
                            ThreadManager::Instance()->MainThread(
                                FileUtil::ShearOutFile(std::move(sourcePath), std::move(destPath)));
                        })
        .StaticFunction("ReadOutFile",
                        [](std::string path, Callback<std::string> action) {
                            // The callback is moved into the task too and stays alive as long as
                            // the task does. It runs only when the text could be read, so silence
                            // means a missing file or a failed request.
                            ThreadManager::Instance()->MainThread(
                                FileUtil::ReadOutFile(std::move(path), std::move(action)));
                        })
        .StaticFunction("CopyFolder", &FileUtil::CopyFolder)
        .StaticFunction("CopyFile", &FileUtil::CopyFile)
        .StaticFunction("CreateFolderForFile", &FileUtil::CreateFolderForFile)
        .StaticFunction("CreateFolder",
                        [](const std::string& path) { return FileUtil::CreateFolder(path); })
        .StaticFunction("CreateFolder",
                        [](const std::string& path, bool isForce) {
                            // The presence of the second argument selects this form, not its
                            // value: CreateFolder(path, false) deletes an existing folder with its
                            // content just as true does, whereas CreateFolder(path) leaves it
                            // alone.
                            return FileUtil::CreateFolder(path, isForce);
                        })
        .StaticFunction("DeleteFolder", &FileUtil::DeleteFolder)
        .StaticFunction("CreateFile", &FileUtil::CreateFile)
        .StaticFunction("CoverFile", &FileUtil::CoverFile)
        .StaticFunction("WriteFileFromEnd", &FileUtil::WriteFileFromEnd)
        .StaticFunction("WriteFileLineFromEnd", &FileUtil::WriteFileLineFromEnd)
        .StaticFunction("WriteFileCover",
                        [](const std::string& path, const std::string& content) {
                            // Overloaded in C++, so a lambda with exact parameter types names each
                            // form. A script string ends up here and is written as one text with a
                            // line end after it.
                            FileUtil::WriteFileCover(path, content);
                        })
        .StaticFunction("WriteFileCover",
                        [](const std::string& path, const std::vector<std::string>& contents) {
                            // The form for a list: each entry becomes a line of its own.
                            FileUtil::WriteFileCover(path, contents);
                        })
        .StaticFunction("ReadFile",
                        [](const std::string& path, bool isNullToCreate) {
                            return FileUtil::ReadFile(path, isNullToCreate);
                        })
        .StaticFunction(
            "ReadFile",
            [](const std::string& path, const std::string& filenme, bool isNullToCreate) {
                // The three-argument form joins path and name as they are, so a script has to
                // supply the "/" between them.
                return FileUtil::ReadFile(path, filenme, isNullToCreate);
            })
        .StaticFunction("ReadFileWithByte",
                        [](const std::string& path) -> std::optional<lua::Bytes> {
                            // The declared return type turns the byte array into lua::Bytes and
                            // keeps the empty optional for a missing file, so scripts can tell it
                            // from an empty file.
                            return FileUtil::ReadFileWithByte(path);
                        })
        .StaticFunction("GetAllFileSize", &FileUtil::GetAllFileSize)
        .StaticFunction("GetFileSize", &FileUtil::GetFileSize)
        .StaticFunction("DeleteFile", &FileUtil::DeleteFile)
        .StaticFunction("GetFilePaths", &FileUtil::GetFilePaths)
        .StaticFunction("GetFileName", &FileUtil::GetFileName)
        .StaticFunction("RenameFile", &FileUtil::RenameFile)
        .StaticFunction("DeleteAPK", &FileUtil::DeleteAPK);

    // No constructor is registered, so scripts obtain a writer only from FileUtil.CreateFile,
    // which gives null if the file exists. Dispose is a second name for Close, and calling both is
    // harmless because the second finds the stream closed.
    lua::Class<FileUtil::StreamWriter>(L, "FileUtil.StreamWriter")
        .Method("Write", &FileUtil::StreamWriter::Write)
        .Method("WriteLine", &FileUtil::StreamWriter::WriteLine)
        .Method("Flush", &FileUtil::StreamWriter::Flush)
        .Method("Close", &FileUtil::StreamWriter::Close)
        .Method("Dispose", &FileUtil::StreamWriter::Close);
}

// Stored values are bound as static fields, which scripts can read and write in place. Whatever is
// worked out on each access is bound as a property, and those with one accessor are read-only.
void ExportEnv(lua_State* L) {
    // The getter of "defaultHotDomains" returns a copy of the lists. Changing the table a script
    // got from it leaves Env untouched; the whole value has to be assigned back. Reading
    // "defaultHotDomain", in contrast, is not free of effects, as each read moves the rotation on.
    lua::Class<Env>(L, "Env")
        .StaticProperty(
            "defaultHotDomains", [] { return Env::defaultHotDomains(); },
            [](std::vector<std::vector<std::string>> lists) {
                // The accessor returns a reference to the one stored object, so assigning to its
                // result replaces the lists for C++ callers as well.
                Env::defaultHotDomains() = std::move(lists);
            })
        .StaticField("hotDomainIndex", &Env::hotDomainIndex)
        .StaticField("GameServers", &Env::GameServers)
        .StaticField("RemoteAddr", &Env::RemoteAddr)
        .StaticField("Continent", &Env::Continent)
        .StaticField("Country", &Env::Country)
        .StaticField("ASN", &Env::ASN)
        .StaticField("ServerCode", &Env::ServerCode)
        .StaticField("APPDownloadUrl", &Env::APPDownloadUrl)
        .StaticProperty("defaultHotDomain", &Env::defaultHotDomain)
        .StaticProperty("HotHost", &Env::HotHost)
        .StaticProperty("HotPort", &Env::HotPort)
        .StaticProperty("RemoteAssetsUrl", &Env::RemoteAssetsUrl)
        // Write-only: a nil version reads as the empty text.
        .StaticProperty(
            "ServerVersion",
            []() -> std::string {
                // StaticProperty takes the getter before the setter, so a write-only property
                // still needs one. It raises, so that a script reading the property learns of the
                // mistake instead of getting a made-up value.
                throw engine::InvalidOperationError("Env.ServerVersion is write-only");
            },
            [](const std::optional<std::string>& value) {
                Env::SetServerVersion(value.value_or(""));
            })
        .StaticProperty("AppContentPath", &Env::AppContentPath)
        .StaticProperty("StorePath", &Env::StorePath)
        .StaticProperty("LocalAssetVersionPath", &Env::LocalAssetVersionPath)
        .StaticProperty("LocalAssetListPath", &Env::LocalAssetListPath)
        .StaticProperty("LocalRunModeConfigPath", &Env::LocalRunModeConfigPath)
        .StaticProperty("AppAssetVersionPath", &Env::AppAssetVersionPath)
        .StaticProperty("AppAssetListPath", &Env::AppAssetListPath)
        .StaticProperty("AppRunModeConfigPath", &Env::AppRunModeConfigPath)
        .StaticProperty("RemoteAssetVersionPath", &Env::RemoteAssetVersionPath)
        .StaticProperty("RemoteAssetListPath", &Env::RemoteAssetListPath)
        .StaticProperty("RemoteVersionConfigPath", &Env::RemoteVersionConfigPath)
        .StaticFunction("GetRuntimePlatformName", &Env::GetRuntimePlatformName)
        .StaticFunction("GetPlatformName", &Env::GetPlatformName)
        .StaticFunction("GetWwisePath", &Env::GetWwisePath);
}

// Starts a reader task on the dispatcher component, so that it outlives the script that asked
// for it; its first step runs before the call returns. Scripts learn of its end through `call`.
template <engine::Task (*Reader)(Callback<>)>
void StartReader(Callback<> call) {
    // The reader is a template argument, so each instance is an ordinary function with its own
    // address, which is what the bindings below need. The callback moves into the task and lives
    // as long as it does.
    ThreadManager::Instance()->MainThread(Reader(std::move(call)));
}

// Exports the version and file-list state together with the tasks that load it. The readers return
// to the script after their first step, so the properties should be read from within the callback
// and not right after the call.
void ExportAssetConfigHandle(lua_State* L) {
    using Handle = AssetConfigHandle;
    using Files = std::vector<std::shared_ptr<AssetFileInfo>>;
    // The properties have getters only: scripts look at the loaded data here, and change the local
    // version through SetLocalVersion.
    lua::Class<Handle>(L, "AssetConfigHandle")
        .StaticProperty("RemoteFileRoot", &Handle::RemoteFileRoot)
        .StaticProperty("AppFileRoot", &Handle::AppFileRoot)
        .StaticProperty("LocalVersion", &Handle::LocalVersion)
        .StaticProperty("RemoteVersion", &Handle::RemoteVersion)
        .StaticProperty("AppVersion", &Handle::AppVersion)
        .StaticProperty("RemoteFilesVersion", &Handle::RemoteFilesVersion)
        .StaticProperty("AppFilesVersion", &Handle::AppFilesVersion)
        .StaticProperty("RunModeConfig", &Handle::RunModeConfig)
        .StaticFunction("ReadRunModeConfig", &StartReader<&Handle::ReadRunModeConfig>)
        .StaticFunction("ReadAPPVersion", &StartReader<&Handle::ReadAPPVersion>)
        .StaticFunction("ReadAppFileList", &StartReader<&Handle::ReadAppFileList>)
        .StaticFunction("ReadRemoteVersion", &StartReader<&Handle::ReadRemoteVersion>)
        .StaticFunction("ReadRemoteFileList", &StartReader<&Handle::ReadRemoteFileList>)
        .StaticFunction("ReadRemoteVersionConfig", &StartReader<&Handle::ReadRemoteVersionConfig>)
        .StaticFunction("ReadLocalVersion", &Handle::ReadLocalVersion)
        .StaticFunction("SetLocalVersion",
                        [](const std::string& gameName, const std::optional<std::string>& version) {
                            // A nil version is passed on as an empty text; the game name has no
                            // such fallback and must be a string.
                            Handle::SetLocalVersion(gameName, version.value_or(""));
                        })
        .StaticFunction("GetAPPVersionInfo", &Handle::GetAPPVersionInfo)
        .StaticFunction("GetLocalVersionInfo", &Handle::GetLocalVersionInfo)
        .StaticFunction("GetRemoteVersion", &Handle::GetRemoteVersion)
        .StaticFunction("GetGameVersion", &Handle::GetGameVersion)
        .StaticFunction("GetRuntimeVersionInfo", &Handle::GetRuntimeVersionInfo)
        // The `ref` list is passed in and its new value returned.
        .StaticFunction("GetAllDependentGames",
                        [](const std::string& gameName, std::vector<std::string> allDepGameList) {
                            // `allDepGameList` is the lambda's own copy of the script's table, and
                            // the call extends or changes that copy. The table the script passed
                            // in stays as it was, so only the returned list shows the result.
                            Handle::GetAllDependentGames(gameName, allDepGameList);
                            return allDepGameList;
                        })
        .StaticFunction("GetRemoteFileListWithDependencies",
                        [](const std::string& gameName, Files allFileList) {
                            // Works like the list above, but the entries are shared pointers: the
                            // list is a new one, while the file records in it are the same objects
                            // the C++ side holds.
                            Handle::GetRemoteFileListWithDependencies(gameName, allFileList);
                            return allFileList;
                        })
        .StaticFunction("GetRemoteFileList", &Handle::GetRemoteFileList)
        .StaticFunction("GetAppFileList", &Handle::GetAppFileList)
        .StaticFunction(
            "GetAssetFileInfo",
            [](const std::string& fileName) { return Handle::GetAssetFileInfo(fileName); })
        .StaticFunction(
            "GetAssetFileInfo",
            [](const std::shared_ptr<AssetFileNode>& node, const std::string& fileName) {
                // GetAssetFileInfo has a form with a name alone and this one, which is given a
                // node to look in; the number of arguments tells them apart.
                return Handle::GetAssetFileInfo(node, fileName);
            })
        .StaticFunction("IsDownloaded", &Handle::IsDownloaded)
        .StaticFunction("Clear", &Handle::Clear);
}

}  // namespace

// The only function here that other code can call. It has to run on a Lua state before scripts
// that use these classes do. The records are registered ahead of the classes whose properties and
// functions hand them out.
void ExportContent(lua_State* L) {
    ExportRecords(L);
    ExportUtil(L);
    ExportFileUtil(L);
    ExportEnv(L);
    ExportAssetConfigHandle(L);
}
