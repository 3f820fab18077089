#pragma once
// AssetLoader: loads assets by path, from asset packages ("package mode") or from loose files
// ("loose-file mode").
//
// Package mode: Initialize reads the asset manifest of every installed game
// ("<store>/<gameName>/assetManifest.json", AssetManifest) from the persistent store
// (Application::PersistentDataPath). Loading an asset opens the package holding it, after the
// packages it depends on (depth first, each once); an open package stays open while an asset
// loaded from it, or a package depending on it, is loaded, and closes when the last of them is
// unloaded, before the packages it depends on. A package file missing from the store is fetched
// through the fetch hook (the resources layer installs one that downloads and verifies it) by
// asynchronous loads; a synchronous load of an asset whose packages are not all in the store
// yields null.
// Loose-file mode: an asset path names a file below the content folder
// (Application::ContentPath), so the same paths load the same objects without packing.
//
// Loaded assets are kept by path until unloaded. Each spawned instance holds one reference
// (AddReference); releasing the last one unloads the asset. Unload(path) unloads an asset no
// instance holds (one that is held goes with its last reference); UnloadAll unloads everything
// and closes every package. Unloaded assets read as null through every handle.
//
// Failures yield null assets and a logged warning naming the path and the cause. Main thread
// only: asynchronous loads complete in the late-frame pass (or, for a loaded asset, at once).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/asset_manifest.h"
#include "engine/asset_package.h"
#include "engine/assets.h"

namespace engine {

// One load request: the path asked for, the kind, and the asset once done (null when the load
// failed or the asset is not of that kind).
class AssetHandle {
public:
    using Completion = std::function<void(AssetHandle&)>;

    AssetHandle(std::string path, AssetKind kind) : m_path(std::move(path)), m_kind(kind) {}

    const std::string& Path() const { return m_path; }
    AssetKind Kind() const { return m_kind; }
    bool IsDone() const { return m_done; }
    // The asset, or null (not done, failed, unloaded since).
    Asset* GetAsset() const { return m_asset.Get(); }
    // Called once when the load completes; at once when it has completed.
    void OnCompleted(Completion completion);

private:
    friend class AssetLoader;
    void Complete(const std::shared_ptr<Asset>& asset);

    std::string m_path;
    AssetKind m_kind;
    bool m_done = false;
    ObjectRef<Asset> m_asset;
    std::vector<Completion> m_completions;
};

class AssetLoader {
public:
    // Fetches a package file into the store; `done(true)` once it is there and verified,
    // `done(false)` when it cannot be had.
    using FetchDone = std::function<void(bool ok)>;
    using FetchHook = std::function<void(const std::string& fileName, FetchDone done)>;

    AssetLoader() = default;
    ~AssetLoader();
    AssetLoader(const AssetLoader&) = delete;
    AssetLoader& operator=(const AssetLoader&) = delete;

    void SetPackageMode(bool packageMode) { m_packageMode = packageMode; }
    bool PackageMode() const { return m_packageMode; }
    void SetFetchHook(FetchHook hook) { m_fetch = std::move(hook); }

    // Reads the manifests (package mode) or checks the content folder (loose-file mode), then
    // calls `onSuccess`, or `onError` with the reason. Loaded assets stay loaded.
    void Initialize(const std::function<void()>& onSuccess,
                    const std::function<void(const std::string&)>& onError);

    std::shared_ptr<AssetHandle> Load(const std::string& path, AssetKind kind = AssetKind::Object);
    std::shared_ptr<AssetHandle> LoadAsync(const std::string& path,
                                           AssetKind kind = AssetKind::Object);

    // References of spawned instances. Releasing the last one of an asset unloads it; a release
    // of an asset that holds none is refused with InvalidOperationError.
    void AddReference(const std::string& path);
    void ReleaseReference(const std::string& path);
    int ReferenceCount(const std::string& path) const;

    // A package file opened as it is, outside the manifest (the script package
    // "mainshell/luacode.kiln3d"): from the persistent store, else from the packaged content
    // folder; null when neither has it. `fileName` must name a file inside those folders
    // (ArgumentError otherwise); FormatError when the file is not a package.
    std::shared_ptr<AssetPackage> OpenPackageFile(const std::string& fileName) const;

    void Unload(const std::string& path);
    // Also completes every pending load with null.
    void UnloadAll();

    bool IsLoaded(const std::string& path) const { return m_assets.contains(path); }
    bool IsPackageOpen(const std::string& package) const { return m_packages.contains(package); }
    const AssetManifest& Manifest() const { return m_manifest; }

private:
    struct Loaded {
        std::shared_ptr<Asset> asset;
        int references = 0;
        std::string package;  // empty in loose-file mode
    };
    struct OpenPackage {
        std::shared_ptr<AssetPackage> archive;
        int users = 0;
    };
    struct Pending {
        std::vector<std::shared_ptr<AssetHandle>> handles;
        std::set<std::string> fetching;  // package files still on their way
        bool failed = false;
    };

    // The asset of `path`, loading it when it is not loaded; null (and a warning) on failure.
    std::shared_ptr<Asset> Obtain(const std::string& path);
    std::shared_ptr<Asset> Read(const std::string& path, std::string& package);
    std::shared_ptr<Asset> ReadLoose(const std::string& path);
    std::shared_ptr<Asset> ReadPackaged(const std::string& path, const std::string& package);
    // `package` and everything it depends on, depth first, dependencies before dependants;
    // FormatError for a cycle or a name outside the store.
    std::vector<std::string> PackageClosure(const std::string& package) const;
    // Opens `package` after its dependencies (or counts one more user); its closure is checked.
    void OpenPackages(const std::string& package);
    void ClosePackage(const std::string& package);
    void Drop(std::map<std::string, Loaded>::iterator entry);

    void Fetched(const std::string& path, const std::string& package, bool ok);
    // Completes the pending loads of `path` in the next late-frame pass.
    void Schedule(const std::string& path);
    void RunScheduled();

    bool m_packageMode = true;
    FetchHook m_fetch;
    std::string m_store;
    std::string m_content;
    AssetManifest m_manifest;
    std::map<std::string, Loaded> m_assets;
    std::map<std::string, OpenPackage> m_packages;
    std::map<std::string, Pending> m_pending;
    std::vector<std::string> m_scheduled;
    std::optional<std::uint64_t> m_frameHandler;
    // Shared with fetch completions, so one that arrives after the loader is gone does nothing.
    std::shared_ptr<AssetLoader*> m_self = std::make_shared<AssetLoader*>(this);
};

}  // namespace engine
