#pragma once
// StoreFiles: the names of the files the runtime itself keeps at the root of the persistent
// store. Downloaded content never takes one of these names.

#include <array>
#include <string_view>

#include "core/global.h"

class StoreFiles {
public:
    // The installed version list.
    static constexpr const char* VersionList = Global::AssetVersionFileName;
    // The run-mode configuration.
    static constexpr const char* RunModeConfig = Global::RunModeConfigName;
    // The stored preferences.
    static constexpr const char* Preferences = "preferences.json";
    // The index of verified files: name, size, modification time and MD5 of each.
    static constexpr const char* VerifiedIndex = "verifiedFiles.json";
    // The journal of a package install in progress, completed or rolled back at the next start.
    static constexpr const char* InstallJournal = "installJournal.json";

    static constexpr std::array<std::string_view, 5> All = {VersionList, RunModeConfig, Preferences,
                                                            VerifiedIndex, InstallJournal};
};
