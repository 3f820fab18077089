/*
 * Turns the "bundles" member of a game's manifest into Bundle records, checks how bundles depend
 * on each other, and matches asset paths against their patterns. ReadBundles validates one game
 * and rewrites its dependencies as package file names. CheckBundleDependencies needs them in that
 * form, because it looks them up in a map keyed by BundleFileName, and it runs over all games at
 * once since a dependency may cross games. The first fault found ends the work with a ToolError.
 */
#include "tools/bundles.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <functional>
#include <set>

#include "core/global.h"
#include "tools/pack.h"

namespace kiln::tools {
namespace {

using Json = nlohmann::json;

// Empty pieces are kept: "a//b" gives "a", "", "b", and an empty path gives one empty segment.
// IsPattern relies on this to refuse doubled and trailing slashes.
std::vector<std::string> Segments(const std::string& path) {
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path.find('/', start);
        // On the last segment `end` is npos, and substr cuts the oversized count down to the rest
        // of the path.
        segments.push_back(path.substr(start, end - start));
        if (end == std::string::npos) {
            return segments;
        }
        start = end + 1;
    }
}

bool MatchSegment(std::string_view pattern, std::string_view text) {
    if (pattern.empty()) {
        return text.empty();
    }
    // Tries each length the star could take, from nothing to the whole rest. For "*.png" and
    // "a.png", taking nothing fails on '.' against 'a', and taking "a" matches.
    if (pattern.front() == '*') {
        for (std::size_t skip = 0; skip <= text.size(); ++skip) {
            if (MatchSegment(pattern.substr(1), text.substr(skip))) {
                return true;
            }
        }
        return false;
    }
    return !text.empty() && (pattern.front() == '?' || pattern.front() == text.front()) &&
           MatchSegment(pattern.substr(1), text.substr(1));
}

bool MatchSegments(const std::vector<std::string>& pattern, std::size_t p,
                   const std::vector<std::string>& path, std::size_t i) {
    if (p == pattern.size()) {
        return i == path.size();
    }
    if (pattern[p] == "**") {
        for (std::size_t skip = i; skip <= path.size(); ++skip) {
            if (MatchSegments(pattern, p + 1, path, skip)) {
                return true;
            }
        }
        return false;
    }
    return i < path.size() && MatchSegment(pattern[p], path[i]) &&
           MatchSegments(pattern, p + 1, path, i + 1);
}

bool IsPattern(const std::string& pattern) {
    if (pattern.empty() || pattern.front() == '/' || pattern.find('\\') != std::string::npos) {
        return false;
    }
    const auto segments = Segments(pattern);
    return std::none_of(segments.begin(), segments.end(),
                        [](const std::string& s) { return s.empty() || s == "." || s == ".."; });
}

std::string GameOf(const std::string& fileName) {
    return fileName.substr(0, fileName.find('/'));
}

}  // namespace

std::string BundleFileName(const std::string& gameName, const std::string& name) {
    return gameName + "/" + name + Global::BundleExtName;
}

bool MatchesPattern(const std::string& pattern, const std::string& path) {
    const auto segments = Segments(path);
    auto parts = Segments(pattern);
    if (MatchSegments(parts, 0, segments, 0)) {
        return true;
    }
    parts.push_back("**");  // a folder takes everything below it
    return MatchSegments(parts, 0, segments, 0);
}

std::vector<Bundle> ReadBundles(const Json& value, const std::string& gameName) {
    const std::string where = "package \"" + gameName + "\": ";
    if (!value.is_array()) {
        throw ToolError(where + "\"bundles\" is not an array");
    }
    std::vector<Bundle> bundles;
    std::set<std::string> names;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const Json& entry = value[i];
        const std::string at = where + "bundle " + std::to_string(i) + ": ";
        if (!entry.is_object()) {
            throw ToolError(at + "not an object");
        }
        Bundle bundle;
        for (const auto& [key, member] : entry.items()) {
            // An empty array passes as texts. That is fine for "dependencies", while empty "paths"
            // are refused further down together with missing ones.
            const bool texts =
                member.is_array() && std::all_of(member.begin(), member.end(),
                                                 [](const Json& v) { return v.is_string(); });
            if (key == "name") {
                if (!member.is_string()) {
                    throw ToolError(at + "\"name\" is not a text");
                }
                bundle.name = member.get<std::string>();
            } else if (key == "paths" || key == "dependencies") {
                if (!texts) {
                    throw ToolError(at + "\"" + key + "\" is not an array of texts");
                }
                (key == "paths" ? bundle.paths : bundle.dependencies) =
                    member.get<std::vector<std::string>>();
            } else {
                throw ToolError(at + "unknown member \"" + key + "\"");
            }
        }
        // Since a name can hold no '/', the first slash in a bundle's file name ends the game part
        // as long as the game name has none. The cast is needed because isalnum is undefined for
        // negative char values.
        const bool nameOk =
            !bundle.name.empty() && std::all_of(bundle.name.begin(), bundle.name.end(), [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
            });
        if (!nameOk) {
            throw ToolError(at + "\"name\" is missing or not a bundle name (letters, digits, '_' " +
                            "and '-')");
        }
        if (!names.insert(bundle.name).second) {
            throw ToolError(where + "the bundle \"" + bundle.name + "\" is declared twice");
        }
        if (bundle.paths.empty()) {
            throw ToolError(where + "bundle \"" + bundle.name +
                            "\": \"paths\" is missing or empty");
        }
        for (const auto& pattern : bundle.paths) {
            if (!IsPattern(pattern)) {
                throw ToolError(where + "bundle \"" + bundle.name + "\": \"" + pattern +
                                "\" is not a path pattern inside the package folder");
            }
        }
        for (auto& dep : bundle.dependencies) {
            // In the game "mainshell", "common" becomes "mainshell/common" plus the extension,
            // while "mainshell/fonts" already names its game and gains only the extension.
            dep = dep.find('/') == std::string::npos ? BundleFileName(gameName, dep)
                                                     : dep + Global::BundleExtName;
        }
        bundles.push_back(std::move(bundle));
    }
    return bundles;
}

// `depGame` must have an entry for each game that declares a bundle, even an empty one, or the
// lookup with at() throws std::out_of_range instead of a ToolError.
void CheckBundleDependencies(const std::map<std::string, std::vector<Bundle>>& bundles,
                             const std::map<std::string, std::vector<std::string>>& depGame) {
    std::map<std::string, const Bundle*> byFile;
    for (const auto& [game, list] : bundles) {
        for (const auto& bundle : list) {
            byFile[BundleFileName(game, bundle.name)] = &bundle;
        }
    }
    for (const auto& [file, bundle] : byFile) {
        const std::string game = GameOf(file);
        const auto& games = depGame.at(game);
        for (const auto& dep : bundle->dependencies) {
            const std::string depGameName = GameOf(dep);
            if (!byFile.contains(dep) ||
                (depGameName != game &&
                 std::find(games.begin(), games.end(), depGameName) == games.end())) {
                throw ToolError("bundle " + file + " depends on " + dep +
                                ", which is not a bundle of the package or of its depGame");
            }
        }
    }
    std::set<std::string> done;
    std::vector<std::string> chain;
    // Depth-first walk: `chain` holds the path from the starting bundle to the current one, `done`
    // every bundle entered so far. The chain test must come first, because a bundle on the chain
    // is already in `done` and a cycle would otherwise return quietly. With a needing b and b
    // needing a, the second visit of a finds it on the chain and throws. A bundle shared by two
    // others has left the chain by its second visit and is just skipped.
    const std::function<void(const std::string&)> visit = [&](const std::string& file) {
        if (std::find(chain.begin(), chain.end(), file) != chain.end()) {
            throw ToolError("bundle " + file + " depends on itself through its dependencies");
        }
        if (!done.insert(file).second) {
            return;
        }
        chain.push_back(file);
        // at() finds each dependency here, because the loop above has refused unknown ones.
        for (const auto& dep : byFile.at(file)->dependencies) {
            visit(dep);
        }
        chain.pop_back();
    };
    for (const auto& [file, bundle] : byFile) {
        visit(file);
    }
}

}  // namespace kiln::tools
