#include "hotupdate/lua_hotupdate.h"

#include <string>

#include "core/thread_manager.h"
#include "hotupdate/asset_update_manager.h"
#include "hotupdate/asset_updater.h"
#include "hotupdate/race_http.h"
#include "lua/class.h"
#include "resources/loader_queue.h"

void ExportHotupdate(lua_State* L) {
    lua::Class<RaceHttp>(L, "RaceHttp")
        .Constructor<>()
        .Field("finishedCount", &RaceHttp::finishedCount)
        .Field("errMsg", &RaceHttp::errMsg)
        .Field("Url", &RaceHttp::Url)
        .Field("isSuccess", &RaceHttp::isSuccess)
        .Property("text", [](const RaceHttp& r) { return r.text(); })
        .Property("KeepWaiting", &RaceHttp::KeepWaiting)
        .Method("SendRequest", &RaceHttp::SendRequest)
        .Method("AbortOther", &RaceHttp::AbortOther);

    lua::Class<AssetUpdater>(L, "AssetUpdater")
        .Enum("WorkState", {{"FREE", 0}, {"PAUSE", 1}, {"WORKING", 2}, {"FINISH", 3}})
        .Constructor([](const std::string& gameName, Callback<> onFinish) {
            return AssetUpdater::Create(gameName, std::move(onFinish));
        })
        .Property("state", [](const AssetUpdater& u) { return static_cast<int>(u.state); })
        .Field("isSplit", &AssetUpdater::isSplit)
        .Field("gameName", &AssetUpdater::gameName)
        .Field("onFinish", &AssetUpdater::onFinish)
        .Field("loaderQueue", &AssetUpdater::loaderQueue)
        .StaticProperty("defaultInfo", [] { return AssetUpdater::defaultInfo; })
        .Property("IsWoring", &AssetUpdater::IsWoring)
        .Property("IsFinish", &AssetUpdater::IsFinish)
        .Property("AssetUpdaterDownloadInfo", &AssetUpdater::GetAssetUpdaterDownloadInfo)
        .Method("Update", [](AssetUpdater& u) { u.Update(); })
        .Method("OptionalUpdate", &AssetUpdater::OptionalUpdate)
        .Method("Stop", &AssetUpdater::Stop)
        .Method("Pause", &AssetUpdater::Pause)
        .Method("Continue", &AssetUpdater::Continue)
        .Method("Finish", &AssetUpdater::Finish);

    using Manager = AssetUpdateManager;
    lua::Class<Manager>(L, "AssetUpdateManager")
        .StaticProperty("Instance", [] { return Manager::Instance(); })
        .Property("assetGameRoot", [](const Manager& m) { return m.assetGameRoot(); })
        .Property("UpdateType", &Manager::UpdateType)
        .Field("isRequesting", &Manager::isRequesting)
        .Method("Run", &Manager::Run)
        .Method("AddUpdater", &Manager::AddUpdater)
        .Method("HasUpdater", &Manager::HasUpdater)
        .Method("GetUpdater", &Manager::GetUpdater)
        .Method("RemoveUpdater", &Manager::RemoveUpdater)
        .Method("ContinueUpdate", &Manager::ContinueUpdate)
        .Method("ContinueHotServer", &Manager::ContinueHotServer)
        .Method("OptionalUpdate", &Manager::OptionalUpdate)
        .Method("HasUpdaterWork", &Manager::HasUpdaterWork)
        .Method("HasHotupdateInfo", &Manager::HasHotupdateInfo)
        // The query runs on the dispatcher; scripts learn of its end through `call`.
        .Method("GetHotUpdateInfo",
                [](Manager& m, Callback<> call) {
                    ThreadManager::Instance()->MainThread(m.GetHotUpdateInfo(std::move(call)));
                })
        .Method("GetRaceHttp", &Manager::GetRaceHttp)
        .Method("Clear", &Manager::Clear);
}
