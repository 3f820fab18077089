/*
 * Keeps one shared runner per package name and sends package runs through the update manager. The
 * load queries go through Registered, so asking about a valid name also registers it. A run ends
 * in a completion that sets the current name and then calls the caller back; for an updater that
 * has already finished, a task on the dispatcher delivers that completion instead of the manager.
 */
#include "hotupdate/game_play_manager.h"

#include <filesystem>
#include <system_error>

#include "content/env.h"
#include "core/thread_manager.h"
#include "engine/errors.h"
#include "engine/task.h"
#include "hotupdate/asset_update_manager.h"
#include "hotupdate/asset_updater.h"
#include "hotupdate/game_name.h"

namespace {

// What the update manager's completion of an updater does, one frame later.
engine::Task FinishNextFrame(std::string gameName, Callback<> completion) {
    // A task's first step runs at once, so without this wait the completion would run before
    // RunGame returns.
    co_await engine::NextFrame{};
    // Before the completion, so that the callback finds a runner that has read the installed
    // version.
    GamePlayManager::AddGameRunner(gameName);
    completion();
}

}  // namespace

void GamePlayManager::RunGame(const std::string& gameName, Callback<> call) {
    // Holds the name by value, because it may run long after the caller's string is gone. The
    // current name is set first, so `call` already sees the new game.
    Callback<> completion = [gameName, call = std::move(call)] {
        currentGameName = gameName;
        if (call) {
            call();
        }
    };
    AssetUpdateManager* manager = AssetUpdateManager::Instance();
    // AddUpdater attaches nothing to an updater that exists; a finished one would never call.
    const auto updater = manager->GetUpdater(gameName);
    if (updater && updater->IsFinish()) {
        ThreadManager::Instance()->MainThread(FinishNextFrame(gameName, std::move(completion)));
        return;
    }
    manager->AddUpdater(gameName, std::move(completion));
}

void GamePlayManager::LoadGame(const std::string& gameName, Callback<> call) {
    RunGame(gameName, std::move(call));
}

bool GamePlayManager::ExsitsGame(const std::string& gameName) {
    if (!IsGameName(gameName)) {
        return false;
    }
    if (dicGameRunner.Find(gameName) == nullptr) {
        // With an error_code, a failed lookup gives false instead of throwing, so such a folder
        // counts as absent.
        std::error_code error;
        if (std::filesystem::is_directory(Env::StorePath() + gameName, error)) {
            AddGameRunner(gameName);
        }
    }
    return dicGameRunner.Find(gameName) != nullptr;
}

std::shared_ptr<GameRunner> GamePlayManager::AddGameRunner(const std::string& gameName) {
    if (!IsGameName(gameName)) {
        return nullptr;
    }
    if (const auto* runner = dicGameRunner.Find(gameName)) {
        // Registered before the package was updated, it reads the version installed since.
        (*runner)->GetVersion();
        return *runner;
    }
    // Made before it is added, so that a version that does not parse registers nothing.
    auto runner = std::make_shared<GameRunner>(gameName);
    dicGameRunner.FindOrAdd(gameName) = runner;
    return runner;
}

std::shared_ptr<GameRunner> GamePlayManager::GetGameRunner(const std::string& gameName) {
    if (const auto* runner = dicGameRunner.Find(gameName)) {
        return *runner;
    }
    throw engine::KeyNotFoundError("no game runner is registered for \"" + gameName + "\"");
}

void GamePlayManager::RemoveGame(const std::string& gameName) {
    RequireGameName(gameName);
    if (const auto* runner = dicGameRunner.Find(gameName)) {
        (*runner)->UnLoad();
        // Erased only after UnLoad has returned: if it throws, the runner stays registered and the
        // removal can be tried again.
        dicGameRunner.Erase(gameName);
    }
}

void GamePlayManager::ClearAllGame() {
    dicGameRunner.Clear();
}

std::vector<std::shared_ptr<GameRunner>> GamePlayManager::GetListGame() {
    // A copy of the list, so a caller may add or remove games while walking it.
    std::vector<std::shared_ptr<GameRunner>> runners;
    runners.reserve(dicGameRunner.Size());
    for (const auto& [name, runner] : dicGameRunner) {
        runners.push_back(runner);
    }
    return runners;
}

std::shared_ptr<GameRunner> GamePlayManager::Registered(const std::string& gameName) {
    // A valid name without a folder, such as a package not downloaded yet, still gets a runner
    // here. An invalid name fails both calls and ends as null.
    if (!ExsitsGame(gameName)) {
        return AddGameRunner(gameName);
    }
    return *dicGameRunner.Find(gameName);
}

bool GamePlayManager::NeedLoadGame(const std::string& gameName) {
    const auto runner = Registered(gameName);
    return runner && runner->NeedLoad();
}

bool GamePlayManager::IsGameLoading(const std::string& gameName) {
    const auto runner = Registered(gameName);
    return runner && runner->IsLoading();
}

std::shared_ptr<AssetUpdaterDownloadInfo> GamePlayManager::GetGameLoadProgress(
    const std::string& gameName) {
    if (!IsGameLoading(gameName)) {
        return nullptr;
    }
    // Loading means that the package's updater exists.
    return AssetUpdateManager::Instance()->GetUpdater(gameName)->GetAssetUpdaterDownloadInfo();
}
