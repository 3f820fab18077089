#pragma once
// AssetManifest: which asset package holds each asset path and which packages each package
// needs opened before it. `kiln pack` writes one per game package as
// "<gameName>/assetManifest.json":
//   {"packages": {"mainshell/ui_boot.kiln3d": {"dependencies": ["mainshell/common.kiln3d"]},
//                 "mainshell/common.kiln3d": {"dependencies": []}},
//    "assets": {"mainshell/UI/Boot/BootLoading.prefab": "mainshell/ui_boot.kiln3d"}}
// Packages are named by their file name in the store; a dependency may be a package of another
// game's manifest. The loader merges the manifests of every installed game.

#include <map>
#include <string>
#include <vector>

namespace engine {

class AssetManifest {
public:
    static constexpr const char* FILE_NAME = "assetManifest.json";

    // FormatError naming `source` when the text is not a manifest or names an asset's package
    // that it does not declare.
    static AssetManifest Parse(const std::string& text, const std::string& source);
    // Sorted members, so the same manifest always gives the same text.
    std::string ToJson() const;

    void AddPackage(const std::string& package, std::vector<std::string> dependencies);
    void AddAsset(const std::string& path, const std::string& package);
    // Adds the other manifest's packages and assets; FormatError naming `source` when it maps an
    // asset path or declares a package that this one already has.
    void Merge(const AssetManifest& other, const std::string& source);

    // The package holding `path`; null when no package does.
    const std::string* PackageOf(const std::string& path) const;
    // The packages `package` needs, in their declared order; empty for an undeclared one.
    const std::vector<std::string>& DependenciesOf(const std::string& package) const;
    const std::map<std::string, std::string>& Assets() const { return m_assets; }
    const std::map<std::string, std::vector<std::string>>& Packages() const { return m_packages; }

private:
    std::map<std::string, std::vector<std::string>> m_packages;
    std::map<std::string, std::string> m_assets;
};

}  // namespace engine
