#pragma once
// AssetConfigHandle: what the runtime knows about package versions and files: the run-mode
// configuration, the packaged (application), installed (local) and current (remote) version
// lists, the packaged and current file lists, and the maps from file name to file record. The
// reader tasks read the application content and the content server through the HTTP request
// facility; the installed list is read and written directly in the persistent store. All
// static; main thread.
//
// Reader tasks take a completion `call` (may be null). A failed read ends its task without the
// completion, as listed per task; text that is not the expected JSON raises FormatError inside
// the task, which ends it (the engine logs it) and leaves every list as it was. Analytics events
// go through Analytics::Track.
//
// File names in file lists are outside input: IsDownloaded resolves them with
// FileUtil::TryGetStoreFilePath and treats a name it refuses as a file that is not present
// (logged), without touching any file.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "content/asset_records.h"
#include "core/callback.h"
#include "engine/task.h"

class VerifiedIndex;

class AssetConfigHandle {
public:
    using FileMap = std::unordered_map<std::string, std::shared_ptr<AssetFileInfo>>;

    // The current file list.
    static const std::shared_ptr<AssetFileRoot>& RemoteFileRoot();
    // The packaged file list.
    static const std::shared_ptr<AssetFileRoot>& AppFileRoot();
    // The installed version list.
    static const std::shared_ptr<AssetGameVersions>& LocalVersion();
    // The current version list.
    static const std::shared_ptr<AssetGameVersions>& RemoteVersion();
    // The packaged version list.
    static const std::shared_ptr<AssetGameVersions>& AppVersion();
    // Current and packaged file records by fileName.
    static const FileMap& RemoteFilesVersion();
    static const FileMap& AppFilesVersion();
    static const std::shared_ptr<::RunModeConfig>& RunModeConfig();

    // Persistent "runmodeconfig.txt", else the packaged one, else a default record built from
    // Global; `call` always runs. A configuration that is not valid JSON is logged and read as
    // absent, so that boot goes on.
    static engine::Task ReadRunModeConfig(Callback<> call);
    static engine::Task ReadAPPVersion(Callback<> call);
    static engine::Task ReadAppFileList(Callback<> call);
    static engine::Task ReadRemoteVersion(Callback<> call);
    // Requests only without a current file list and with a non-empty stored "HOTSERVERURL";
    // otherwise `call` runs at once.
    static engine::Task ReadRemoteFileList(Callback<> call);
    // The packed "version.kiln3d" (an asset package holding "assetVersion.txt" and
    // "assetList.txt").
    static engine::Task ReadRemoteVersionConfig(Callback<> call);

    // Parses the persistent "assetVersion.txt" when no installed list is loaded and the file
    // exists, after finishing an install a stopped process left (StoreInstall::Recover). A file
    // that is not a version list is logged and read as an empty list, so that the next recorded
    // version replaces it with a good one.
    static void ReadLocalVersion();
    // Adds, replaces or (with an empty version) removes the package's installed record and
    // rewrites the persistent "assetVersion.txt" (through a temporary file and a rename).
    // engine::Error when the file cannot be written; the loaded list is unchanged then.
    static void SetLocalVersion(const std::string& gameName, const std::string& version);

    static std::shared_ptr<AssetGameVersion> GetAPPVersionInfo(const std::string& gameName);
    static std::shared_ptr<AssetGameVersion> GetLocalVersionInfo(const std::string& gameName);
    static std::shared_ptr<AssetGameVersion> GetRemoteVersion(const std::string& gameName);
    static std::shared_ptr<AssetGameVersion> GetGameVersion(
        const std::shared_ptr<AssetGameVersions>& gameVersions, const std::string& gameName);
    // The installed record if any, else the packaged one.
    static std::shared_ptr<AssetGameVersion> GetRuntimeVersionInfo(const std::string& gameName);

    // Appends the packages `gameName` depends on (current version list), depth first, each
    // once; names already in the list are skipped, so cycles end.
    static void GetAllDependentGames(const std::string& gameName,
                                     std::vector<std::string>& allDepGameList);
    // Appends the files of the dependencies (in GetAllDependentGames order), then those of
    // `gameName`. KeyNotFoundError when one of them has no node in the current file list.
    static void GetRemoteFileListWithDependencies(
        const std::string& gameName, std::vector<std::shared_ptr<AssetFileInfo>>& allFileList);
    static std::shared_ptr<AssetFileNode> GetRemoteFileList(const std::string& gameName);
    static std::shared_ptr<AssetFileNode> GetAppFileList(const std::string& gameName);
    // KeyNotFoundError for a name that is not in the current file list.
    static std::shared_ptr<AssetFileInfo> GetAssetFileInfo(const std::string& fileName);
    static std::shared_ptr<AssetFileInfo> GetAssetFileInfo(
        const std::shared_ptr<AssetFileNode>& node, const std::string& fileName);

    // Whether the file is present and valid: a packaged copy, or a persistent copy (the staged
    // one while a package update holds it, StoreInstall) of at least the listed size whose MD5
    // is the listed one. The MD5 comes from the verified-file index while the file's size and
    // time match its entry, so a file is hashed only when it is new or changed; both forms of
    // the test (fastVerify or not) are this one, so a same-size change is never taken for valid.
    static bool IsDownloaded(const std::string& fileName, bool fastVerify);

    // The presence test in two parts, so that the reading of stored files can run on another
    // thread (PresenceCheck). PresenceOf answers what the lists decide (main thread; it deletes
    // the persistent copy of a valid packaged file) and otherwise names the stored file that
    // decides; StoredFileIsValid checks that file, touching nothing but it and the index entry
    // (any thread; MD5File errors propagate). IsDownloaded is the two in a row. The caller saves
    // the index (VerifiedIndex::Save) once its checks are done.
    struct StoredFile {
        std::string name;  // in the file list
        std::string path;
        std::int64_t size = 0;
        std::string md5;
        std::shared_ptr<VerifiedIndex> index;
    };
    static std::variant<bool, StoredFile> PresenceOf(const std::string& fileName);
    static bool StoredFileIsValid(const StoredFile& file, bool fastVerify);

    // Drops the installed and current lists and the current file map; the packaged lists,
    // their map and the run-mode configuration stay.
    static void Clear();
    // Forgets everything, the packaged lists, the run-mode configuration and the loaded
    // verified-file index too, as at the start of an application run (for tests and tools).
    static void ResetAll();

private:
    static void SetRemoteFileRoot(std::shared_ptr<AssetFileRoot> root);
    static void SetAppFileRoot(std::shared_ptr<AssetFileRoot> root);
    static void FillFileMap(const AssetFileRoot& root, FileMap& map);

    static inline std::shared_ptr<AssetFileRoot> _remoteFileRoot;
    static inline std::shared_ptr<AssetFileRoot> m_appFileRoot;
    static inline std::shared_ptr<AssetGameVersions> m_localVersion;
    static inline std::shared_ptr<AssetGameVersions> m_remoteVersion;
    static inline std::shared_ptr<AssetGameVersions> m_appVersion;
    static inline FileMap m_remoteFilesVersion;
    static inline FileMap m_appFilesVersion;
    static inline std::shared_ptr<::RunModeConfig> m_runModeConfig;
};
