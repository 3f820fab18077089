#include "engine/application.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/build_settings.h"
#include "engine/engine.h"
#include "engine/errors.h"

#if defined(__APPLE__)
#include <TargetConditionals.h>
#endif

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

const char* BuiltForPlatform() {
#if defined(__ANDROID__)
    return "Android";
#elif defined(__APPLE__)
#if TARGET_OS_IPHONE
    return "iOS";
#else
    return "macOS";
#endif
#elif defined(_WIN32)
    return "Windows";
#else
    return "Linux";
#endif
}

// A value from the build settings (read again after they are reloaded), unless set.
class SettingValue {
public:
    SettingValue(const char* key, std::string fallback)
        : m_key(key), m_fallback(std::move(fallback)) {}
    const std::string& Get() {
        if (!m_set && (!m_value || m_generation != BuildSettings::Generation())) {
            m_value = BuildSettings::HasKey(m_key) ? BuildSettings::GetString(m_key) : m_fallback;
            m_generation = BuildSettings::Generation();
        }
        return *m_value;
    }
    void Set(std::string value) {
        m_value = std::move(value);
        m_set = true;
    }

private:
    const char* m_key;
    std::string m_fallback;
    std::optional<std::string> m_value;
    unsigned m_generation = 0;
    bool m_set = false;
};

SettingValue& VersionValue() {
    static SettingValue value("application.version", "");
    return value;
}
SettingValue& IdentifierValue() {
    static SettingValue value("application.packageIdentifier", "");
    return value;
}
SettingValue& PlatformValue() {
    static SettingValue value("application.platform", BuiltForPlatform());
    return value;
}

// -1 while derived, else the fixed NetworkReachability.
std::atomic<int> g_reachability{-1};
std::atomic<bool> g_mobilePlatform{false};

// A LAN when an interface other than loopback is up and has an IP address.
NetworkReachability DerivedReachability() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return NetworkReachability::NotReachable;
    }
    NetworkReachability result = NetworkReachability::NotReachable;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || (entry->ifa_flags & IFF_UP) == 0 ||
            (entry->ifa_flags & IFF_LOOPBACK) != 0) {
            continue;
        }
        const int family = entry->ifa_addr->sa_family;
        if (family == AF_INET || family == AF_INET6) {
            result = NetworkReachability::ViaLocalArea;
            break;
        }
    }
    freeifaddrs(list);
    return result;
}

}  // namespace

const std::string& Application::Version() {
    return VersionValue().Get();
}
void Application::SetVersion(std::string version) {
    VersionValue().Set(std::move(version));
}
const std::string& Application::PackageIdentifier() {
    return IdentifierValue().Get();
}
void Application::SetPackageIdentifier(std::string identifier) {
    IdentifierValue().Set(std::move(identifier));
}
const std::string& Application::PlatformName() {
    return PlatformValue().Get();
}
void Application::SetPlatformName(std::string name) {
    PlatformValue().Set(std::move(name));
}

int Application::TargetFrameRate() {
    return Engine::Settings().targetFrameRate;
}
void Application::SetTargetFrameRate(int rate) {
    if (rate <= 0) {
        throw ArgumentError("target frame rate " + std::to_string(rate) + " is not positive");
    }
    EngineSettings settings = Engine::Settings();
    settings.targetFrameRate = rate;
    Engine::Configure(settings);
}

NetworkReachability Application::InternetReachability() {
    const int fixed = g_reachability.load();
    return fixed < 0 ? DerivedReachability() : static_cast<NetworkReachability>(fixed);
}
void Application::SetInternetReachability(std::optional<NetworkReachability> value) {
    g_reachability = value ? static_cast<int>(*value) : -1;
}
bool Application::IsMobilePlatform() {
    return g_mobilePlatform;
}
void Application::SetMobilePlatform(bool value) {
    g_mobilePlatform = value;
}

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
