#include "hotupdate/asset_update_manager.h"

#include <algorithm>
#include <exception>

#include "content/asset_config_handle.h"
#include "content/env.h"
#include "core/analytics.h"
#include "core/global.h"
#include "core/messenger.h"
#include "core/thread_manager.h"
#include "engine/application.h"
#include "engine/errors.h"
#include "engine/log.h"
#include "engine/preferences.h"
#include "engine/time.h"
#include "hotupdate/asset_updater.h"
#include "hotupdate/game_play_manager.h"

using engine::Log;

namespace {

constexpr double QUERY_TIMEOUT = 10;

}  // namespace

int AssetUpdateManager::UpdateType() const {
    if (!m_assetGameRoot) {
        throw engine::InvalidOperationError(
            "AssetUpdateManager has no answer of the version service");
    }
    return m_assetGameRoot->UpdateType;
}

void AssetUpdateManager::Run(Callback<> action) {
    AddUpdater(Global::MainGameName, std::move(action));
}

std::shared_ptr<AssetUpdater> AssetUpdateManager::AddUpdater(const std::string& gameName,
                                                             Callback<> call) {
    if (gameName.empty()) {
        return nullptr;
    }
    const auto found = dicUpdaters.find(gameName);
    if (found != dicUpdaters.end()) {
        return found->second;
    }
    auto onFinish = [gameName, call = std::move(call)] {
        GamePlayManager::AddGameRunner(gameName);
        if (call) {
            call();
        }
    };
    // Registered before the first check runs, so that a completion that comes at once finds it.
    auto updater = std::make_shared<AssetUpdater>(gameName, onFinish);
    dicUpdaters[gameName] = updater;
    m_order.push_back(gameName);
    AssetUpdater::Start(updater);
    return updater;
}

bool AssetUpdateManager::HasUpdater(const std::string& gameName) const {
    return dicUpdaters.contains(gameName);
}

std::shared_ptr<AssetUpdater> AssetUpdateManager::GetUpdater(const std::string& gameName) const {
    const auto found = dicUpdaters.find(gameName);
    return found != dicUpdaters.end() ? found->second : nullptr;
}

void AssetUpdateManager::RemoveUpdater(const std::string& gameName) {
    const auto found = dicUpdaters.find(gameName);
    if (found == dicUpdaters.end()) {
        return;
    }
    found->second->Stop();
    dicUpdaters.erase(found);
    std::erase(m_order, gameName);
}

void AssetUpdateManager::ContinueUpdate(const std::string& gameName) {
    if (auto updater = GetUpdater(gameName)) {
        updater->Continue();
    }
}

void AssetUpdateManager::ContinueHotServer(const std::string& gameName) {
    if (auto updater = GetUpdater(gameName)) {
        updater->Update();
    }
}

void AssetUpdateManager::OptionalUpdate(const std::string& gameName) {
    if (auto updater = GetUpdater(gameName)) {
        updater->OptionalUpdate();
    }
}

engine::Task AssetUpdateManager::GetHotUpdateInfo(Callback<> call) {
    Log::Info("GetHotUpdateInfo start: {0}", engine::Time::RealtimeSinceStartup());
    co_await ThreadManager::Instance()->StartTask(RequestGameUpdataInfo());
    if (m_assetGameRoot) {
        co_await ThreadManager::Instance()->StartTask(
            AssetConfigHandle::ReadRemoteVersionConfig(nullptr));
    }
    Log::Info("GetHotUpdateInfo end: {0}", engine::Time::RealtimeSinceStartup());
    if (call) {
        call();
    }
}

engine::Task AssetUpdateManager::RequestGameUpdataInfo() {
    if (m_assetGameRoot || isRequesting) {
        co_return;
    }
    Messenger::Broadcast("CHECK_HOTSERVER", std::string());
    if (Global::IS_EDITOR) {
        co_return;
    }
    co_await ThreadManager::Instance()->StartTask(AssetConfigHandle::ReadAPPVersion(nullptr));
    const std::shared_ptr<RaceHttp> race = GetRaceHttp();
    race->SendRequest();
    co_await *race;
    if (race->text().empty()) {
        isRequesting = false;
        Analytics::Track("ReqVersionHotUpdateFail", {{"error", 1}, {"errormsg", race->errMsg}});
        Messenger::Broadcast("UPDATE_MESSAGE", std::string("暂时连接不上版本服务器，请稍后重试"));
        co_return;
    }
    const std::string text = race->text();
    try {
        ApplyAnswer(text, race->Url);
        isRequesting = false;
    } catch (const std::exception& e) {
        m_assetGameRoot = nullptr;
        isRequesting = false;
        Analytics::Track("ReqVersionHotUpdateFail",
                         {{"error", 3}, {"errormsg", "decodefail"}, {"text", AnswerForLog(text)}});
        Log::Exception("{0}", e.what());
    }
}

void AssetUpdateManager::ApplyAnswer(const std::string& text, const std::string& url) {
    Log::Info("{0}", AnswerForLog(text));
    m_assetGameRoot = std::make_shared<AssetGameRoot>(RecordJson::FromJson<AssetGameRoot>(text));
    const AssetGameRoot& root = *m_assetGameRoot;
    if (root.Code == 0) {
        engine::Preferences::SetString(Global::KILN_KEY_HOTSERVERURL, root.CdnURL);
        Env::GameServers = root.ServerAddrs;
        Env::SetServerVersion(root.ServerVersion);
        Env::APPDownloadUrl = root.AppURL;
        Env::RemoteAddr = root.RemoteAddr;
        Env::Continent = root.Continent;
        Env::Country = root.Country;
        Env::ASN = root.ASN;
        Analytics::Track("HotVersionSuccess", {{"url", url}});
    } else {
        Analytics::Track("ReqVersionHotUpdateFail",
                         {{"error", 2}, {"errormsg", fmt::format("code {0}", root.Code)}});
        m_assetGameRoot = nullptr;
    }
}

bool AssetUpdateManager::HasHotupdateInfo() const {
    return m_assetGameRoot && AssetConfigHandle::RemoteFileRoot() &&
           AssetConfigHandle::RemoteVersion();
}

std::string AssetUpdateManager::CollectGameInfo(const std::string& host) const {
    CTSGameInfo info;
    info.DeviceType = "Android";
    info.AppVersion = engine::Application::Version();
    const auto shell = AssetConfigHandle::GetAPPVersionInfo(Global::MainGameName);
    if (!shell) {
        throw engine::KeyNotFoundError("the packaged version list has no mainshell");
    }
    info.ResVersion = shell->version;
    info.Channel = Global::channel;
    info.Host = host;
    info.PackageName = engine::Application::PackageIdentifier();
    info.Project = "lumora";
    const std::string json = RecordJson::ToJson(info);
    Log::Info("CollectGameInfo gameinfo :{0}", json);
    return json;
}

std::shared_ptr<RaceHttp> AssetUpdateManager::GetRaceHttp() {
    auto race = std::make_shared<RaceHttp>();
    for (const std::string& entry : Env::defaultHotDomain()) {
        auto request = engine::HttpRequest::Post("http://" + entry + "/Backend.QueryVersion",
                                                 CollectGameInfo(entry));
        request.SetTimeout(QUERY_TIMEOUT);
        race->AddRequest(std::move(request));
    }
    return race;
}

void AssetUpdateManager::Clear() {
    const auto names = m_order;
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        RemoveUpdater(*name);
    }
    m_assetGameRoot = nullptr;
    isRequesting = false;
}
