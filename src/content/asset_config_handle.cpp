/*
 * Holds, for the whole process, the version lists and file lists of the packaged app, the local
 * store and the content server, and works out from them whether a file still has to be downloaded.
 * The Read tasks fetch a list, parse it and keep it in static state, then run the caller's
 * callback. Storing a file list also fills a map keyed by file name, and that step looks up the
 * packaged versions, so ReadAPPVersion has to finish first for the isInapp flags to reflect the
 * package. Presence checks combine both maps with the packaged versions and the store, while local
 * versions are loaded on first need.
 */
#include "content/asset_config_handle.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "content/env.h"
#include "content/file_util.h"
#include "content/release_signature.h"
#include "content/remote_list_signature.h"
#include "content/store_install.h"
#include "content/util.h"
#include "content/verified_index.h"
#include "core/analytics.h"
#include "core/global.h"
#include "engine/asset_package.h"
#include "engine/errors.h"
#include "engine/http_request.h"
#include "engine/log.h"
#include "engine/preferences.h"

namespace fs = std::filesystem;
using engine::HttpRequest;
using engine::Log;

namespace {

// A list of the content server whose signature is missing or wrong.
class SignatureError : public engine::Error {
public:
    using engine::Error::Error;
};

bool Succeeded(const HttpRequest& request) {
    return request.IsDone() && !request.IsHttpError() && !request.IsNetworkError();
}

// An empty callback is allowed, so callers that only want the list loaded can pass nullptr.
void Run(const Callback<>& call) {
    if (call) {
        call();
    }
}

// A GET, sent; the task awaits it.
HttpRequest Get(const std::string& url) {
    HttpRequest request = HttpRequest::Get(url);
    request.Send();
    return request;
}

// The error_code overload keeps a failed status query from throwing; such a path, a missing one
// and a directory all give false.
bool IsFile(const std::string& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened throws instead of
// giving an empty string, so callers can tell it from an empty file.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw engine::Error("ReadFile failed: " + path);
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        throw engine::Error("ReadFile failed: " + path);
    }
    return text;
}

// The result shares the record held in the map, so a change made through it is seen by later
// lookups. An unknown name gives null.
std::shared_ptr<AssetFileInfo> Find(const AssetConfigHandle::FileMap& map,
                                    const std::string& fileName) {
    const auto it = map.find(fileName);
    return it == map.end() ? nullptr : it->second;
}

// A linear search in which the first node of that name wins. A list that is not loaded and a name
// that is not in it both give null.
std::shared_ptr<AssetFileNode> FindNode(const std::shared_ptr<AssetFileRoot>& root,
                                        const std::string& gameName) {
    if (!root) {
        return nullptr;
    }
    for (const auto& node : root->assetNodes) {
        if (node && node->gameName == gameName) {
            return node;
        }
    }
    return nullptr;
}

}  // namespace

// Null until a list has been stored. The reference is to the static pointer itself, so it follows
// later loads and Clear; copy the shared_ptr to keep one list alive across them.
const std::shared_ptr<AssetFileRoot>& AssetConfigHandle::RemoteFileRoot() {
    return _remoteFileRoot;
}

const std::shared_ptr<AssetFileRoot>& AssetConfigHandle::AppFileRoot() {
    return m_appFileRoot;
}

const std::shared_ptr<AssetGameVersions>& AssetConfigHandle::LocalVersion() {
    return m_localVersion;
}

const std::shared_ptr<AssetGameVersions>& AssetConfigHandle::RemoteVersion() {
    return m_remoteVersion;
}

const std::shared_ptr<AssetGameVersions>& AssetConfigHandle::AppVersion() {
    return m_appVersion;
}

const AssetConfigHandle::FileMap& AssetConfigHandle::RemoteFilesVersion() {
    return m_remoteFilesVersion;
}

const AssetConfigHandle::FileMap& AssetConfigHandle::AppFilesVersion() {
    return m_appFilesVersion;
}

const std::shared_ptr<RunModeConfig>& AssetConfigHandle::RunModeConfig() {
    return m_runModeConfig;
}

// Writes the package name and the isInapp flag into the records themselves, replacing what the
// parsed list held there, then indexes them. If two nodes list the same file name, the map keeps
// the record of the later node.
void AssetConfigHandle::FillFileMap(const AssetFileRoot& root, FileMap& map) {
    for (const auto& node : root.assetNodes) {
        if (!node) {
            continue;
        }
        const auto packaged = GetAPPVersionInfo(node->gameName);
        // True only for a package that the app ships whole. With isSplit set, or with the packaged
        // versions not loaded yet, the files count as not in the app.
        const bool isInapp = packaged && !packaged->isSplit;
        for (const auto& file : node->assetFiles) {
            if (!file) {
                continue;
            }
            file->isInapp = isInapp;
            file->pgkName = node->gameName;
            map.insert_or_assign(file->fileName, file);
        }
    }
}

// The map is added to, not rebuilt: names from an earlier list stay until Clear, and a null root
// leaves the map as it is.
void AssetConfigHandle::SetRemoteFileRoot(std::shared_ptr<AssetFileRoot> root) {
    _remoteFileRoot = std::move(root);
    if (_remoteFileRoot) {
        FillFileMap(*_remoteFileRoot, m_remoteFilesVersion);
    }
}

void AssetConfigHandle::SetAppFileRoot(std::shared_ptr<AssetFileRoot> root) {
    m_appFileRoot = std::move(root);
    if (m_appFileRoot) {
        FillFileMap(*m_appFileRoot, m_appFilesVersion);
    }
}

// Tries the local file, then the packaged one, then built-in defaults, and takes the first that
// can be parsed. No failure ends the task early, so the callback runs with a configuration in
// place.
engine::Task AssetConfigHandle::ReadRunModeConfig(Callback<> call) {
    if (!m_runModeConfig) {
        // The leading :: selects the type, because inside this class the plain name means the
        // accessor.
        std::shared_ptr<::RunModeConfig> config;
        const std::string localPath = Env::LocalRunModeConfigPath();
        if (IsFile(localPath)) {
            try {
                config = std::make_shared<::RunModeConfig>(
                    RecordJson::FromJson<::RunModeConfig>(ReadText(localPath)));
            } catch (const std::exception& e) {
                // A parse that throws leaves config null, so a damaged local file falls through to
                // the packaged one just as an absent file does.
                Log::Error("ReadRunModeConfig {0}: {1}", localPath, e.what());
            }
        }
        if (!config) {
            const std::string appPath = Env::AppRunModeConfigPath();
            HttpRequest request = Get(Env::ContentRequestUrl(appPath));
            co_await request;
            if (Succeeded(request)) {
                try {
                    config = std::make_shared<::RunModeConfig>(
                        RecordJson::FromJson<::RunModeConfig>(request.Text()));
                } catch (const std::exception& e) {
                    Log::Error("ReadRunModeConfig {0}: {1}", appPath, e.what());
                }
            }
        }
        if (!config) {
            config = std::make_shared<::RunModeConfig>();
            config->channel = Global::channel;
            config->runTest = Global::IS_EDITOR;
            config->autoLogin = Global::autoLogin;
        }
        // A second reader may have finished while this one waited; the first result stays.
        if (!m_runModeConfig) {
            m_runModeConfig = std::move(config);
        }
    }
    Run(call);
}

// On a failed request the callback is not run and the list stays null, so a later call asks again.
// Text that cannot be parsed is not caught here, and the exception leaves the coroutine body.
engine::Task AssetConfigHandle::ReadAPPVersion(Callback<> call) {
    if (!m_appVersion) {
        HttpRequest request = Get(Env::ContentRequestUrl(Env::AppAssetVersionPath()));
        co_await request;
        if (!Succeeded(request)) {
            co_return;
        }
        m_appVersion = std::make_shared<AssetGameVersions>(
            RecordJson::FromJson<AssetGameVersions>(request.Text()));
    }
    Run(call);
}

engine::Task AssetConfigHandle::ReadAppFileList(Callback<> call) {
    if (!m_appFileRoot) {
        HttpRequest request = Get(Env::ContentRequestUrl(Env::AppAssetListPath()));
        co_await request;
        if (!Succeeded(request)) {
            co_return;
        }
        SetAppFileRoot(
            std::make_shared<AssetFileRoot>(RecordJson::FromJson<AssetFileRoot>(request.Text())));
    }
    Run(call);
}

// The text is stored only after the transfer has succeeded and the signature check has given no
// refusal. Either failure is logged and tracked and ends the task without the callback, leaving
// m_remoteVersion null for another try.
engine::Task AssetConfigHandle::ReadRemoteVersion(Callback<> call) {
    if (!m_remoteVersion) {
        const std::string url = Env::RemoteAssetVersionPath();
        HttpRequest request = Get(url);
        RemoteListSignature signature(Global::AssetVersionFileName);
        co_await request;
        // The signature's own request is awaited only when signatures are checked. It has to be
        // complete before Refusal judges the list text below.
        if (signature.Checked()) {
            co_await signature.Request();
        }
        if (!Succeeded(request)) {
            Log::Error("ReadRemoteVersion{0}", url);
            Analytics::Track("ReadRemoteFileListFail", {{"ErrorMsg", request.Error()}});
            co_return;
        }
        if (const auto refusal = signature.Refusal(request.Text())) {
            Log::Error("ReadRemoteVersion{0} refused: {1}", url, *refusal);
            Analytics::Track("ReadRemoteFileListFail", {{"ErrorMsg", *refusal}});
            co_return;
        }
        m_remoteVersion = std::make_shared<AssetGameVersions>(
            RecordJson::FromJson<AssetGameVersions>(request.Text()));
    }
    Run(call);
}

// With no server URL in the preferences nothing is requested, yet the callback still runs. A
// caller therefore has to test RemoteFileRoot rather than take the callback as proof of a list.
engine::Task AssetConfigHandle::ReadRemoteFileList(Callback<> call) {
    if (!_remoteFileRoot &&
        !engine::Preferences::GetString(Global::KILN_KEY_HOTSERVERURL).empty()) {
        const std::string url = Env::RemoteAssetListPath();
        HttpRequest request = Get(url);
        RemoteListSignature signature(Global::AssetListFileName);
        co_await request;
        if (signature.Checked()) {
            co_await signature.Request();
        }
        if (!Succeeded(request)) {
            Log::Error("ReadRemoteFileList{0}", url);
            Analytics::Track("ReadRemoteFileListFail", {{"ErrorMsg", request.Error()}});
            co_return;
        }
        // The refusal is tested on the raw text before any parsing, so a refused list never
        // reaches the static state.
        if (const auto refusal = signature.Refusal(request.Text())) {
            Log::Error("ReadRemoteFileList{0} refused: {1}", url, *refusal);
            Analytics::Track("ReadRemoteFileListFail", {{"ErrorMsg", *refusal}});
            co_return;
        }
        SetRemoteFileRoot(
            std::make_shared<AssetFileRoot>(RecordJson::FromJson<AssetFileRoot>(request.Text())));
    }
    Run(call);
}

// Gets both remote lists from one package instead of two requests. It is skipped only when both
// are already held; with just one of them present, the package is fetched and both are set again.
engine::Task AssetConfigHandle::ReadRemoteVersionConfig(Callback<> call) {
    if (m_remoteVersion && _remoteFileRoot) {
        Run(call);
        co_return;
    }
    const std::string url = Env::RemoteVersionConfigPath();
    HttpRequest request = Get(url);
    co_await request;
    if (!Succeeded(request)) {
        Log::Error("ReadRemoteVersionConfig{0}", url);
        Analytics::Track("ReadRemoteVersionConfigFail", {{"ErrorMsg", request.Error()}});
        co_return;
    }
    // The package closes when it goes out of scope, also when reading it fails.
    try {
        const auto bytes = request.Bytes();
        const auto package = engine::AssetPackage::LoadFromMemory(
            std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        // Turns a missing asset into an exception, so an incomplete package ends in the handlers
        // below instead of being parsed as empty text.
        const auto text = [&](const char* name) {
            std::optional<std::string> asset = package->LoadAsset(name);
            if (!asset) {
                throw engine::KeyNotFoundError(std::string("The package has no asset ") + name);
            }
            return std::move(*asset);
        };
        // With a release key, both lists must be signed before either is taken.
        if (const std::string key = ReleaseSignature::PublicKey(); !key.empty()) {
            // Both names are checked in this loop before the first assignment below. An absent
            // signature is passed on as an empty optional, which leaves the verdict to Refusal.
            for (const char* name : {Global::AssetVersionFileName, Global::AssetListFileName}) {
                const char* signatureName = ReleaseSignature::SignatureNameOf(name);
                if (const auto refusal = ReleaseSignature::Refusal(
                        key, name, text(name), package->LoadAsset(signatureName))) {
                    throw SignatureError(*refusal + " (" + signatureName + " in " + url + ")");
                }
            }
        }
        m_remoteVersion = std::make_shared<AssetGameVersions>(
            RecordJson::FromJson<AssetGameVersions>(text(Global::AssetVersionFileName)));
        SetRemoteFileRoot(std::make_shared<AssetFileRoot>(
            RecordJson::FromJson<AssetFileRoot>(text(Global::AssetListFileName))));
        package->Unload();
    } catch (const SignatureError& e) {
        // This handler stands before the general one so that the reason for a refusal reaches the
        // log and the analytics event; the general handler reports the request's error text
        // instead.
        Log::Error("ReadRemoteVersionConfig{0} refused: {1}", url, e.what());
        Analytics::Track("LoadVersionConfigFail", {{"ErrorMsg", e.what()}, {"Url", url}});
    } catch (const std::exception&) {
        Log::Error("ReadRemoteVersionConfig{0}", url);
        Analytics::Track("LoadVersionConfigFail", {{"ErrorMsg", request.Error()}, {"Url", url}});
    }
    // Also reached after a refused or unreadable package, unlike a failed request, which returned
    // earlier. The callback has to look at the lists themselves.
    Run(call);
}

// A missing file leaves m_localVersion null, so the next call looks again. Only a format error is
// read as an empty list; a file that cannot be read throws to the caller, which keeps
// SetLocalVersion from overwriting records it never saw.
void AssetConfigHandle::ReadLocalVersion() {
    if (m_localVersion) {
        return;
    }
    // An install a stopped process left is finished first: its version is recorded last.
    StoreInstall::Recover();
    const std::string path = Env::LocalAssetVersionPath();
    if (!IsFile(path)) {
        return;
    }
    try {
        m_localVersion = std::make_shared<AssetGameVersions>(
            RecordJson::FromJson<AssetGameVersions>(ReadText(path)));
    } catch (const engine::FormatError& e) {
        // Read as an empty list, so that the next recorded version writes a good one.
        Log::Error("ReadLocalVersion {0} is not a version list and is read as empty: {1}", path,
                   e.what());
        m_localVersion = std::make_shared<AssetGameVersions>();
    }
}

// Adds, changes or removes the record of one package and writes the whole list to disk. An empty
// version removes an existing record: with a at 1 and b at 2, setting a to an empty version leaves
// only b.
void AssetConfigHandle::SetLocalVersion(const std::string& gameName, const std::string& version) {
    if (!m_localVersion) {
        ReadLocalVersion();
    }
    // The new list replaces the loaded one only once it is written.
    auto updated = m_localVersion ? std::make_shared<AssetGameVersions>(*m_localVersion)
                                  : std::make_shared<AssetGameVersions>();
    // The copied list still shares its record pointers with the loaded one. A changed record is
    // therefore replaced by a new object below; editing it in place would alter the loaded list
    // before the file is written.
    auto& records = updated->assetGameVersions;
    const auto found = std::find_if(records.begin(), records.end(), [&](const auto& record) {
        return record && record->gameName == gameName;
    });
    if (found == records.end()) {
        records.push_back(std::make_shared<AssetGameVersion>(gameName, version));
    } else if (version.empty()) {
        records.erase(found);
    } else {
        *found = std::make_shared<AssetGameVersion>(**found);
        (*found)->version = version;
    }
    // If this throws, the next line is not reached and memory still matches the old file.
    FileUtil::ReplaceFile(Env::LocalAssetVersionPath(), RecordJson::ToJson(*updated));
    m_localVersion = std::move(updated);
}

// Gives null both for a list that is not loaded and for a package without a record, so callers
// cannot tell the two apart from the result.
std::shared_ptr<AssetGameVersion> AssetConfigHandle::GetGameVersion(
    const std::shared_ptr<AssetGameVersions>& gameVersions, const std::string& gameName) {
    if (!gameVersions) {
        return nullptr;
    }
    for (const auto& record : gameVersions->assetGameVersions) {
        if (record && record->gameName == gameName) {
            return record;
        }
    }
    return nullptr;
}

std::shared_ptr<AssetGameVersion> AssetConfigHandle::GetAPPVersionInfo(
    const std::string& gameName) {
    return GetGameVersion(m_appVersion, gameName);
}

std::shared_ptr<AssetGameVersion> AssetConfigHandle::GetLocalVersionInfo(
    const std::string& gameName) {
    if (!m_localVersion) {
        ReadLocalVersion();
    }
    return GetGameVersion(m_localVersion, gameName);
}

std::shared_ptr<AssetGameVersion> AssetConfigHandle::GetRemoteVersion(const std::string& gameName) {
    return GetGameVersion(m_remoteVersion, gameName);
}

// The version installed in the store takes precedence over the one shipped with the app, which
// serves only as the fallback.
std::shared_ptr<AssetGameVersion> AssetConfigHandle::GetRuntimeVersionInfo(
    const std::string& gameName) {
    if (auto local = GetLocalVersionInfo(gameName)) {
        return local;
    }
    return GetAPPVersionInfo(gameName);
}

// Appends names depth first, each before its own dependencies: if a needs b and c, and b needs d,
// the result is b, d, c. A name is added before the recursion into it, which is what ends cycles:
// if a needs b and b needs a, the call for a yields b, a and stops. Names already in the list on
// entry are not followed.
void AssetConfigHandle::GetAllDependentGames(const std::string& gameName,
                                             std::vector<std::string>& allDepGameList) {
    const auto record = GetRemoteVersion(gameName);
    if (!record) {
        return;
    }
    // A copy: the recursion may reach this record again through a cycle.
    const std::vector<std::string> depGame = record->depGame;
    for (const std::string& name : depGame) {
        if (std::find(allDepGameList.begin(), allDepGameList.end(), name) == allDepGameList.end()) {
            allDepGameList.push_back(name);
            GetAllDependentGames(name, allDepGameList);
        }
    }
}

// Appends the files of the dependencies first and those of the package itself last. A package
// without a node throws, and by then the files of the names before it have already been appended.
void AssetConfigHandle::GetRemoteFileListWithDependencies(
    const std::string& gameName, std::vector<std::shared_ptr<AssetFileInfo>>& allFileList) {
    std::vector<std::string> names;
    GetAllDependentGames(gameName, names);
    names.push_back(gameName);
    for (const std::string& name : names) {
        const auto node = GetRemoteFileList(name);
        if (!node) {
            throw engine::KeyNotFoundError("The current file list has no node for the package " +
                                           name);
        }
        allFileList.insert(allFileList.end(), node->assetFiles.begin(), node->assetFiles.end());
    }
}

std::shared_ptr<AssetFileNode> AssetConfigHandle::GetRemoteFileList(const std::string& gameName) {
    return FindNode(_remoteFileRoot, gameName);
}

std::shared_ptr<AssetFileNode> AssetConfigHandle::GetAppFileList(const std::string& gameName) {
    return FindNode(m_appFileRoot, gameName);
}

// Throws for an unknown name, while the overload that takes a node returns null. The record is
// shared with the map, so fields set by the caller persist.
std::shared_ptr<AssetFileInfo> AssetConfigHandle::GetAssetFileInfo(const std::string& fileName) {
    auto file = Find(m_remoteFilesVersion, fileName);
    if (!file) {
        throw engine::KeyNotFoundError("The given key '" + fileName +
                                       "' was not present in the dictionary.");
    }
    return file;
}

std::shared_ptr<AssetFileInfo> AssetConfigHandle::GetAssetFileInfo(
    const std::shared_ptr<AssetFileNode>& node, const std::string& fileName) {
    if (!node) {
        return nullptr;
    }
    for (const auto& file : node->assetFiles) {
        if (file && file->fileName == fileName) {
            return file;
        }
    }
    return nullptr;
}

// PresenceOf settles what the lists alone can decide; only when it returns a StoredFile does the
// file on disk have to be examined.
bool AssetConfigHandle::IsDownloaded(const std::string& fileName, bool fastVerify) {
    auto presence = PresenceOf(fileName);
    if (const bool* decided = std::get_if<bool>(&presence)) {
        return *decided;
    }
    return StoredFileIsValid(std::get<StoredFile>(presence), fastVerify);
}

// A bool is a final answer, and a StoredFile carries what StoredFileIsValid needs to check the
// content. Splitting the two lets a caller separate the lookup in the static lists from the work
// on the file.
std::variant<bool, AssetConfigHandle::StoredFile> AssetConfigHandle::PresenceOf(
    const std::string& fileName) {
    // Without a remote list there is nothing to compare with, so every file counts as present.
    if (m_remoteFilesVersion.empty()) {
        return true;
    }
    const auto remote = Find(m_remoteFilesVersion, fileName);
    const auto app = Find(m_appFilesVersion, fileName);
    if (!remote) {
        Log::Error("isDownlaod error {0}", fileName);
        return true;
    }
    std::string path;
    // The name comes from the downloaded list and becomes a path that may be deleted below, so a
    // name that does not map to a store file is refused before any file access.
    if (!FileUtil::TryGetStoreFilePath(remote->fileName, path)) {
        Log::Error("IsDownloaded refuses the file name {0}: it is not a file of the store",
                   remote->fileName);
        return false;
    }
    // Has to come before the store is examined, so that the tests below see the result of an
    // interrupted install and not a half-finished state.
    StoreInstall::Recover();
    const auto packaged = GetAPPVersionInfo(remote->pgkName);
    // The packaged copy serves only if the app ships the package whole and its MD5 equals the one
    // in the remote list. A store copy is then redundant and is deleted. If the packaged file list
    // is not loaded, app is null and the store decides.
    if (packaged && !packaged->isSplit && app && app->md5 == remote->md5) {
        if (IsFile(path)) {
            FileUtil::DeleteFile(path);
        }
        return true;
    }
    // A file of a package update in progress is the staged copy that the update will move in.
    if (auto staged = StoreInstall::StagedPath(remote->fileName)) {
        path = std::move(*staged);
    }
    // Size and MD5 are the values the remote list expects, not those measured on disk.
    return StoredFile{remote->fileName, std::move(path), remote->size, remote->md5,
                      VerifiedIndex::OfStore()};
}

bool AssetConfigHandle::StoredFileIsValid(const StoredFile& file, bool /*fastVerify*/) {
    // One stat gives whether a stored file is there, its length and its time.
    const auto stat = VerifiedIndex::StatOf(file.path);
    // A file shorter than listed cannot match, so it is rejected without asking for its MD5. With
    // 4096 bytes listed, a file of 1000 fails here, while one of 5000 goes on and is decided by
    // the MD5.
    if (!stat || stat->size < file.size) {
        return false;
    }
    // The same stat serves the size test and the index lookup, so both judge the file by one
    // observation.
    return file.index->Md5Of(file.name, file.path, *stat) == file.md5;
}

// Drops the remote lists and the local versions so that the next reads load them afresh. What came
// with the app and the run mode stay, since they do not depend on the server or the store.
void AssetConfigHandle::Clear() {
    m_localVersion = nullptr;
    m_remoteFilesVersion.clear();
    _remoteFileRoot = nullptr;
    m_remoteVersion = nullptr;
}

// Goes further than Clear: it also drops the packaged lists, the run mode, the loaded index of
// verified files and the recovery state, so a new runtime with another store path starts from
// nothing.
void AssetConfigHandle::ResetAll() {
    Clear();
    VerifiedIndex::Unload();
    StoreInstall::ResetRecovery();
    m_appFileRoot = nullptr;
    m_appVersion = nullptr;
    m_appFilesVersion.clear();
    m_runModeConfig = nullptr;
}
