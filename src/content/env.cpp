/*
 * Works out where hot update looks for things: the version service's host and port, the content
 * server's address, and the paths of the version, list and configuration files in the application,
 * the persistent store and on the server. Values come from the run-mode configuration or stored
 * preferences first, then from build settings or constants. HotHost and defaultHotDomain share the
 * counter hotDomainIndex, so a call to either moves the rotation for both.
 */
#include "content/env.h"

#include <charconv>
#include <filesystem>
#include <limits>

#include "content/asset_config_handle.h"
#include "content/asset_records.h"
#include "content/util.h"
#include "core/global.h"
#include "engine/application.h"
#include "engine/build_settings.h"
#include "engine/errors.h"
#include "engine/preferences.h"
#include "engine/random.h"

namespace {

constexpr int DEFAULT_HOT_PORT = 20001;

}  // namespace

// Build settings are read once, on the first call. The lists are returned by reference, so a
// change made by a caller is seen by later calls.
std::vector<std::vector<std::string>>& Env::defaultHotDomains() {
    static std::vector<std::vector<std::string>> lists =
        engine::BuildSettings::GetStringLists("versionService.defaultHotDomains");
    return lists;
}

std::size_t Env::TakeHotDomainList() {
    const auto& lists = defaultHotDomains();
    if (lists.empty()) {
        throw engine::InvalidOperationError("Env.defaultHotDomains holds no address lists");
    }
    const int count = static_cast<int>(lists.size());
    // The second remainder keeps the index in range for a negative counter: with 3 lists, -1 gives
    // -1, then 2. At the largest int, 2147483647, the index is 1 and the counter goes on from 2.
    const int index = ((hotDomainIndex % count) + count) % count;
    // The counter moves on; at its largest value it goes on from the residue, so the rotation
    // keeps its order without overflowing.
    hotDomainIndex =
        hotDomainIndex < std::numeric_limits<int>::max() ? hotDomainIndex + 1 : (index + 1) % count;
    return static_cast<std::size_t>(index);
}

std::vector<std::string> Env::defaultHotDomain() {
    return defaultHotDomains()[TakeHotDomainList()];
}

// A configured host wins and leaves the rotation where it is.
std::string Env::HotHost() {
    const auto& config = AssetConfigHandle::RunModeConfig();
    if (config && !config->hotHost.empty()) {
        return config->hotHost;
    }
    const std::size_t firstList = TakeHotDomainList();
    const std::vector<std::string>& first = defaultHotDomains()[firstList];
    const std::vector<std::string> second = defaultHotDomain();
    // An index in [0, second.size() - 1); an empty range gives 0.
    const int upper = static_cast<int>(second.size()) - 1;
    const int index = upper > 0 ? engine::Random::Range(0, upper) : 0;
    if (index >= static_cast<int>(first.size())) {
        throw engine::InvalidOperationError("Env.HotHost: address list " +
                                            std::to_string(firstList) + " is empty");
    }
    return first[static_cast<std::size_t>(index)];
}

// Port 0, the default of the record, counts as not configured.
int Env::HotPort() {
    const auto& config = AssetConfigHandle::RunModeConfig();
    if (config && config->hotPort > 0) {
        return config->hotPort;
    }
    return DEFAULT_HOT_PORT;
}

// The presence of the key decides, not its value, so an empty stored address is returned as it is.
std::string Env::RemoteAssetsUrl() {
    if (engine::Preferences::HasKey(Global::KILN_KEY_HOTSERVERURL)) {
        return engine::Preferences::GetString(Global::KILN_KEY_HOTSERVERURL);
    }
    return engine::BuildSettings::GetString("content.developmentUrl");
}

// Takes the code after the first dash, or the whole value without one: "1.2-1F" gives 31. An empty
// value resets the code to 0. A failed parse throws before the assignment, so the earlier code
// stays.
void Env::SetServerVersion(const std::string& value) {
    if (value.empty()) {
        ServerCode = 0;
        return;
    }
    const std::size_t dash = value.find('-');
    const std::string code = dash == std::string::npos ? value : value.substr(dash + 1);
    std::uint32_t parsed = 0;
    const char* end = code.data() + code.size();
    // Parsing must use up the whole code, so "0x1F" is refused at the x and "2-3" at the dash;
    // "100000000" exceeds 32 bits.
    const auto [stop, error] = std::from_chars(code.data(), end, parsed, 16);
    // from_chars takes a leading '-' for signed types only; reject anything else that is left.
    if (code.empty() || error != std::errc() || stop != end) {
        throw engine::FormatError("Could not parse the server code '" + code +
                                  "' of the server version '" + value +
                                  "' as a hexadecimal unsigned 32-bit number.");
    }
    ServerCode = parsed;
}

// The slash matters because the path functions below append file names with no separator of their
// own.
std::string Env::AppContentPath() {
    return Util::FixPathEndWithSlash(engine::Application::ContentPath());
}

std::string Env::StorePath() {
    return Util::FixPathEndWithSlash(engine::Application::PersistentDataPath());
}

std::string Env::LocalAssetVersionPath() {
    return StorePath() + Global::AssetVersionFileName;
}

std::string Env::LocalAssetListPath() {
    return StorePath() + Global::AssetListFileName;
}

std::string Env::LocalRunModeConfigPath() {
    return StorePath() + Global::RunModeConfigName;
}

std::string Env::AppAssetVersionPath() {
    return AppContentPath() + Global::AssetVersionFileName;
}

std::string Env::AppAssetListPath() {
    return AppContentPath() + Global::AssetListFileName;
}

std::string Env::AppRunModeConfigPath() {
    return AppContentPath() + Global::RunModeConfigName;
}

// The file name is appended directly, so the base address has to bring its own trailing slash.
std::string Env::RemoteAssetVersionPath() {
    return RemoteAssetsUrl() + Global::AssetVersionFileName;
}

std::string Env::RemoteAssetListPath() {
    return RemoteAssetsUrl() + Global::AssetListFileName;
}

std::string Env::RemoteVersionConfigPath() {
    return RemoteAssetsUrl() + Global::VersionConfigName;
}

// Every platform other than Android counts as iOS here, desktop ones included.
std::string Env::GetRuntimePlatformName() {
    return engine::Application::PlatformName() == "Android" ? "Android" : "iOS";
}

// Decided by the Global flag without asking the application, so it need not agree with
// GetRuntimePlatformName.
std::string Env::GetPlatformName() {
    return Global::KILN_IPHONE ? "iOS" : "Android";
}

std::string Env::GetWwisePath(bool isBasePath) {
    if (isBasePath) {
        return "Audio/GeneratedSoundBanks";
    }
    return engine::Application::PersistentDataPath() + "/Audio/GeneratedSoundBanks";
}

std::string Env::ContentRequestUrl(const std::string& path) {
    const std::size_t scheme = path.find("://");
    if (scheme != std::string::npos && scheme > 0 && path.find_first_of("/\\") > scheme) {
        return path;
    }
    const std::string absolute = std::filesystem::absolute(path).string();
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const char c : absolute) {
        // Without the unsigned cast, a byte above 127 could be negative and index outside HEX.
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') ||
                           std::string_view("/-._~!$&'()*+,;=:@").find(c) != std::string::npos;
        if (plain) {
            url += c;
        } else {
            url += '%';
            url += HEX[byte >> 4];
            url += HEX[byte & 15];
        }
    }
    return url;
}
