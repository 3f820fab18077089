#include "engine/asset_loader.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/application.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/log.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// A relative path of non-empty segments, none "." or "..", without back-slashes or NUL: it
// names a file inside its folder. Manifests come from downloads, so package names are checked
// the same way as asset paths.
bool IsInsidePath(const std::string& path) {
    if (path.empty() || path.front() == '/' || path.find('\\') != std::string::npos ||
        path.find('\0') != std::string::npos) {
        return false;
    }
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view segment(path.data() + start, end - start);
        if (segment.empty() || segment == "." || segment == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

std::optional<std::string> ReadFile(const fs::path& file) {
    std::error_code ignored;
    if (!fs::is_regular_file(file, ignored)) {
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        throw Error("cannot read " + file.string());
    }
    return bytes;
}

}  // namespace

void AssetHandle::OnCompleted(Completion completion) {
    if (!completion) {
        return;
    }
    if (m_done) {
        completion(*this);
    } else {
        m_completions.push_back(std::move(completion));
    }
}

void AssetHandle::Complete(const std::shared_ptr<Asset>& asset) {
    m_done = true;
    m_asset = asset && asset->Is(m_kind) ? ObjectRef<Asset>(asset) : ObjectRef<Asset>();
    for (auto& completion : std::exchange(m_completions, {})) {
        completion(*this);
    }
}

AssetLoader::~AssetLoader() {
    *m_self = nullptr;
    if (m_frameHandler) {
        Engine::RemoveLateFrameHandler(*m_frameHandler);
    }
}

std::shared_ptr<AssetPackage> AssetLoader::OpenPackageFile(const std::string& fileName) const {
    if (!IsInsidePath(fileName)) {
        throw ArgumentError("package file \"" + fileName + "\" is not a path inside the store");
    }
    for (const std::string& folder :
         {Application::PersistentDataPath(), Application::ContentPath()}) {
        if (auto archive = AssetPackage::LoadFromFile((fs::path(folder) / fileName).string())) {
            return archive;
        }
    }
    return nullptr;
}

void AssetLoader::Initialize(const std::function<void()>& onSuccess,
                             const std::function<void(const std::string&)>& onError) {
    m_store = Application::PersistentDataPath();
    m_content = Application::ContentPath();
    std::error_code error;
    if (!m_packageMode) {
        if (!fs::is_directory(m_content, error)) {
            if (onError) {
                onError("the content folder \"" + m_content + "\" does not exist");
            }
            return;
        }
    } else {
        AssetManifest merged;
        try {
            std::vector<fs::path> games;
            if (fs::is_directory(m_store, error)) {
                for (const auto& entry : fs::directory_iterator(m_store)) {
                    if (entry.is_directory()) {
                        games.push_back(entry.path() / AssetManifest::FILE_NAME);
                    }
                }
            }
            std::sort(games.begin(), games.end());
            for (const auto& file : games) {
                if (const auto text = ReadFile(file)) {
                    merged.Merge(AssetManifest::Parse(*text, file.string()), file.string());
                }
            }
        } catch (const std::exception& e) {
            if (onError) {
                onError(e.what());
            }
            return;
        }
        m_manifest = std::move(merged);
    }
    if (onSuccess) {
        onSuccess();
    }
}

std::shared_ptr<AssetHandle> AssetLoader::Load(const std::string& path, AssetKind kind) {
    auto handle = std::make_shared<AssetHandle>(path, kind);
    handle->Complete(Obtain(path));
    return handle;
}

std::shared_ptr<AssetHandle> AssetLoader::LoadAsync(const std::string& path, AssetKind kind) {
    auto handle = std::make_shared<AssetHandle>(path, kind);
    if (const auto loaded = m_assets.find(path); loaded != m_assets.end()) {
        handle->Complete(loaded->second.asset);
        return handle;
    }
    const bool started = m_pending.contains(path);
    Pending& pending = m_pending[path];
    pending.handles.push_back(handle);
    if (started) {
        return handle;
    }
    const std::string* package = m_packageMode ? m_manifest.PackageOf(path) : nullptr;
    if (package != nullptr && m_fetch) {
        std::vector<std::string> missing;
        try {
            for (const auto& file : PackageClosure(*package)) {
                std::error_code ignored;
                if (!fs::is_regular_file(fs::path(m_store) / file, ignored)) {
                    missing.push_back(file);
                }
            }
        } catch (const Error&) {
            missing.clear();  // a bad manifest: the load reports it
        }
        for (const auto& file : missing) {
            pending.fetching.insert(file);
        }
        for (const auto& file : missing) {
            Log::Info("fetching the asset package {0} for {1}", file, path);
            m_fetch(file, [self = m_self, path, file](bool ok) {
                if (*self != nullptr) {
                    (*self)->Fetched(path, file, ok);
                }
            });
        }
        if (!missing.empty()) {
            return handle;
        }
    }
    Schedule(path);
    return handle;
}

void AssetLoader::Fetched(const std::string& path, const std::string& package, bool ok) {
    const auto pending = m_pending.find(path);
    if (pending == m_pending.end() || pending->second.fetching.erase(package) == 0) {
        return;  // unloaded meanwhile
    }
    if (!ok) {
        Log::Warning("cannot load {0}: the asset package {1} could not be fetched", path, package);
        pending->second.failed = true;
    }
    if (pending->second.fetching.empty()) {
        Schedule(path);
    }
}

void AssetLoader::Schedule(const std::string& path) {
    m_scheduled.push_back(path);
    if (!m_frameHandler) {
        m_frameHandler = Engine::AddLateFrameHandler([self = m_self] {
            if (*self != nullptr) {
                (*self)->RunScheduled();
            }
        });
    }
}

void AssetLoader::RunScheduled() {
    Engine::RemoveLateFrameHandler(*m_frameHandler);
    m_frameHandler.reset();
    for (const auto& path : std::exchange(m_scheduled, {})) {
        const auto found = m_pending.find(path);
        if (found == m_pending.end()) {
            continue;
        }
        Pending pending = std::move(found->second);
        m_pending.erase(found);
        const std::shared_ptr<Asset> asset = pending.failed ? nullptr : Obtain(path);
        for (const auto& handle : pending.handles) {
            handle->Complete(asset);
        }
    }
}

std::shared_ptr<Asset> AssetLoader::Obtain(const std::string& path) {
    if (const auto loaded = m_assets.find(path); loaded != m_assets.end()) {
        return loaded->second.asset;
    }
    try {
        if (!IsInsidePath(path)) {
            throw ArgumentError("not an asset path");
        }
        std::string package;
        std::shared_ptr<Asset> asset = Read(path, package);
        m_assets[path] = Loaded{asset, 0, std::move(package)};
        return asset;
    } catch (const std::exception& e) {
        Log::Warning("cannot load the asset \"{0}\": {1}", path, e.what());
        return nullptr;
    }
}

std::shared_ptr<Asset> AssetLoader::Read(const std::string& path, std::string& package) {
    if (!m_packageMode) {
        return ReadLoose(path);
    }
    const std::string* holder = m_manifest.PackageOf(path);
    if (holder == nullptr) {
        throw KeyNotFoundError("no asset package holds it");
    }
    package = *holder;
    return ReadPackaged(path, package);
}

std::shared_ptr<Asset> AssetLoader::ReadLoose(const std::string& path) {
    const fs::path root(m_content);
    auto bytes = ReadFile(root / path);
    if (!bytes) {
        throw KeyNotFoundError("no such file in " + m_content);
    }
    const auto meta = AssetKindOf(path) == AssetKind::Sprite ? ReadFile(root / SpriteMetaPath(path))
                                                             : std::nullopt;
    return MakeAsset(path, std::move(*bytes), meta);
}

std::shared_ptr<Asset> AssetLoader::ReadPackaged(const std::string& path,
                                                 const std::string& package) {
    // An open package has its dependencies open too.
    if (!m_packages.contains(package)) {
        for (const auto& file : PackageClosure(package)) {
            std::error_code ignored;
            if (!m_packages.contains(file) &&
                !fs::is_regular_file(fs::path(m_store) / file, ignored)) {
                throw KeyNotFoundError("the asset package " + file + " is not in the store");
            }
        }
    }
    OpenPackages(package);
    try {
        const AssetPackage& archive = *m_packages.at(package).archive;
        auto bytes = archive.LoadAsset(path);
        if (!bytes) {
            throw KeyNotFoundError("the asset package " + package + " does not hold it");
        }
        const auto meta = AssetKindOf(path) == AssetKind::Sprite
                              ? archive.LoadAsset(SpriteMetaPath(path))
                              : std::nullopt;
        return MakeAsset(path, std::move(*bytes), meta);
    } catch (...) {
        ClosePackage(package);
        throw;
    }
}

std::vector<std::string> AssetLoader::PackageClosure(const std::string& package) const {
    std::vector<std::string> closure;
    std::vector<std::string> chain;
    const std::function<void(const std::string&)> visit = [&](const std::string& file) {
        if (std::find(chain.begin(), chain.end(), file) != chain.end()) {
            throw FormatError("the asset packages depend on each other in a cycle through " + file);
        }
        if (std::find(closure.begin(), closure.end(), file) != closure.end()) {
            return;
        }
        if (!IsInsidePath(file)) {
            throw FormatError("\"" + file + "\" is not a package file name of the store");
        }
        chain.push_back(file);
        for (const auto& dep : m_manifest.DependenciesOf(file)) {
            visit(dep);
        }
        chain.pop_back();
        closure.push_back(file);
    };
    visit(package);
    return closure;
}

void AssetLoader::OpenPackages(const std::string& package) {
    if (const auto open = m_packages.find(package); open != m_packages.end()) {
        ++open->second.users;
        return;
    }
    const auto& dependencies = m_manifest.DependenciesOf(package);
    std::size_t opened = 0;
    try {
        for (; opened < dependencies.size(); ++opened) {
            OpenPackages(dependencies[opened]);
        }
        auto archive = AssetPackage::LoadFromFile((fs::path(m_store) / package).string());
        if (!archive) {
            throw KeyNotFoundError("the asset package " + package + " is not in the store");
        }
        m_packages[package] = OpenPackage{std::move(archive), 1};
        Log::Info("open asset package {0}", package);
    } catch (...) {
        while (opened > 0) {
            ClosePackage(dependencies[--opened]);
        }
        throw;
    }
}

void AssetLoader::ClosePackage(const std::string& package) {
    const auto open = m_packages.find(package);
    if (open == m_packages.end() || --open->second.users > 0) {
        return;
    }
    m_packages.erase(open);
    Log::Info("close asset package {0}", package);
    const auto& dependencies = m_manifest.DependenciesOf(package);
    for (auto dep = dependencies.rbegin(); dep != dependencies.rend(); ++dep) {
        ClosePackage(*dep);
    }
}

void AssetLoader::Drop(std::map<std::string, Loaded>::iterator entry) {
    const std::string package = std::move(entry->second.package);
    m_assets.erase(entry);
    if (!package.empty()) {
        ClosePackage(package);
    }
}

void AssetLoader::AddReference(const std::string& path) {
    const auto loaded = m_assets.find(path);
    if (loaded == m_assets.end()) {
        throw InvalidOperationError("the asset \"" + path + "\" is not loaded");
    }
    ++loaded->second.references;
}

void AssetLoader::ReleaseReference(const std::string& path) {
    const auto loaded = m_assets.find(path);
    if (loaded == m_assets.end() || loaded->second.references == 0) {
        throw InvalidOperationError("the asset \"" + path + "\" holds no reference to release");
    }
    if (--loaded->second.references == 0) {
        Drop(loaded);
    }
}

int AssetLoader::ReferenceCount(const std::string& path) const {
    const auto loaded = m_assets.find(path);
    return loaded != m_assets.end() ? loaded->second.references : 0;
}

void AssetLoader::Unload(const std::string& path) {
    const auto loaded = m_assets.find(path);
    if (loaded != m_assets.end() && loaded->second.references == 0) {
        Drop(loaded);
    }
}

void AssetLoader::UnloadAll() {
    auto pending = std::exchange(m_pending, {});
    m_scheduled.clear();
    if (m_frameHandler) {
        Engine::RemoveLateFrameHandler(*m_frameHandler);
        m_frameHandler.reset();
    }
    m_assets.clear();
    for (const auto& [package, open] : std::exchange(m_packages, {})) {
        Log::Info("close asset package {0}", package);
    }
    for (auto& [path, load] : pending) {
        for (const auto& handle : load.handles) {
            handle->Complete(nullptr);
        }
    }
}

}  // namespace engine
