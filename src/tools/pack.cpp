/*
 * Turns a content folder into a release folder in two phases: read and check, then write.
 * ReadFullManifest parses the manifest into package records and bundle lists, ListFiles walks each
 * package folder, PlanPackage sorts the files found into bundles and loose ones, and
 * CheckTemplates tests the object templates against the planned files. Then PrepareOutput may
 * empty the output folder, and Pack copies loose files, zips bundles and hashes what was written.
 * The two lists come last, since the file list records the finished files' sizes and hashes. The
 * plans point into the Manifest, which must outlive them.
 */
#include "tools/pack.h"

#include <zip.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>
#include <vector>

#include "content/release_signature.h"
#include "content/util.h"
#include "core/global.h"
#include "core/version.h"
#include "engine/asset_manifest.h"
#include "engine/assets.h"
#include "engine/errors.h"
#include "engine/template.h"
#include "tools/bundles.h"
#include "tools/release_keys.h"

namespace kiln::tools {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// 2000-01-01 00:00:00 in MS-DOS form, the time of every zip entry.
constexpr zip_uint16_t ZIP_DOS_DATE = ((2000 - 1980) << 9) | (1 << 5) | 1;
// The date above packs the years since 1980 from bit 9, the month from bit 5 and the day below
// them: (20 << 9) | (1 << 5) | 1 = 10273. A time of zero is midnight.
constexpr zip_uint16_t ZIP_DOS_TIME = 0;

// The name becomes a folder under both the content and the release folder, so separators and dots
// must stay out: "../x" fails at its first character. The empty name needs its own test, since
// all_of is true for an empty range.
bool IsPackageName(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-';
    });
}

// Letters, digits and "-._~" in every segment: the client fetches a file at the content address
// followed by its name, so a name must be usable in an address as it is.
bool IsAddressSafe(const std::string& relative) {
    return std::all_of(relative.begin(), relative.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    });
}

std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw ToolError("cannot read " + file.string());
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteText(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing before the test flushes the stream's buffer, so a full disk that shows up only at
    // the last write still sets the fail state and is reported.
    out.close();
    if (!out) {
        throw ToolError("cannot write " + file.string());
    }
}

std::shared_ptr<AssetGameVersion> ReadPackage(const Json& entry, std::size_t index,
                                              std::vector<Bundle>& bundles) {
    const std::string where = "package " + std::to_string(index);
    if (!entry.is_object()) {
        throw ToolError(where + ": not an object");
    }
    auto record = std::make_shared<AssetGameVersion>();
    // Nothing in this loop may rely on gameName having been seen, as the members come in the JSON
    // object's order. "bundles" is therefore just let through here and read after the loop, once
    // the name is checked.
    for (const auto& [key, value] : entry.items()) {
        if (key == "gameName" || key == "version") {
            if (!value.is_string()) {
                throw ToolError(where + ": \"" + key + "\" is not a text");
            }
            (key == "gameName" ? record->gameName : record->version) = value.get<std::string>();
        } else if (key == "isSplit" || key == "isPreload") {
            if (!value.is_boolean()) {
                throw ToolError(where + ": \"" + key + "\" is not true or false");
            }
            (key == "isSplit" ? record->isSplit : record->isPreload) = value.get<bool>();
        } else if (key == "depGame") {
            if (!value.is_array() || !std::all_of(value.begin(), value.end(),
                                                  [](const Json& v) { return v.is_string(); })) {
                throw ToolError(where + ": \"depGame\" is not an array of package names");
            }
            for (const auto& name : value) {
                record->depGame.push_back(name.get<std::string>());
            }
        } else if (key != "bundles") {
            throw ToolError(where + ": unknown member \"" + key + "\"");
        }
    }
    if (!entry.contains("gameName")) {
        throw ToolError(where + ": \"gameName\" is missing");
    }
    if (!IsPackageName(record->gameName)) {
        throw ToolError(where + ": \"" + record->gameName +
                        "\" is not a package name (letters, digits, '_' and '-')");
    }
    if (!entry.contains("version")) {
        throw ToolError("package \"" + record->gameName + "\": \"version\" is missing");
    }
    Version parsed;
    if (!Version::TryParse(record->version, parsed)) {
        throw ToolError("package \"" + record->gameName + "\": version \"" + record->version +
                        "\" is not two to four dot-separated numbers");
    }
    if (const auto declared = entry.find("bundles"); declared != entry.end()) {
        bundles = ReadBundles(*declared, record->gameName);
    }
    return record;
}

// Every regular file under `folder`, as paths relative to it with '/' separators, sorted.
std::vector<std::string> ListFiles(const fs::path& folder, const std::string& package) {
    std::vector<std::string> files;
    std::error_code error;
    // The error_code overloads report a failed open or advance in `error` instead of throwing. The
    // iterator becomes the end iterator in both cases, so the test after the loop is what tells a
    // broken walk from a finished one.
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        // symlink_status looks at the link itself; status would follow it, and a link to a file
        // would pass as a regular file.
        const fs::file_status status = it->symlink_status();
        const std::string relative = it->path().lexically_relative(folder).generic_string();
        if (fs::is_symlink(status)) {
            throw ToolError("package \"" + package + "\": " + relative +
                            " is a symbolic link; links are not packed");
        }
        // Folders add nothing of their own: their names are checked as part of the paths of the
        // files beneath them, and an empty folder leaves no trace in the list.
        if (fs::is_directory(status)) {
            continue;
        }
        if (!fs::is_regular_file(status)) {
            throw ToolError("package \"" + package + "\": " + relative + " is not a regular file");
        }
        if (!IsAddressSafe(relative)) {
            throw ToolError("package \"" + package + "\": " + relative +
                            ": file names may hold only letters, digits and \"-._~\"");
        }
        files.push_back(relative);
    }
    if (error) {
        throw ToolError("package \"" + package + "\": cannot list " + folder.string() + ": " +
                        error.message());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Compares whole path components, not characters: "/a/bc" is not within "/a/b", since "bc" differs
// from "b". A path counts as within itself, because the comparison then reaches the end of
// `outer`.
bool IsWithin(const fs::path& inner, const fs::path& outer) {
    const auto [end, _] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return end == outer.end();
}

// The overlap test runs first and on canonical paths, so that links or ".." do not hide a shared
// folder; with `replace` set, the removal below would otherwise delete the content being packed.
// weakly_canonical is needed because `out` may not exist yet.
void PrepareOutput(const fs::path& src, const fs::path& out, bool replace) {
    const fs::path srcFull = fs::weakly_canonical(src);
    const fs::path outFull = fs::weakly_canonical(out);
    if (IsWithin(outFull, srcFull) || IsWithin(srcFull, outFull)) {
        throw ToolError("the release folder " + out.string() +
                        " may not lie inside the content folder or hold it");
    }
    std::error_code error;
    if (fs::exists(fs::symlink_status(out))) {
        if (!fs::is_directory(fs::symlink_status(out))) {
            throw ToolError(out.string() + " exists and is not a folder");
        }
        if (!fs::is_empty(out)) {
            if (!replace) {
                throw ToolError(out.string() +
                                " is not empty; choose an empty folder or pass --force");
            }
            for (const auto& entry : fs::directory_iterator(out)) {
                fs::remove_all(entry.path());  // links are removed, never followed
            }
        }
    } else if (!fs::create_directories(out, error) && error) {
        // create_directories also returns false, without an error, when there was nothing to
        // create, so its result alone does not mean failure.
        throw ToolError("cannot create " + out.string() + ": " + error.message());
    }
}

// Zip entries (name, bytes), in the order the zip holds them.
using ZipEntries = std::vector<std::pair<std::string, std::string>>;

// Entries are deflated, or stored as they are (`store`): an asset package is read on the
// device at every load, so its entries are stored and read without inflating.
void WriteZip(const fs::path& file, const ZipEntries& entries, bool store = false) {
    int code = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) {
        throw ToolError("cannot create " + file.string());
    }
    for (const auto& [name, text] : entries) {
        // The last argument 0 leaves the memory with the caller: libzip keeps a pointer to the
        // string and reads it as late as zip_close, so `entries` must stay alive and unchanged
        // until then.
        zip_source_t* source = zip_source_buffer(archive, text.data(), text.size(), 0);
        const zip_int64_t index =
            source ? zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // zip_file_add takes over the source when it succeeds; after a failure it is still
            // ours to free. The error text is copied before zip_discard, which frees the archive
            // that holds it.
            if (source) {
                zip_source_free(source);
            }
            const std::string reason = zip_strerror(archive);
            zip_discard(archive);
            throw ToolError("cannot add " + name + " to " + file.string() + ": " + reason);
        }
        const auto entry = static_cast<zip_uint64_t>(index);
        // Without the fixed time each entry would carry the moment of packing, and two runs over
        // the same content would give different zips.
        if (zip_set_file_compression(archive, entry, store ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                     store ? 0 : 9) != 0 ||
            zip_file_set_dostime(archive, entry, ZIP_DOS_TIME, ZIP_DOS_DATE, 0) != 0) {
            const std::string reason = zip_strerror(archive);
            zip_discard(archive);
            throw ToolError("cannot write " + file.string() + ": " + reason);
        }
    }
    // The data is compressed and written here, so disk faults show up now. A failed zip_close
    // leaves the archive open, and it must still be discarded.
    if (zip_close(archive) != 0) {
        const std::string reason = zip_strerror(archive);
        zip_discard(archive);
        throw ToolError("cannot write " + file.string() + ": " + reason);
    }
}

// `bundles` has an entry for each package read, with an empty vector where none are declared.
// PackagePlan keeps pointers to the Bundle objects in these vectors, so the vectors must not
// change while plans are in use.
struct Manifest {
    AssetGameVersions versions;
    std::map<std::string, std::vector<Bundle>> bundles;  // by game name
};

// Works in two passes: the first reads the entries and collects their names, the second tests
// dependencies and folders. A package may therefore depend on one that is listed after it.
Manifest ReadFullManifest(const fs::path& src) {
    if (!fs::is_directory(src)) {
        throw ToolError("the content folder " + src.string() + " does not exist");
    }
    const fs::path manifestFile = src / MANIFEST_NAME;
    if (!fs::is_regular_file(manifestFile)) {
        throw ToolError("the manifest " + manifestFile.string() + " is missing");
    }
    Json document;
    try {
        document = Json::parse(ReadText(manifestFile));
    } catch (const Json::parse_error& e) {
        throw ToolError(manifestFile.string() + ": not JSON: " + e.what());
    }
    const std::string where = manifestFile.string() + ": ";
    if (!document.is_object()) {
        throw ToolError(where + "not an object");
    }
    for (const auto& [key, value] : document.items()) {
        if (key != "packages") {
            throw ToolError(where + "unknown member \"" + key + "\"");
        }
    }
    if (!document.contains("packages") || !document["packages"].is_array()) {
        throw ToolError(where + "\"packages\" is not an array");
    }
    Manifest manifest;
    AssetGameVersions& versions = manifest.versions;
    std::set<std::string> names;
    try {
        std::size_t index = 0;
        for (const auto& entry : document["packages"]) {
            std::vector<Bundle> bundles;
            auto record = ReadPackage(entry, index++, bundles);
            manifest.bundles[record->gameName] = std::move(bundles);
            if (!names.insert(record->gameName).second) {
                throw ToolError("package \"" + record->gameName + "\" is listed twice");
            }
            versions.assetGameVersions.push_back(std::move(record));
        }
        if (versions.assetGameVersions.empty()) {
            throw ToolError("no packages are listed");
        }
        for (const auto& record : versions.assetGameVersions) {
            for (const auto& dep : record->depGame) {
                if (dep == record->gameName) {
                    throw ToolError("package \"" + dep + "\" depends on itself");
                }
                if (!names.contains(dep)) {
                    throw ToolError("package \"" + record->gameName + "\" depends on \"" + dep +
                                    "\", which is not listed");
                }
            }
            const fs::path folder = src / record->gameName;
            // Tested before the folder check, because symlink_status does not report a link as a
            // directory and the package would be called missing instead.
            if (fs::is_symlink(fs::symlink_status(folder))) {
                throw ToolError("package \"" + record->gameName + "\": " + folder.string() +
                                " is a symbolic link; links are not packed");
            }
            if (!fs::is_directory(fs::symlink_status(folder))) {
                throw ToolError("package \"" + record->gameName + "\": the folder " +
                                folder.string() + " is missing");
            }
        }
        std::map<std::string, std::vector<std::string>> depGame;
        for (const auto& record : versions.assetGameVersions) {
            depGame[record->gameName] = record->depGame;
        }
        CheckBundleDependencies(manifest.bundles, depGame);
    } catch (const ToolError& e) {
        throw ToolError(where + e.what());
    }
    return manifest;
}

// What pack writes of one game package: its loose files, its bundles' files and its asset
// manifest (none without bundles).
struct PackagePlan {
    std::vector<std::string> loose;
    std::vector<std::pair<const Bundle*, std::vector<std::string>>> bundles;
    std::optional<engine::AssetManifest> manifest;
};

// Sorts the files of `game` into its bundles and the loose rest; ToolError for a file two
// bundles claim, a bundle without files, or a written package file that a file already names.
PackagePlan PlanPackage(const std::string& game, const std::vector<std::string>& files,
                        const std::vector<Bundle>& bundles) {
    PackagePlan plan;
    for (const auto& bundle : bundles) {
        plan.bundles.emplace_back(&bundle, std::vector<std::string>{});
    }
    for (const auto& file : files) {
        // bundles.size() stands for "no owner yet". With two bundles, a file that matches just the
        // second ends with owner 1, and one that matches neither keeps 2 and goes to `loose`. The
        // search goes on after a match to find a second claim.
        std::size_t owner = bundles.size();
        for (std::size_t b = 0; b < bundles.size(); ++b) {
            const auto& patterns = bundles[b].paths;
            if (std::none_of(patterns.begin(), patterns.end(),
                             [&](const std::string& p) { return MatchesPattern(p, file); })) {
                continue;
            }
            if (owner != bundles.size()) {
                throw ToolError("package \"" + game + "\": " + file + " is in the bundles \"" +
                                bundles[owner].name + "\" and \"" + bundles[b].name + "\"");
            }
            owner = b;
        }
        (owner == bundles.size() ? plan.loose : plan.bundles[owner].second).push_back(file);
    }
    // Without bundles, pack adds no file of its own to the package folder, so there is no name to
    // clash with and `manifest` stays empty.
    if (bundles.empty()) {
        return plan;
    }
    std::set<std::string> written = {engine::AssetManifest::FILE_NAME};
    auto& manifest = plan.manifest.emplace();
    for (const auto& [bundle, members] : plan.bundles) {
        if (members.empty()) {
            throw ToolError("package \"" + game + "\": the bundle \"" + bundle->name +
                            "\" matches no file");
        }
        const std::string fileName = BundleFileName(game, bundle->name);
        // Cuts off the package name and the separator after it, so that the rest compares with the
        // relative paths in `loose`: for "mainshell" the first 10 characters go.
        written.insert(fileName.substr(game.size() + 1));
        manifest.AddPackage(fileName, bundle->dependencies);
        for (const auto& member : members) {
            manifest.AddAsset(game + "/" + member, fileName);
        }
    }
    // Bundled files need no such test: they are written inside a zip, not under their own path in
    // the release folder.
    for (const auto& file : plan.loose) {
        if (written.contains(file)) {
            throw ToolError("package \"" + game + "\": the file " + file +
                            " has the name of a file pack writes there");
        }
    }
    return plan;
}

// The file-list record of the release file `fileName` at `target`.
std::shared_ptr<AssetFileInfo> RecordOf(const std::string& fileName, const fs::path& target) {
    // Size and hashes are taken from the file in the release, not from its source, so `target`
    // must be completely written and closed before this call.
    auto info = std::make_shared<AssetFileInfo>();
    info->fileName = fileName;
    info->size = static_cast<std::int64_t>(fs::file_size(target));
    info->md5 = Util::MD5File(target.string());
    info->sha256 = Util::SHA256File(target.string());
    return info;
}

// Checks every object template the release will hold: it parses, names only registered
// component types and stored fields with values of their kinds, and references only paths of
// its own tree and assets the release holds. ToolError naming the template and the JSON path.
void CheckTemplates(const fs::path& src, const AssetGameVersions& versions,
                    const std::vector<PackagePlan>& plans) {
    // The paths of all packages are collected before the first check, so a template may refer to
    // an asset of another package, whatever their order. The two lists run in parallel: plans[i]
    // belongs to the package at index i.
    std::set<std::string> assets;
    for (std::size_t i = 0; i < plans.size(); ++i) {
        const std::string& game = versions.assetGameVersions[i]->gameName;
        for (const auto& file : plans[i].loose) {
            assets.insert(game + "/" + file);
        }
        for (const auto& [bundle, members] : plans[i].bundles) {
            for (const auto& member : members) {
                assets.insert(game + "/" + member);
            }
        }
    }
    for (const auto& path : assets) {
        if (engine::AssetKindOf(path) != engine::AssetKind::Template) {
            continue;
        }
        try {
            engine::ObjectTemplate(path, ReadText(src / path))
                .CheckAssets([&](const std::string& asset) { return assets.contains(asset); });
        } catch (const engine::FormatError& e) {
            throw ToolError(std::string("bad object template ") + e.what());
        }
    }
}

}  // namespace

AssetGameVersions ReadManifest(const fs::path& src) {
    return ReadFullManifest(src).versions;
}

PackSummary Pack(const fs::path& src, const fs::path& out, bool replace,
                 const fs::path& signingKey) {
    PackSummary summary;
    Manifest manifest = ReadFullManifest(src);
    summary.versions = manifest.versions;
    const std::optional<ReleaseSigner> signer =
        signingKey.empty() ? std::nullopt : std::optional<ReleaseSigner>(signingKey);
    // Walk and sort every package before anything is written, so a bad package leaves no output.
    std::vector<PackagePlan> plans;
    // Each plan keeps pointers into manifest.bundles, which is declared before `plans` and so
    // outlives it. The [] lookup finds the entry ReadFullManifest made for the package, so it
    // inserts nothing.
    for (const auto& record : summary.versions.assetGameVersions) {
        const std::string& game = record->gameName;
        plans.push_back(PlanPackage(game, ListFiles(src / game, game), manifest.bundles[game]));
    }
    CheckTemplates(src, summary.versions, plans);
    // Must stay behind the checks above: with `replace` set this deletes the former release, which
    // a faulty manifest or template should leave untouched.
    PrepareOutput(src, out, replace);

    for (std::size_t i = 0; i < plans.size(); ++i) {
        const std::string& name = summary.versions.assetGameVersions[i]->gameName;
        const PackagePlan& plan = plans[i];
        auto node = std::make_shared<AssetFileNode>();
        node->gameName = name;
        std::error_code error;
        // Needed even for a package without loose files, since the bundle zips and the asset
        // manifest go into this folder and neither WriteZip nor WriteText creates folders.
        fs::create_directories(out / name, error);
        if (error) {
            throw ToolError("cannot create " + (out / name).string() + ": " + error.message());
        }
        std::vector<std::string> written;
        for (const auto& relative : plan.loose) {
            const fs::path target = out / name / relative;
            fs::create_directories(target.parent_path(), error);
            if (error || !fs::copy_file(src / name / relative, target,
                                        fs::copy_options::overwrite_existing, error)) {
                throw ToolError("cannot copy " + (src / name / relative).string() + " to " +
                                target.string() + ": " + error.message());
            }
            written.push_back(name + "/" + relative);
        }
        for (const auto& [bundle, members] : plan.bundles) {
            // Scoped to one bundle, so the bytes of one bundle at a time are held in memory. The
            // entry names carry the package name and so equal the asset paths PlanPackage gave to
            // the asset manifest.
            ZipEntries entries;
            for (const auto& member : members) {
                entries.emplace_back(name + "/" + member, ReadText(src / name / member));
            }
            written.push_back(BundleFileName(name, bundle->name));
            WriteZip(out / written.back(), entries, true);
        }
        if (plan.manifest) {
            written.push_back(name + "/" + engine::AssetManifest::FILE_NAME);
            WriteText(out / written.back(), plan.manifest->ToJson());
        }
        std::sort(written.begin(), written.end());
        for (const auto& fileName : written) {
            auto info = RecordOf(fileName, out / fileName);
            // The totals cover the packages' files; the lists, their signatures and the version
            // zip are not counted.
            summary.byteCount += info->size;
            ++summary.fileCount;
            node->assetFiles.push_back(std::move(info));
        }
        summary.files.assetNodes.push_back(std::move(node));
    }

    // Built after the loop, when summary.files holds the node of each package. The same strings
    // are then signed, written out and zipped, so the copies agree.
    ZipEntries texts = {{Global::AssetVersionFileName, RecordJson::ToJson(summary.versions)},
                        {Global::AssetListFileName, RecordJson::ToJson(summary.files)}};
    if (signer) {
        // The bound is fixed at the two lists because the loop appends to `texts`; running to
        // texts.size() would sign the signatures too. Both new strings are made before
        // emplace_back can move the storage that `name` and `text` refer to.
        for (std::size_t i = 0; i < 2; ++i) {
            const auto& [name, text] = texts[i];
            texts.emplace_back(ReleaseSignature::SignatureNameOf(name), signer->Sign(name, text));
        }
    }
    for (const auto& [name, text] : texts) {
        WriteText(out / name, text);
    }
    WriteZip(out / Global::VersionConfigName, texts);
    return summary;
}

}  // namespace kiln::tools
