#pragma once
// AssetUpdateManager: asks the version service (several addresses raced at once) where the
// content and game servers are, keeps the answer, fetches the current version and file lists, and
// owns the per-game updaters, one per package name. Main thread only.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "content/asset_records.h"
#include "core/callback.h"
#include "core/single_class.h"
#include "engine/task.h"
#include "hotupdate/race_http.h"

class AssetUpdater;

class AssetUpdateManager : public SingleClass<AssetUpdateManager> {
public:
    const std::shared_ptr<AssetGameRoot>& assetGameRoot() const { return m_assetGameRoot; }
    // InvalidOperationError without an answer.
    int UpdateType() const;

    void Run(Callback<> action);
    // Null for an empty name; an existing updater is returned as it is (`call` is not attached).
    // A new updater's completion registers the package in the game registry
    // (GamePlayManager::AddGameRunner), then calls `call`.
    std::shared_ptr<AssetUpdater> AddUpdater(const std::string& gameName, Callback<> call);
    bool HasUpdater(const std::string& gameName) const;
    std::shared_ptr<AssetUpdater> GetUpdater(const std::string& gameName) const;
    void RemoveUpdater(const std::string& gameName);
    void ContinueUpdate(const std::string& gameName);
    void ContinueHotServer(const std::string& gameName);
    void OptionalUpdate(const std::string& gameName);
    bool HasUpdaterWork() const { return false; }

    // The query: the request, then (with an answer) the packed current lists; `call` at the end.
    engine::Task GetHotUpdateInfo(Callback<> call);
    engine::Task RequestGameUpdataInfo();
    bool HasHotupdateInfo() const;
    // One race over the next address list of the rotation.
    std::shared_ptr<RaceHttp> GetRaceHttp();
    void Clear();

    bool isRequesting = false;
    std::map<std::string, std::shared_ptr<AssetUpdater>> dicUpdaters;

private:
    friend class SingleClass<AssetUpdateManager>;
    AssetUpdateManager() = default;

    std::string CollectGameInfo(const std::string& host) const;
    void ApplyAnswer(const std::string& text, const std::string& url);

    std::shared_ptr<AssetGameRoot> m_assetGameRoot;
    // Names in registration order, for Clear.
    std::vector<std::string> m_order;
};
