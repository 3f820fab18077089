#pragma once
// AssetUpdater: brings one game package and the packages it depends on up to date: selects the
// files that are missing or invalid, downloads them through the download queue under the
// package's group, installs them as one step with the package's new version recorded last
// (StoreInstall: the downloads are staged until every file is in) and then reports completion to
// its owner and as "UPDATE_COMPLETE". When the install or the version record fails, it logs the
// error and broadcasts "UPDATE_FAIL" with the package name instead, and does not finish (Update
// may run again). It starts working when it is made; its steps are tasks on the dispatcher. Main
// thread only; the presence test of the files (PresenceCheck) reads and hashes them on the thread
// pool while the update task waits.

#include <memory>
#include <string>
#include <vector>

#include "content/asset_records.h"
#include "content/store_install.h"
#include "core/callback.h"
#include "engine/task.h"

class LoaderQueue;

class AssetUpdater : public std::enable_shared_from_this<AssetUpdater> {
public:
    enum class WorkState { FREE = 0, PAUSE = 1, WORKING = 2, FINISH = 3 };

    // ArgumentError "gameName can not be null or empty" for an empty name. Use Create, which
    // starts the first check once the updater is owned.
    static std::shared_ptr<AssetUpdater> Create(const std::string& gameName, Callback<> onFinish);
    AssetUpdater(const std::string& gameName, Callback<> onFinish);
    // Starts the first check of an updater made without Create.
    static void Start(const std::shared_ptr<AssetUpdater>& updater);
    // Starts `step`, a step-wise task of this updater, on the dispatcher, with the updater kept
    // alive until the step ends. The updater must be owned by a shared pointer.
    void StartStep(engine::Task step);
    virtual ~AssetUpdater();

    bool IsWoring() const { return state == WorkState::WORKING; }
    bool IsFinish() const { return state == WorkState::FINISH; }
    std::shared_ptr<AssetUpdaterDownloadInfo> GetAssetUpdaterDownloadInfo() const;

    engine::Task CheckDo();
    virtual void Update();
    virtual void OptionalUpdate();
    virtual engine::Task Update(bool isOverride);
    virtual void Stop();
    virtual void Pause();
    virtual void Continue();
    virtual void Finish();
    void OnUpdate();
    engine::Task OnUpdate(bool isOvrride);

    WorkState state = WorkState::FREE;
    bool isSplit = false;
    static inline std::shared_ptr<AssetUpdaterDownloadInfo> defaultInfo =
        std::make_shared<AssetUpdaterDownloadInfo>();
    std::string gameName;
    Callback<> onFinish;
    std::shared_ptr<LoaderQueue> loaderQueue;

private:
    void OnDownloaded(std::shared_ptr<LoaderQueue> queue);
    // The install of the downloads (OnUpdate), then Finish, or the failure.
    engine::Task InstallThenFinish();

    // The downloads of this update, staged until OnUpdate moves them in.
    std::unique_ptr<StoreInstall> m_install;
    bool m_installFailed = false;

    Callback<std::shared_ptr<LoaderQueue>> m_onDownloaded;
};
