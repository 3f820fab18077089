#include "engine/build_settings.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/errors.h"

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

}  // namespace

void BuildSettings::Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw engine::Error("cannot read the build settings file " + path);
    }
    std::ostringstream text;
    text << in.rdbuf();
    LoadText(text.str(), path);
    TheSettings().path = path;
}

void BuildSettings::LoadDefault(const std::string& path) {
    if (!path.empty()) {
        Load(path);
        return;
    }
    if (const char* fromEnvironment = std::getenv("KILN_SETTINGS");
        fromEnvironment != nullptr && *fromEnvironment != '\0') {
        Load(fromEnvironment);
        return;
    }
    std::error_code error;
    if (std::filesystem::exists(DEFAULT_PATH, error)) {
        Load(DEFAULT_PATH);
        return;
    }
    Settings& settings = TheSettings();
    const unsigned generation = settings.generation + 1;
    settings = Settings{};
    settings.generation = generation;
    settings.loaded = true;
    settings.origin = std::string(
                          "the build settings: no settings file was found (--settings, "
                          "KILN_SETTINGS or ") +
                      DEFAULT_PATH + ")";
}

void BuildSettings::LoadText(const std::string& json, const std::string& origin) {
    Json root = Json::parse(json, nullptr, false);
    if (root.is_discarded() || !root.is_object()) {
        throw FormatError("the build settings file " + origin + " is not a JSON object");
    }
    Settings& settings = TheSettings();
    ++settings.generation;
    settings.loaded = true;
    settings.path.clear();
    settings.origin = origin;
    settings.root = std::move(root);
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
    const Json& value = Require(key);
    const bool fits = value.is_number_unsigned()
                          ? value.get<std::uint64_t>() <=
                                static_cast<std::uint64_t>(std::numeric_limits<int>::max())
                          : value.is_number_integer() &&
                                value.get<std::int64_t>() >= std::numeric_limits<int>::min() &&
                                value.get<std::int64_t>() <= std::numeric_limits<int>::max();
    if (!fits) {
        WrongType(key, "an integer");
    }
    return static_cast<int>(value.get<std::int64_t>());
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
