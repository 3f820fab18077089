#pragma once
// GameRunner: what the game registry knows of one game package: its name, its installed
// version, whether it needs downloading and whether it is downloading, and its removal from the
// persistent store. Main thread only.

#include <string>

#include "core/version.h"

class GameRunner {
public:
    // Reads the version (GetVersion).
    explicit GameRunner(const std::string& gameName);

    // The persistent store folder (Env::StorePath, ends with a slash) followed by GameName.
    std::string GamePath() const;

    // GameVersion from the installed record of the package, else its packaged record when that
    // is split, else 0.0.0.0. A record with an empty version counts as none. FormatError when
    // the record's version does not parse.
    void GetVersion();
    // Records `version` as installed and takes it when it is newer than GameVersion.
    void UpdateVersion(const std::string& version);
    // Whether `version` is newer than GameVersion; FormatError when it does not parse.
    bool CheckVersion(const std::string& version) const;
    // Whether a file of the package or of a package it depends on is missing (by size): never
    // in run-test mode, nor for a package the current version list does not name.
    bool NeedLoad();
    // Whether the package's updater exists and is downloading.
    bool IsLoading() const;
    // Deletes the package folder with everything in it and drops the installed record.
    // ArgumentError for a name that is no folder of the store (IsGameName); a link in
    // its place is removed, never what it leads to.
    void UnLoad();

    std::string GameName;
    Version GameVersion;
};
