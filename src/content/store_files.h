#pragma once
// The store's own files: what the runtime itself keeps at the root of the persistent store. No
// downloaded file may take one of these names; every downloaded file lies in a sub-folder.

#include <array>
#include <string_view>

#include "core/global.h"

namespace StoreFiles {

// The installed version list.
inline constexpr std::string_view ASSET_VERSION = Global::AssetVersionFileName;
// The run-mode configuration.
inline constexpr std::string_view RUN_MODE_CONFIG = Global::RunModeConfigName;
// The stored preferences (written by engine::Preferences, which cannot see this header).
inline constexpr std::string_view PREFERENCES = "preferences.json";
// The index of verified files: name, size, modification time and MD5 of each.
inline constexpr std::string_view VERIFIED_INDEX = "verifiedFiles.json";
// The journal of a package install in progress, completed or rolled back at the next start.
inline constexpr std::string_view INSTALL_JOURNAL = "installJournal.json";

inline constexpr std::array<std::string_view, 5> ALL = {ASSET_VERSION, RUN_MODE_CONFIG, PREFERENCES,
                                                        VERIFIED_INDEX, INSTALL_JOURNAL};

// Whether `name` (relative to the store folder, normalized) is one of the store's own files.
constexpr bool IsStoreFile(std::string_view name) {
    for (const std::string_view own : ALL) {
        if (name == own) {
            return true;
        }
    }
    return false;
}

}  // namespace StoreFiles
