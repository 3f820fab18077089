#include "engine/application.h"

#include <cstdlib>
#include <filesystem>

namespace engine {
namespace {

std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

std::string FromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

std::string DefaultStore() {
    if (auto store = FromEnvironment("KILN_STORE"); !store.empty()) {
        return store;
    }
    if (auto data = FromEnvironment("XDG_DATA_HOME"); !data.empty()) {
        return data + "/kiln";
    }
    if (auto home = FromEnvironment("HOME"); !home.empty()) {
        return home + "/.local/share/kiln";
    }
    return (std::filesystem::current_path() / "store").string();
}

std::string DefaultContent() {
    if (auto content = FromEnvironment("KILN_CONTENT"); !content.empty()) {
        return content;
    }
    return (std::filesystem::current_path() / "content").string();
}

std::string& Store() {
    static std::string store = WithoutTrailingSlash(DefaultStore());
    return store;
}

std::string& Content() {
    static std::string content = WithoutTrailingSlash(DefaultContent());
    return content;
}

}  // namespace

const std::string& Application::PersistentDataPath() {
    return Store();
}
void Application::SetPersistentDataPath(std::string path) {
    Store() = WithoutTrailingSlash(std::move(path));
}
const std::string& Application::ContentPath() {
    return Content();
}
void Application::SetContentPath(std::string path) {
    Content() = WithoutTrailingSlash(std::move(path));
}

}  // namespace engine
