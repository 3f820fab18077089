#include "engine/preferences.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <variant>

#include "engine/application.h"
#include "engine/errors.h"
#include "engine/json_int.h"
#include "engine/log.h"

namespace engine {

namespace {

constexpr const char* FILE_NAME = "preferences.json";

using Json = nlohmann::json;
using Value = std::variant<int, float, std::string>;

struct Store {
    bool loaded = false;
    bool dirty = false;
    std::string path;  // the file the store was loaded from and is saved to
    std::map<std::string, Value, std::less<>> values;
};

Store& TheStore() {
    static Store store;
    return store;
}

Json FloatToJson(float value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value > 0 ? "Infinity" : "-Infinity";
    }
    return static_cast<double>(value);
}

std::optional<float> FloatFromJson(const Json& value) {
    if (value.is_number()) {
        // A number beyond float (or one the parser could only read as infinite) is out of range:
        // infinities are stored as texts.
        const double number = value.get<double>();
        if (!std::isfinite(number) || std::fabs(number) > std::numeric_limits<float>::max()) {
            return std::nullopt;
        }
        return static_cast<float>(number);
    }
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (text == "NaN") {
            return std::numeric_limits<float>::quiet_NaN();
        }
        if (text == "Infinity") {
            return std::numeric_limits<float>::infinity();
        }
        if (text == "-Infinity") {
            return -std::numeric_limits<float>::infinity();
        }
    }
    return std::nullopt;
}

std::optional<Value> IntFromJson(const Json& value) {
    if (const std::optional<int> number = JsonInt(value)) {
        return *number;
    }
    return std::nullopt;
}

// The values of a store file; throws FormatError when it is not a JSON object. A section that is
// not an object and a value that does not fit its section are skipped with a warning naming
// them, so that one bad entry costs only itself and the next save keeps the rest.
std::map<std::string, Value, std::less<>> Parse(const std::string& text, const std::string& path) {
    const Json root = Json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.is_object()) {
        throw FormatError("not a JSON object");
    }
    std::map<std::string, Value, std::less<>> values;
    const auto section = [&](const char* name, const char* expected, auto&& convert) {
        const auto it = root.find(name);
        if (it == root.end()) {
            return;
        }
        if (!it->is_object()) {
            Log::Warning("preferences file {0}: \"{1}\" is not an object; its values are skipped",
                         path, name);
            return;
        }
        for (const auto& [key, value] : it->items()) {
            std::optional<Value> converted = convert(value);
            if (!converted) {
                Log::Warning(
                    "preferences file {0}: \"{1}\" in \"{2}\" is not {3}; it is skipped and the "
                    "other values are kept",
                    path, key, name, expected);
                continue;
            }
            values[key] = std::move(*converted);
        }
    };
    section("ints", "an integer in range", IntFromJson);
    section("floats", "a float in range", [](const Json& v) -> std::optional<Value> {
        if (std::optional<float> f = FloatFromJson(v)) {
            return *f;
        }
        return std::nullopt;
    });
    section("strings", "a text", [](const Json& v) -> std::optional<Value> {
        if (v.is_string()) {
            return v.get<std::string>();
        }
        return std::nullopt;
    });
    return values;
}

Store& Loaded() {
    Store& store = TheStore();
    if (store.loaded) {
        return store;
    }
    store.loaded = true;
    store.dirty = false;
    store.values.clear();
    store.path = Preferences::FilePath();
    std::error_code error;
    if (!std::filesystem::exists(store.path, error)) {
        return store;
    }
    try {
        std::ifstream in(store.path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        if (!in || in.bad()) {
            throw Error("cannot read the file");
        }
        store.values = Parse(text.str(), store.path);
    } catch (const std::exception& e) {
        store.values.clear();
        Log::Error("preferences file {0} is unreadable ({1}); starting with empty preferences",
                   store.path, e.what());
    }
    return store;
}

template <class T>
T Get(const std::string& key, T defaultValue) {
    const Store& store = Loaded();
    const auto it = store.values.find(key);
    if (it == store.values.end()) {
        return defaultValue;
    }
    const T* value = std::get_if<T>(&it->second);
    return value != nullptr ? *value : defaultValue;
}

void Set(const std::string& key, Value value) {
    Store& store = Loaded();
    store.values[key] = std::move(value);
    store.dirty = true;
}

[[noreturn]] void Fail(const std::string& path, const char* step, int error) {
    throw engine::Error("cannot save preferences to " + path + ": " + step + ": " +
                        std::strerror(error));
}

void WriteAll(int fd, const std::string& data, const std::string& path) {
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail(path, "write", errno);
        }
        written += static_cast<std::size_t>(n);
    }
}

// Writes `data` to `path` through a synced temporary file renamed over it.
void WriteAtomically(const std::string& path, const std::string& data) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        Fail(path, "open", errno);
    }
    try {
        WriteAll(fd, data, path);
        if (::fsync(fd) != 0) {
            Fail(path, "sync", errno);
        }
    } catch (...) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    if (::close(fd) != 0) {
        const int closeError = errno;
        ::unlink(temporary.c_str());
        Fail(path, "close", closeError);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int renameError = errno;
        ::unlink(temporary.c_str());
        Fail(path, "rename", renameError);
    }
    // The rename itself is made durable by syncing the folder; the store is already in place.
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
}

}  // namespace

int Preferences::GetInt(const std::string& key, int defaultValue) {
    return Get<int>(key, defaultValue);
}
float Preferences::GetFloat(const std::string& key, float defaultValue) {
    return Get<float>(key, defaultValue);
}
std::string Preferences::GetString(const std::string& key, const std::string& defaultValue) {
    return Get<std::string>(key, defaultValue);
}

void Preferences::SetInt(const std::string& key, int value) {
    Set(key, value);
}
void Preferences::SetFloat(const std::string& key, float value) {
    Set(key, value);
}
void Preferences::SetString(const std::string& key, const std::string& value) {
    Set(key, value);
}

bool Preferences::HasKey(const std::string& key) {
    return Loaded().values.contains(key);
}

void Preferences::DeleteKey(const std::string& key) {
    Store& store = Loaded();
    if (store.values.erase(key) > 0) {
        store.dirty = true;
    }
}

void Preferences::DeleteAll() {
    Store& store = Loaded();
    store.values.clear();
    store.dirty = true;
}

void Preferences::Save() {
    Store& store = Loaded();
    if (!store.dirty) {
        return;
    }
    Json root = {{"ints", Json::object()}, {"floats", Json::object()}, {"strings", Json::object()}};
    for (const auto& [key, value] : store.values) {
        if (const int* i = std::get_if<int>(&value)) {
            root["ints"][key] = *i;
        } else if (const float* f = std::get_if<float>(&value)) {
            root["floats"][key] = FloatToJson(*f);
        } else {
            root["strings"][key] = std::get<std::string>(value);
        }
    }
    // Texts that are not valid UTF-8 are written with replacement characters rather than
    // failing the whole store.
    WriteAtomically(store.path, root.dump(1, '\t', false, Json::error_handler_t::replace) + "\n");
    store.dirty = false;
}

std::string Preferences::FilePath() {
    return Application::PersistentDataPath() + "/" + FILE_NAME;
}

void Preferences::Unload() {
    Store& store = TheStore();
    store.loaded = false;
    store.dirty = false;
    store.values.clear();
    store.path.clear();
}

}  // namespace engine
