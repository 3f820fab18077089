#pragma once
// Asset packages declared by a game package of the manifest "packages.json":
//   "bundles": [{"name": "ui_boot", "paths": ["UI/Boot/**", "UI/Common/*.png"],
//                "dependencies": ["common", "mainshell/fonts"]}]
// A pattern is relative to the game's folder: "*" and "?" match within one path segment, "**"
// any number of whole segments, and a pattern naming a folder takes everything below it.
// A dependency is another bundle of the same game, or "<gameName>/<bundle>" of a game the
// package lists in `depGame`. Pack writes each bundle as "<gameName>/<name>.kiln3d", holding its
// files under their asset paths "<gameName>/<path>".

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kiln::tools {

struct Bundle {
    std::string name;
    std::vector<std::string> paths;
    std::vector<std::string> dependencies;  // as package file names "<game>/<bundle>.kiln3d"
};

// The bundles of `gameName` from its "bundles" member (ToolError naming the fault).
std::vector<Bundle> ReadBundles(const nlohmann::json& value, const std::string& gameName);

// Checks every dependency against the bundles of all games (`depGame` per game) and refuses
// cycles; ToolError naming the fault.
void CheckBundleDependencies(const std::map<std::string, std::vector<Bundle>>& bundles,
                             const std::map<std::string, std::vector<std::string>>& depGame);

// Whether `path` (relative, '/'-separated) is matched by `pattern`.
bool MatchesPattern(const std::string& pattern, const std::string& path);

// The file name of a bundle: "<gameName>/<name>.kiln3d".
std::string BundleFileName(const std::string& gameName, const std::string& name);

}  // namespace kiln::tools
