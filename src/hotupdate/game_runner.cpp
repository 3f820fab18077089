/*
 * Works out what is installed of one package and whether files are still to be fetched, from the
 * local, packaged and remote records and the files themselves. GameVersion is a cached copy of the
 * record: GetVersion refreshes it, and CheckVersion compares with it without reading the records
 * again.
 */
#include "hotupdate/game_runner.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "content/asset_config_handle.h"
#include "content/env.h"
#include "content/file_util.h"
#include "content/verified_index.h"
#include "core/global.h"
#include "hotupdate/asset_update_manager.h"
#include "hotupdate/asset_updater.h"
#include "hotupdate/game_name.h"

namespace {

const Version NO_VERSION(0, 0, 0, 0);

// UnLoad drops the installed record by writing an empty version, so an empty one has to read as no
// record.
bool HasVersion(const std::shared_ptr<AssetGameVersion>& record) {
    return record && !record->version.empty();
}

}  // namespace

GameRunner::GameRunner(const std::string& gameName) : GameName(gameName) {
    GetVersion();
}

std::string GameRunner::GamePath() const {
    return Env::StorePath() + GameName;
}

void GameRunner::GetVersion() {
    const auto local = AssetConfigHandle::GetLocalVersionInfo(GameName);
    if (HasVersion(local)) {
        GameVersion = Version::Parse(local->version);
        return;
    }
    const auto packaged = AssetConfigHandle::GetAPPVersionInfo(GameName);
    GameVersion =
        HasVersion(packaged) && packaged->isSplit ? Version::Parse(packaged->version) : NO_VERSION;
}

void GameRunner::UpdateVersion(const std::string& version) {
    if (CheckVersion(version)) {
        AssetConfigHandle::SetLocalVersion(GameName, version);
        GameVersion = Version::Parse(version);
    }
}

bool GameRunner::CheckVersion(const std::string& version) const {
    return Version::Parse(version) > GameVersion;
}

bool GameRunner::NeedLoad() {
    if (Global::IS_EDITOR) {
        return false;
    }
    GetVersion();
    if (!AssetConfigHandle::GetRemoteVersion(GameName)) {
        return false;
    }
    std::vector<std::shared_ptr<AssetFileInfo>> files;
    AssetConfigHandle::GetRemoteFileListWithDependencies(GameName, files);
    // Stops at the first missing file, so later files may go untested.
    const bool missing = std::any_of(files.begin(), files.end(), [](const auto& file) {
        return !AssetConfigHandle::IsDownloaded(file->fileName, true);
    });
    // The digests the presence test learned are kept for the next start.
    VerifiedIndex::OfStore()->Save();
    return missing;
}

bool GameRunner::IsLoading() const {
    const auto updater = AssetUpdateManager::Instance()->GetUpdater(GameName);
    // A paused or finished updater gives false, as does an absent one.
    return updater && updater->IsWoring();
}

void GameRunner::UnLoad() {
    // A valid name makes GamePath a direct child of the store; FileUtil::DeleteFolder removes a
    // link there as a link.
    RequireGameName(GameName);
    // The folder goes first: should the deletion throw, the record is still there.
    FileUtil::DeleteFolder(GamePath());
    AssetConfigHandle::SetLocalVersion(GameName, std::string());
}
