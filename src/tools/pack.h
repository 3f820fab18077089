#pragma once
// Pack: turns a content folder into a release the client downloads from its content server.
//
// The content folder holds one sub-folder per game package and the manifest "packages.json":
//   {"packages": [{"gameName": "mainshell", "version": "1.0.0", "isSplit": false,
//                  "isPreload": true, "depGame": []}, ...]}
// `gameName` and `version` are required; the other members default to false and no
// dependencies. Names are letters, digits, '_' and '-'; versions have two to four dot-separated
// numbers; every name in `depGame` is a package of the manifest; unknown members are errors.
//
// The release holds every file of each package under "<gameName>/<path>" (the file name the
// file list records), the version list "assetVersion.txt", the file list "assetList.txt" (size,
// MD5 and SHA-256 of every file) and "version.kiln3d", a zip holding exactly those two texts.
// Signed with a release key, it also holds "assetVersion.sig" and "assetList.sig" beside the
// texts and in the zip (content/release_signature.h). Packages
// keep the manifest order and files are sorted by path, the zip entries carry a fixed time: the
// same input gives the same bytes. Symbolic links, special files and file names with characters
// other than letters, digits and "-._~" (names the client could not put in an address as they
// are) are refused. Every object template (".prefab", docs/templates.md) is checked first: one
// that does not parse, names an unknown component type or field, gives a value of the wrong
// kind, or references a path outside its tree or an asset path that is no file of the release
// fails the pack, naming the template and the JSON path of the fault.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "content/asset_records.h"

namespace kiln::tools {

// A bad content folder, manifest or output folder; the message names the cause.
class ToolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* MANIFEST_NAME = "packages.json";

struct PackSummary {
    AssetGameVersions versions;
    AssetFileRoot files;
    std::size_t fileCount = 0;
    std::int64_t byteCount = 0;
};

// Reads and checks the manifest of `src` (ToolError on any fault).
AssetGameVersions ReadManifest(const std::filesystem::path& src);

// Packs `src` into `out`. `out` must be absent or empty unless `replace` is set, in which case
// its contents are removed first; it may not lie inside `src` nor hold it. A `signingKey` (a
// private key file of GenerateReleaseKey) signs both lists; it is read before anything is
// written.
PackSummary Pack(const std::filesystem::path& src, const std::filesystem::path& out,
                 bool replace = false, const std::filesystem::path& signingKey = {});

}  // namespace kiln::tools
