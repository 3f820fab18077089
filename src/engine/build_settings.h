#pragma once
// BuildSettings: the values fixed per build (service hosts and addresses, service ids and keys,
// the application's version and identifier), read from one JSON settings file at start. No
// host, key or id lives in code. Main thread.
//
// The file is found, in this order: the path given to Load (the `--settings` option of the
// program), $KILN_SETTINGS, "config/kiln-settings.json" under the working folder. When nothing
// was loaded explicitly, the first look-up loads from $KILN_SETTINGS or that default path.
//
// Keys are member paths joined by dots: "versionService.defaultHotDomains" is the member
// "defaultHotDomains" of the object "versionService". The keys the runtime reads:
//   application.version, application.packageIdentifier, application.platform (optional)
//   versionService.defaultHotDomains   four lists of "host:port" texts (see the settings file)
//   content.developmentUrl             content address used until the version service names one
//   statistics.serverUrl               log-report base address, ending with "/"
//   services.*                         ids and keys of the outside services
// A look-up of an absent key throws KeyNotFoundError naming the key and the file; a value of
// another type throws FormatError.

#include <string>
#include <vector>

namespace engine {

class BuildSettings {
public:
    static constexpr const char* DEFAULT_PATH = "config/kiln-settings.json";

    // Reads the settings file at `path`, replacing what was loaded. Throws Error when the file
    // cannot be read and FormatError when it is not a JSON object.
    static void Load(const std::string& path);
    // Loads from `path` when not empty, else from $KILN_SETTINGS, else from DEFAULT_PATH; only
    // the default path may be missing (the settings are then empty).
    static void LoadDefault(const std::string& path = "");
    // Uses `json` as the settings text; `origin` names it in errors.
    static void LoadText(const std::string& json, const std::string& origin);
    // Forgets the loaded settings; the next look-up loads the default file again.
    static void Clear();

    static bool IsLoaded();
    // Counts loads and clears, so that values taken from the settings can tell they changed.
    static unsigned Generation();
    // The file the settings came from ("" when none was found).
    static const std::string& Path();

    static bool HasKey(const std::string& key);
    static std::string GetString(const std::string& key);
    static int GetInt(const std::string& key);
    static std::vector<std::string> GetStringList(const std::string& key);
    static std::vector<std::vector<std::string>> GetStringLists(const std::string& key);
};

}  // namespace engine
