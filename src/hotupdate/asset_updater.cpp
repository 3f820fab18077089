#include "hotupdate/asset_updater.h"

#include "content/asset_config_handle.h"
#include "content/presence_check.h"
#include "core/global.h"
#include "core/messenger.h"
#include "core/thread_manager.h"
#include "engine/errors.h"
#include "engine/log.h"
#include "hotupdate/game_play_manager.h"
#include "resources/loader_queue.h"

using engine::Log;

namespace {

// Runs a step of the updater with the updater kept alive until the step ends (a coroutine keeps
// its parameters, named or not, in its frame).
engine::Task Keep(std::shared_ptr<AssetUpdater> /*self*/, engine::Task step) {
    co_await std::move(step);
}

}  // namespace

std::shared_ptr<AssetUpdater> AssetUpdater::Create(const std::string& gameName,
                                                   Callback<> onFinish) {
    auto updater = std::make_shared<AssetUpdater>(gameName, std::move(onFinish));
    Start(updater);
    return updater;
}

void AssetUpdater::Start(const std::shared_ptr<AssetUpdater>& updater) {
    updater->StartStep(updater->CheckDo());
}

void AssetUpdater::StartStep(engine::Task step) {
    ThreadManager::Instance()->MainThread(Keep(shared_from_this(), std::move(step)));
}

AssetUpdater::AssetUpdater(const std::string& gameName, Callback<> onFinish)
    : gameName(gameName), onFinish(std::move(onFinish)) {
    if (gameName.empty()) {
        throw engine::ArgumentError("gameName can not be null or empty");
    }
    m_onDownloaded =
        Callback<std::shared_ptr<LoaderQueue>>::Bind(this, &AssetUpdater::OnDownloaded);
}

AssetUpdater::~AssetUpdater() {
    if (loaderQueue) {
        loaderQueue->RemoveCompleted(m_onDownloaded);
    }
    if (m_install) {
        m_install->Abandon();
    }
}

std::shared_ptr<AssetUpdaterDownloadInfo> AssetUpdater::GetAssetUpdaterDownloadInfo() const {
    return loaderQueue ? loaderQueue->LoadInfo() : defaultInfo;
}

engine::Task AssetUpdater::CheckDo() {
    if (Global::IS_EDITOR) {
        isSplit = false;
        Finish();
        co_return;
    }
    co_await AssetConfigHandle::ReadRemoteVersion(nullptr);
    const auto version = AssetConfigHandle::GetRemoteVersion(gameName);
    if (version) {
        isSplit = version->isSplit;
        Update();
    } else {
        Log::Error("AssetUpdater  cant find game {0}", gameName);
    }
}

void AssetUpdater::Update() {
    StartStep(Update(true));
}

engine::Task AssetUpdater::Update(bool /*isOverride*/) {
    if (Global::IS_EDITOR || (isSplit && !GamePlayManager::NeedLoadGame(gameName))) {
        Finish();
        co_return;
    }
    co_await AssetConfigHandle::ReadRemoteFileList(nullptr);
    std::vector<std::shared_ptr<AssetFileInfo>> files;
    AssetConfigHandle::GetRemoteFileListWithDependencies(gameName, files);
    if (files.empty()) {
        Finish();
        Log::Error("remoteFileList is null");
        co_return;
    }
    co_await AssetConfigHandle::ReadAppFileList(nullptr);
    // The full presence test of every listed file, the hashing spread over the thread pool.
    std::vector<std::string> names;
    names.reserve(files.size());
    for (const auto& file : files) {
        names.push_back(file->fileName);
    }
    PresenceCheck check(names);
    if (check.KeepWaiting()) {
        co_await check;
    }
    std::vector<std::shared_ptr<AssetFileInfo>> selected;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!check.IsDownloaded(i)) {
            Log::Info("needdownload file:{0}", files[i]->fileName);
            selected.push_back(files[i]);
        }
    }
    if (selected.empty()) {
        Finish();
        co_return;
    }
    state = WorkState::WORKING;
    // A second run of the selection adds to the install of the first.
    if (!m_install) {
        m_install = std::make_unique<StoreInstall>();
    }
    std::vector<std::string> selectedNames;
    for (const auto& file : selected) {
        selectedNames.push_back(file->fileName);
    }
    m_install->Hold(selectedNames);
    loaderQueue = LoaderQueue::Load(selected, gameName);
    loaderQueue->AddCompleted(m_onDownloaded);
    loaderQueue->Start();
}

void AssetUpdater::OnUpdate() {
    StartStep(OnUpdate(false));
}

engine::Task AssetUpdater::OnUpdate(bool /*isOvrride*/) {
    co_await AssetConfigHandle::ReadRemoteVersion(nullptr);
    const auto version = AssetConfigHandle::GetRemoteVersion(gameName);
    m_installFailed = false;
    try {
        if (m_install) {
            // Taken first: a failed commit leaves its files to the journal, not to this updater.
            const auto install = std::move(m_install);
            install->Commit(gameName, version ? version->version : std::string());
        } else if (version) {
            AssetConfigHandle::SetLocalVersion(gameName, version->version);
        }
    } catch (const std::exception& e) {
        Log::Error("AssetUpdater cannot install {0}: {1}", gameName, e.what());
        m_installFailed = true;
    }
}

void AssetUpdater::OnDownloaded(std::shared_ptr<LoaderQueue> /*queue*/) {
    StartStep(InstallThenFinish());
}

engine::Task AssetUpdater::InstallThenFinish() {
    co_await OnUpdate(false);
    if (state == WorkState::FINISH) {
        co_return;  // finished meanwhile (OptionalUpdate)
    }
    if (m_installFailed) {
        Stop();
        Messenger::Broadcast("UPDATE_FAIL", gameName);
    } else {
        Finish();
    }
}

void AssetUpdater::OptionalUpdate() {
    Finish();
}

void AssetUpdater::Stop() {
    state = WorkState::FREE;
}

void AssetUpdater::Pause() {
    if (state != WorkState::WORKING) {
        return;
    }
    state = WorkState::PAUSE;
    if (loaderQueue) {
        loaderQueue->Pause();
    }
}

void AssetUpdater::Continue() {
    if (state != WorkState::PAUSE) {
        return;
    }
    state = WorkState::WORKING;
    if (loaderQueue) {
        loaderQueue->Unpause();
    }
}

void AssetUpdater::Finish() {
    const auto keep = weak_from_this().lock();  // onFinish may drop the last owner
    Stop();
    state = WorkState::FINISH;
    // Finished without installing (OptionalUpdate, nothing to download): nothing staged stays.
    if (m_install) {
        m_install->Abandon();
        m_install = nullptr;
    }
    if (onFinish) {
        onFinish();
    }
    if (loaderQueue) {
        loaderQueue->RemoveCompleted(m_onDownloaded);
    }
    Messenger::Broadcast("UPDATE_COMPLETE", gameName);
}
