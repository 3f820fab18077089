#pragma once
// GamePlayManager: the registry of game packages, one GameRunner per name, filled lazily (by the
// queries below and by the update manager's completion of an updater) and emptied at restart. It
// also runs a package: brings it up to date through the update manager, then makes it the
// current game. All static; main thread.
//
// Names are outside input that UnLoad turns into a recursive delete: a name that is no folder of
// the store (IsGameName) is never registered; queries answer false or null for it, RemoveGame
// raises ArgumentError.

#include <memory>
#include <string>
#include <vector>

#include "content/asset_records.h"
#include "core/callback.h"
#include "core/global.h"
#include "core/ordered_string_map.h"
#include "hotupdate/game_runner.h"

class GamePlayManager {
public:
    static const std::string& CurrentGameName() { return currentGameName; }
    static void CurrentGameName(std::string gameName) { currentGameName = std::move(gameName); }

    // Updates the package through AssetUpdateManager::AddUpdater, then sets the current game and
    // calls `call` (may be null). A package whose updater has finished already is current on the
    // next frame; one whose updater is still working gets no second completion.
    static void RunGame(const std::string& gameName, Callback<> call);
    static void LoadGame(const std::string& gameName, Callback<> call);
    // Nothing to load: runners are made as packages become known.
    static void LoadGameRunner() {}
    // Whether the name is registered; a folder of the store with that name registers it first.
    static bool ExsitsGame(const std::string& gameName);
    // The registered runner, made if absent; either way it has read its version
    // (GameRunner::GetVersion). Null for an invalid name.
    static std::shared_ptr<GameRunner> AddGameRunner(const std::string& gameName);
    // KeyNotFoundError for a name that is not registered.
    static std::shared_ptr<GameRunner> GetGameRunner(const std::string& gameName);
    // UnLoad of a registered runner (its folder and installed record go), then unregisters it.
    static void RemoveGame(const std::string& gameName);
    // Unregisters every runner; nothing is deleted.
    static void ClearAllGame();
    // The registered runners, in the order they were registered.
    static std::vector<std::shared_ptr<GameRunner>> GetListGame();
    // The runner's NeedLoad / IsLoading, the name registered first.
    static bool NeedLoadGame(const std::string& gameName);
    static bool IsGameLoading(const std::string& gameName);
    // The progress of the package's download while it is loading; null otherwise.
    static std::shared_ptr<AssetUpdaterDownloadInfo> GetGameLoadProgress(
        const std::string& gameName);

private:
    // The runner of a valid name, registered first when needed; null for an invalid name.
    static std::shared_ptr<GameRunner> Registered(const std::string& gameName);

    static inline OrderedStringMap<std::shared_ptr<GameRunner>> dicGameRunner;
    static inline std::string currentGameName = Global::MainGameName;
};
