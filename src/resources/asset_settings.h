#pragma once
// The asset records scripts read (namespace Lumora): plain data that authoring tools fill; the
// runtime only constructs them.

#include <memory>
#include <string>
#include <vector>

namespace Lumora {

// The packages of the game.
enum class GAME { Mainshell = 0, Brisal = 1 };

struct GameplayAsset {
    std::string id;
    std::string gameName;
    bool isInpackage = false;
    bool isPreload = false;
    std::vector<std::string> pathArrStr;  // asset paths
    std::vector<std::string> depGame;     // names of the packages needed
};

struct GameplayAssetRoot {
    std::vector<std::shared_ptr<GameplayAsset>> gameplayNodes;
};

// A settings asset.
struct GameAssetSetting {
    std::shared_ptr<GameplayAssetRoot> gameplayAsset = std::make_shared<GameplayAssetRoot>();
};

struct ManualDependAsset {
    std::string AssetPath;
    GAME AttachedGame = GAME::Mainshell;
};

}  // namespace Lumora
