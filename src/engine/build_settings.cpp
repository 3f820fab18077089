#include "engine/build_settings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/default_build_settings.h"
#include "engine/errors.h"
#include "engine/json_int.h"

namespace engine {

namespace {

using Json = nlohmann::json;

struct Settings {
    unsigned generation = 0;
    bool loaded = false;
    std::string path;
    std::string origin;  // how errors name the source
    Json root = Json::object();
};

Settings& TheSettings() {
    static Settings settings;
    return settings;
}

Settings& Loaded() {
    Settings& settings = TheSettings();
    if (!settings.loaded) {
        BuildSettings::LoadDefault();
    }
    return settings;
}

// The value at the dotted path `key`, or null when a part is absent.
const Json* Find(const std::string& key) {
    const Json* node = &Loaded().root;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = key.find('.', start);
        const std::string part = key.substr(start, dot == std::string::npos ? dot : dot - start);
        if (!node->is_object()) {
            return nullptr;
        }
        const auto it = node->find(part);
        if (it == node->end()) {
            return nullptr;
        }
        node = &*it;
        if (dot == std::string::npos) {
            return node;
        }
        start = dot + 1;
    }
}

const Json& Require(const std::string& key) {
    const Json* value = Find(key);
    if (value == nullptr) {
        throw KeyNotFoundError("build setting \"" + key + "\" is missing from " +
                               TheSettings().origin);
    }
    return *value;
}

[[noreturn]] void WrongType(const std::string& key, const char* expected) {
    throw FormatError("build setting \"" + key + "\" in " + TheSettings().origin + " is not " +
                      expected);
}

std::vector<std::string> Texts(const Json& value, const std::string& key, const char* expected) {
    if (!value.is_array()) {
        WrongType(key, expected);
    }
    std::vector<std::string> texts;
    for (const Json& item : value) {
        if (!item.is_string()) {
            WrongType(key, expected);
        }
        texts.push_back(item.get<std::string>());
    }
    return texts;
}

// The compiled-in defaults.
const Json& BuiltIn() {
    static const Json root = Json::parse(DEFAULT_BUILD_SETTINGS);
    return root;
}

void Install(Json root, std::string path, std::string origin) {
    Settings& settings = TheSettings();
    ++settings.generation;
    settings.loaded = true;
    settings.path = std::move(path);
    settings.origin = std::move(origin);
    settings.root = std::move(root);
}

// The JSON object in `text`; `file` and `fix` complete the error.
Json ParseObject(const std::string& text, const std::string& file, const std::string& fix) {
    Json root;
    try {
        root = Json::parse(text);
    } catch (const Json::parse_error& e) {
        std::string detail = e.what();
        // "[json.exception.parse_error.101] parse error at line 1, column 9: ..."
        detail.erase(0, detail.find("] ") == std::string::npos ? 0 : detail.find("] ") + 2);
        throw FormatError("the build settings file " + file + " is not valid JSON (" + detail +
                          "); " + fix);
    }
    if (!root.is_object()) {
        throw FormatError("the build settings file " + file + " is not a JSON object; " + fix);
    }
    return root;
}

// The defaults overridden by the file at `path`; `namedBy` tells where the path came from and
// `fix` what to do about a file that does not serve.
void LoadOverride(const std::string& path, const std::string& namedBy, const std::string& fix) {
    const std::string file = path + namedBy;
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        throw Error("the build settings file " + file + " is a folder; " + fix);
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw Error("cannot read the build settings file " + file + ": " + std::strerror(errno) +
                    "; " + fix);
    }
    std::ostringstream text;
    text << in.rdbuf();
    Json root = BuiltIn();
    root.merge_patch(ParseObject(text.str(), file, fix));
    Install(std::move(root), path, path + " (over the built-in defaults)");
}

constexpr const char* GIVE_A_FILE = "give the path of a readable JSON settings file";

}  // namespace

void BuildSettings::Load(const std::string& path) {
    LoadOverride(path, "", GIVE_A_FILE);
}

void BuildSettings::LoadDefault(const std::string& path) {
    if (!path.empty()) {
        LoadOverride(path, " (given by --settings)", GIVE_A_FILE);
        return;
    }
    if (const char* fromEnvironment = std::getenv("KILN_SETTINGS");
        fromEnvironment != nullptr && *fromEnvironment != '\0') {
        LoadOverride(fromEnvironment, " (named by KILN_SETTINGS)",
                     "point KILN_SETTINGS at a readable JSON settings file, or unset it");
        return;
    }
    const std::string user = UserFilePath();
    std::error_code error;
    if (!user.empty() && std::filesystem::exists(user, error)) {
        LoadOverride(user, "", "correct the file, or remove it to use the built-in defaults");
        return;
    }
    Install(BuiltIn(), "", "the built-in build settings (config/kiln-settings.json of the build)");
}

void BuildSettings::LoadText(const std::string& json, const std::string& origin) {
    Json root = Json::parse(json, nullptr, false);
    if (root.is_discarded() || !root.is_object()) {
        throw FormatError("the build settings file " + origin + " is not a JSON object");
    }
    Install(std::move(root), "", origin);
}

std::string BuildSettings::UserFilePath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') {
        return std::string(config) + "/kiln/kiln-settings.json";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        return std::string(home) + "/.config/kiln/kiln-settings.json";
    }
    return "";
}

void BuildSettings::Clear() {
    Settings& settings = TheSettings();
    const unsigned generation = settings.generation + 1;
    settings = Settings{};
    settings.generation = generation;
}

unsigned BuildSettings::Generation() {
    return TheSettings().generation;
}

bool BuildSettings::IsLoaded() {
    return TheSettings().loaded;
}

const std::string& BuildSettings::Path() {
    return TheSettings().path;
}

bool BuildSettings::HasKey(const std::string& key) {
    return Find(key) != nullptr;
}

std::string BuildSettings::GetString(const std::string& key) {
    const Json& value = Require(key);
    if (!value.is_string()) {
        WrongType(key, "a text");
    }
    return value.get<std::string>();
}

int BuildSettings::GetInt(const std::string& key) {
    const std::optional<int> number = JsonInt(Require(key));
    if (!number) {
        WrongType(key, "an integer");
    }
    return *number;
}

double BuildSettings::GetNumber(const std::string& key) {
    const Json& value = Require(key);
    if (!value.is_number()) {
        WrongType(key, "a number");
    }
    return value.get<double>();
}

bool BuildSettings::GetBool(const std::string& key) {
    const Json& value = Require(key);
    if (!value.is_boolean()) {
        WrongType(key, "true or false");
    }
    return value.get<bool>();
}

std::vector<std::string> BuildSettings::GetStringList(const std::string& key) {
    return Texts(Require(key), key, "a list of texts");
}

std::vector<std::vector<std::string>> BuildSettings::GetStringLists(const std::string& key) {
    const Json& value = Require(key);
    if (!value.is_array()) {
        WrongType(key, "a list of lists of texts");
    }
    std::vector<std::vector<std::string>> lists;
    for (const Json& item : value) {
        lists.push_back(Texts(item, key, "a list of lists of texts"));
    }
    return lists;
}

}  // namespace engine
