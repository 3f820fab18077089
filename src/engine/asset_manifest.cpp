#include "engine/asset_manifest.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "engine/errors.h"

namespace engine {

using Json = nlohmann::json;

AssetManifest AssetManifest::Parse(const std::string& text, const std::string& source) {
    Json document;
    try {
        document = Json::parse(text);
    } catch (const Json::parse_error& e) {
        throw FormatError(source + ": not JSON: " + e.what());
    }
    const auto fail = [&](const std::string& why) { throw FormatError(source + ": " + why); };
    if (!document.is_object() || !document.contains("packages") || !document.contains("assets") ||
        document.size() != 2 || !document["packages"].is_object() ||
        !document["assets"].is_object()) {
        fail("not an asset manifest (an object of \"packages\" and \"assets\")");
    }
    AssetManifest manifest;
    for (const auto& [package, entry] : document["packages"].items()) {
        const auto deps =
            entry.is_object() && entry.size() == 1 ? entry.find("dependencies") : entry.end();
        if (deps == entry.end() || !deps->is_array() ||
            !std::all_of(deps->begin(), deps->end(), [](const Json& d) { return d.is_string(); })) {
            fail("package \"" + package + "\" is not {\"dependencies\": [package, ...]}");
        }
        manifest.AddPackage(package, deps->get<std::vector<std::string>>());
    }
    for (const auto& [path, package] : document["assets"].items()) {
        if (!package.is_string() || !manifest.m_packages.contains(package.get<std::string>())) {
            fail("asset \"" + path + "\" does not name a package of the manifest");
        }
        manifest.AddAsset(path, package.get<std::string>());
    }
    return manifest;
}

std::string AssetManifest::ToJson() const {
    Json packages = Json::object();
    for (const auto& [package, dependencies] : m_packages) {
        packages[package] = {{"dependencies", dependencies}};
    }
    return Json{{"packages", packages}, {"assets", m_assets}}.dump(1) + "\n";
}

void AssetManifest::AddPackage(const std::string& package, std::vector<std::string> dependencies) {
    m_packages[package] = std::move(dependencies);
}

void AssetManifest::AddAsset(const std::string& path, const std::string& package) {
    m_assets[path] = package;
}

void AssetManifest::Merge(const AssetManifest& other, const std::string& source) {
    for (const auto& [package, dependencies] : other.m_packages) {
        if (!m_packages.emplace(package, dependencies).second) {
            throw FormatError(source + ": the package \"" + package + "\" is declared twice");
        }
    }
    for (const auto& [path, package] : other.m_assets) {
        if (!m_assets.emplace(path, package).second) {
            throw FormatError(source + ": the asset \"" + path + "\" is in two packages");
        }
    }
}

const std::string* AssetManifest::PackageOf(const std::string& path) const {
    const auto found = m_assets.find(path);
    return found != m_assets.end() ? &found->second : nullptr;
}

const std::vector<std::string>& AssetManifest::DependenciesOf(const std::string& package) const {
    static const std::vector<std::string> NONE;
    const auto found = m_packages.find(package);
    return found != m_packages.end() ? found->second : NONE;
}

}  // namespace engine
