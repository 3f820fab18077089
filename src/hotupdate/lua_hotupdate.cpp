/*
 * Binds the hot-update classes to a Lua VM, so that scripts can run races, drive updaters, query
 * the update manager and run packages. Most members are bound directly. Functions that return an
 * engine::Task are wrapped in lambdas that start the task, so the script's call returns without
 * waiting for its end. Updater tasks start through StartStep, which keeps the updater alive, a
 * race's through KeepRacing, and the manager's directly on the thread manager.
 */
#include "hotupdate/lua_hotupdate.h"

#include <string>

#include "core/thread_manager.h"
#include "hotupdate/asset_update_manager.h"
#include "hotupdate/asset_updater.h"
#include "hotupdate/game_play_manager.h"
#include "hotupdate/game_runner.h"
#include "hotupdate/message_box_params.h"
#include "hotupdate/race_http.h"
#include "lua/class.h"
#include "resources/loader_queue.h"

namespace {

// Runs one request of a race started by a script, with the race kept alive until it ends.
engine::Task KeepRacing(std::shared_ptr<RaceHttp> race, engine::HttpRequest request) {
    // The coroutine holds its own reference in `race`, so the object InternalRequest works on
    // lasts until this wait is over, even when the script has dropped the race.
    co_await race->InternalRequest(std::move(request));
}

}  // namespace

// Step-wise tasks asked for by scripts start on the dispatcher component, so that they outlive
// the script that asked for them; their first step runs before the call returns.
void ExportHotupdate(lua_State* L) {
    // A script polls KeepWaiting, then reads isSuccess to choose between text and errMsg.
    // KeepWaiting is computed from finishedCount and isSuccess, so a script that writes either
    // field changes when the waiting ends.
    lua::Class<RaceHttp>(L, "RaceHttp")
        .Constructor<>()
        // Requests join through AddRequest, which counts them for the wait.
        .ReadOnlyField("httpRequestList", &RaceHttp::httpRequestList)
        .Field("finishedCount", &RaceHttp::finishedCount)
        .Field("errMsg", &RaceHttp::errMsg)
        .Field("Url", &RaceHttp::Url)
        .Field("isSuccess", &RaceHttp::isSuccess)
        .Property("text", [](const RaceHttp& r) { return r.text(); })
        .Property("KeepWaiting", &RaceHttp::KeepWaiting)
        .Method("AddRequest", &RaceHttp::AddRequest)
        .Method("SendRequest", &RaceHttp::SendRequest)
        .Method("InternalRequest",
                [](const std::shared_ptr<RaceHttp>& race, engine::HttpRequest request) {
                    // This task is not entered in handleCo, so its end shows in the race's fields:
                    // finishedCount, then errMsg or the text.
                    ThreadManager::Instance()->MainThread(KeepRacing(race, std::move(request)));
                })
        .Method("AbortOther", &RaceHttp::AbortOther);

    // Update and OnUpdate each have a plain form and a bool form that returns a task; the lambdas
    // pick the overload, which a bare member pointer would leave ambiguous. `state` reaches
    // scripts as an int to compare with the WorkState table: a working updater reads 2, the same
    // as WORKING. The table repeats the numbers of the C++ enum, so the two must change together.
    lua::Class<AssetUpdater>(L, "AssetUpdater")
        .Enum("WorkState", {{"FREE", 0}, {"PAUSE", 1}, {"WORKING", 2}, {"FINISH", 3}})
        .Constructor([](const std::string& gameName, Callback<> onFinish) {
            // Create rather than the constructor, because StartStep needs an updater that a shared
            // pointer already owns.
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
        .Method("CheckDo", [](AssetUpdater& u) { u.StartStep(u.CheckDo()); })
        .Method("Update", [](AssetUpdater& u) { u.Update(); })
        .Method("Update",
                [](AssetUpdater& u, bool isOverride) { u.StartStep(u.Update(isOverride)); })
        .Method("OnUpdate", [](AssetUpdater& u) { u.OnUpdate(); })
        .Method("OnUpdate",
                [](AssetUpdater& u, bool isOvrride) { u.StartStep(u.OnUpdate(isOvrride)); })
        .Method("OptionalUpdate", &AssetUpdater::OptionalUpdate)
        .Method("Stop", &AssetUpdater::Stop)
        .Method("Pause", &AssetUpdater::Pause)
        .Method("Continue", &AssetUpdater::Continue)
        .Method("Finish", &AssetUpdater::Finish);

    using Manager = AssetUpdateManager;
    // No constructor is bound: scripts reach the manager through Instance. Methods bound by
    // pointer need a single overload; adding a second one in C++ means wrapping the binding in a
    // lambda, as AssetUpdater does.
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
        // Scripts learn of the query's end through `call`, of the request's through the
        // answer (assetGameRoot) and the events it broadcasts.
        .Method("GetHotUpdateInfo",
                [](Manager& m, Callback<> call) {
                    // Returns nothing to the script, which goes on after the task's first step;
                    // work that needs the finished query belongs in `call`.
                    ThreadManager::Instance()->MainThread(m.GetHotUpdateInfo(std::move(call)));
                })
        .Method(
            "RequestGameUpdataInfo",
            [](Manager& m) { ThreadManager::Instance()->MainThread(m.RequestGameUpdataInfo()); })
        .Method("GetRaceHttp", &Manager::GetRaceHttp)
        .Method("Clear", &Manager::Clear);

    // A runner constructed by a script is not in the registry; AddGameRunner returns the shared
    // one. Each runner caches its own GameVersion, so a separate one needs GetVersion to see a
    // version recorded through another. GamePath is computed from GameName at each read, and
    // GameName is writable, so UnLoad's own check of the name must stay. NeedLoad may test many
    // files, while IsLoading only looks at the updater.
    lua::Class<GameRunner>(L, "GameRunner")
        .Constructor<std::string>()
        .Field("GameName", &GameRunner::GameName)
        .Field("GameVersion", &GameRunner::GameVersion)
        .Property("GamePath", &GameRunner::GamePath)
        .Method("GetVersion", &GameRunner::GetVersion)
        .Method("UpdateVersion", &GameRunner::UpdateVersion)
        .Method("CheckVersion", &GameRunner::CheckVersion)
        .Method("NeedLoad", &GameRunner::NeedLoad)
        .Method("IsLoading", &GameRunner::IsLoading)
        .Method("UnLoad", &GameRunner::UnLoad);

    // A completion given as a Lua function is called with no arguments.
    lua::Class<GamePlayManager>(L, "GamePlayManager")
        .StaticProperty(
            "CurrentGameName", [] { return GamePlayManager::CurrentGameName(); },
            [](std::string name) { GamePlayManager::CurrentGameName(std::move(name)); })
        .StaticFunction("RunGame", &GamePlayManager::RunGame)
        .StaticFunction("LoadGame", &GamePlayManager::LoadGame)
        .StaticFunction("LoadGameRunner", &GamePlayManager::LoadGameRunner)
        .StaticFunction("ExsitsGame", &GamePlayManager::ExsitsGame)
        .StaticFunction("AddGameRunner", &GamePlayManager::AddGameRunner)
        .StaticFunction("GetGameRunner", &GamePlayManager::GetGameRunner)
        .StaticFunction("RemoveGame", &GamePlayManager::RemoveGame)
        .StaticFunction("ClearAllGame", &GamePlayManager::ClearAllGame)
        .StaticFunction("GetListGame", &GamePlayManager::GetListGame)
        .StaticFunction("NeedLoadGame", &GamePlayManager::NeedLoadGame)
        .StaticFunction("IsGameLoading", &GamePlayManager::IsGameLoading)
        .StaticFunction("GetGameLoadProgress", &GamePlayManager::GetGameLoadProgress);

    // Made empty and filled field by field, or with the fields in order (handlers may be nil).
    lua::Class<MessageBoxParams>(L, "MessageBoxParams")
        .Constructor<>()
        .Constructor([](int type, std::string content, Callback<> cancel, Callback<> sure,
                        Callback<> close) {
            // The braces fill the fields in their declared order. Cancel, sure and close have the
            // same type, so reordering them here or in the struct would still compile but attach
            // handlers to the wrong buttons.
            return std::make_shared<MessageBoxParams>(MessageBoxParams{
                type, std::move(content), std::move(cancel), std::move(sure), std::move(close)});
        })
        .Field("type", &MessageBoxParams::type)
        .Field("content", &MessageBoxParams::content)
        .Field("CancelHandle", &MessageBoxParams::CancelHandle)
        .Field("SureHandle", &MessageBoxParams::SureHandle)
        .Field("CloseHandle", &MessageBoxParams::CloseHandle);
}
