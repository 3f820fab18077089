#pragma once
// BuildSettings: the values fixed per build (service hosts and addresses, service ids and keys,
// the application's version and identifier). No host, key or id lives in code: the defaults are
// the repository's config/kiln-settings.json, compiled in when the program is built, so the
// program needs no file at run time. Main thread.
//
// One settings file may override the defaults: the first of
//   the path given to LoadDefault (the program's --settings option),
//   $KILN_SETTINGS,
//   the user's file, $XDG_CONFIG_HOME/kiln/kiln-settings.json (~/.config/kiln/kiln-settings.json
//   when XDG_CONFIG_HOME is unset or not an absolute path).
// Only the user's file may be missing. The file overrides only the keys it holds, as a JSON merge
// patch: its objects merge into the defaults member by member, its other values (texts,
// numbers, lists) replace the default value, a null removes it. When nothing was loaded
// explicitly, the first look-up loads that way (LoadDefault()).
//
// Keys are member paths joined by dots: "versionService.defaultHotDomains" is the member
// "defaultHotDomains" of the object "versionService". The keys the runtime reads:
//   application.version, application.packageIdentifier, application.platform (optional)
//   versionService.defaultHotDomains   four lists of "host:port" texts (see the settings file)
//   versionService.maxAnswerBytes      the longest answer of the version service read, in bytes
//   content.developmentUrl             content address used until the version service names one
//   content.releasePublicKey           the key that checks signed releases; "" (default): none
//   statistics.serverUrl               log-report base address, ending with "/"
//   services.*                         ids and keys of the outside services
//   screen.*                           the screen of headless runs (engine/screen.h)
// A look-up of an absent key throws KeyNotFoundError naming the key and the file; a value of
// another type throws FormatError.

#include <string>
#include <vector>

namespace engine {

class BuildSettings {
public:
    // The built-in defaults overridden by the settings file at `path`, replacing what was
    // loaded. Throws Error when the file cannot be read and FormatError when it is not a JSON
    // object; both name the file and the fix.
    static void Load(const std::string& path);
    // Loads the defaults overridden by the first settings file of the list above; `path` empty
    // skips the first entry.
    static void LoadDefault(const std::string& path = "");
    // Uses `json` as the whole settings text, without the defaults; `origin` names it in errors.
    static void LoadText(const std::string& json, const std::string& origin);
    // Forgets the loaded settings; the next look-up loads the default way again.
    static void Clear();
    // Where the user's settings file is looked for; empty without XDG_CONFIG_HOME and HOME.
    static std::string UserFilePath();

    static bool IsLoaded();
    // Counts loads and clears, so that values taken from the settings can tell they changed.
    static unsigned Generation();
    // The file that overrides the defaults ("" when none does).
    static const std::string& Path();

    static bool HasKey(const std::string& key);
    static std::string GetString(const std::string& key);
    static int GetInt(const std::string& key);
    static double GetNumber(const std::string& key);
    static bool GetBool(const std::string& key);
    static std::vector<std::string> GetStringList(const std::string& key);
    static std::vector<std::vector<std::string>> GetStringLists(const std::string& key);
};

}  // namespace engine
