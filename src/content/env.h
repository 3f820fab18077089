#pragma once
// Env: where files live (the read-only application content, the writable persistent store, the
// content server), the built-in address lists of the version service with their rotation, and
// the values the version service hands out at start-up. All static; main thread.
//
// The address lists come from the build setting "versionService.defaultHotDomains" (four lists
// of "host:port" texts: names on port 80, addresses on port 80, names on port 20001, addresses
// on port 20001) when Env is first used, like a class initialiser, and are not reloaded. The
// development content address is the build setting "content.developmentUrl".
//
// Paths of the application content are folder paths; they are read through the HTTP request
// facility (ContentRequestUrl gives the file:// address of a plain path).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "content/nullable.h"

class HostPoint;

class Env {
public:
    // The built-in address lists of the version service.
    static std::vector<std::vector<std::string>>& defaultHotDomains();
    // Rotation counter over defaultHotDomains; read only by defaultHotDomain.
    static inline int hotDomainIndex = 0;

    // Filled from each successful answer of the version service; null (or 0) until the first.
    static inline Nullable<std::vector<std::shared_ptr<HostPoint>>> GameServers;
    static inline Nullable<std::string> RemoteAddr;
    static inline Nullable<std::string> Continent;
    static inline Nullable<std::string> Country;
    static inline Nullable<std::string> ASN;
    static inline std::uint32_t ServerCode = 0;
    static inline Nullable<std::string> APPDownloadUrl;

    // List number hotDomainIndex modulo the number of lists; each read moves the rotation one
    // list on. InvalidOperationError when there are no lists.
    static std::vector<std::string> defaultHotDomain();
    // The run-mode configuration's hotHost when one is loaded and it is not empty; otherwise
    // reads defaultHotDomain twice and returns the entry of the first list at an index drawn
    // uniformly from [0, length of the second list - 1). InvalidOperationError when that index
    // is not inside the first list.
    static std::string HotHost();
    // The run-mode configuration's hotPort when one is loaded and it is > 0; otherwise 20001.
    static int HotPort();
    // The stored preference "HOTSERVERURL" if present, else the development content address.
    static std::string RemoteAssetsUrl();
    // Write-only for scripts: empty gives ServerCode 0; otherwise ServerCode is the text after
    // the first "-" (the whole text without one) as a hexadecimal unsigned 32-bit number;
    // FormatError when it is not one.
    static void SetServerVersion(const std::string& value);

    static std::string AppContentPath();
    static std::string StorePath();
    static std::string LocalAssetVersionPath();
    static std::string LocalAssetListPath();
    static std::string LocalRunModeConfigPath();
    static std::string AppAssetVersionPath();
    static std::string AppAssetListPath();
    static std::string AppRunModeConfigPath();
    static std::string RemoteAssetVersionPath();
    static std::string RemoteAssetListPath();
    static std::string RemoteVersionConfigPath();

    // "Android" when running on Android, otherwise "iOS".
    static std::string GetRuntimePlatformName();
    // The platform this build is for.
    static std::string GetPlatformName();
    // true: "Audio/GeneratedSoundBanks"; false: the persistent data folder followed by
    // "/Audio/GeneratedSoundBanks".
    static std::string GetWwisePath(bool isBasePath);

    // The address the HTTP request facility reads `path` from: an address with a scheme
    // ("http://", "file://", ...) as it is, a plain file path as its file:// address (made
    // absolute, with characters outside the URL path set percent-encoded).
    static std::string ContentRequestUrl(const std::string& path);

private:
    // The list number hotDomainIndex stands for, moving the rotation one list on.
    static std::size_t TakeHotDomainList();
};
