/*
 * Loads assets through one shared engine loader and keeps track of the scene objects spawned from
 * them. Requests go to that loader, and asynchronous ones answer through the handle's completion
 * callback. Spawn pairs each instance with a loader reference and an entry in dicObjToAssets;
 * Despawn uses the entry to undo both. Initalize has to configure the loader before packages are
 * used.
 */
#include "resources/res_manager.h"

#include <set>
#include <utility>

#include "core/global.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/scene_object.h"
#include "resources/package_fetch.h"

ResManager::ResManager() {
    typeDict = {{".prefab", engine::AssetKind::Template},
                {".txt", engine::AssetKind::Text},
                {".mat", engine::AssetKind::Material},
                {".shader", engine::AssetKind::Shader},
                {".png", engine::AssetKind::Sprite}};
}

// Constructed on first use and then shared by all callers, so references taken in Spawn and
// released in Despawn count on the same loader.
engine::AssetLoader& ResManager::Loader() {
    static engine::AssetLoader loader;
    return loader;
}

void ResManager::Initalize(Callback<> onSuccess, Callback<std::string> onError) {
    engine::AssetLoader& loader = Loader();
    // The mode and the fetch hook are set before Initialize, so they are in place for whatever it
    // loads.
    loader.SetPackageMode(Global::IS_USEBUNDLES);
    loader.SetFetchHook(DownloadQueueFetch());
    loader.Initialize(
        [onSuccess] {
            if (onSuccess) {
                onSuccess();
            }
        },
        [onError](const std::string& message) {
            if (onError) {
                onError(message);
            }
        });
}

// Only a dot after the last slash starts an extension: "ui/icon.png" gives Sprite, while
// "v1.2/data" gives Object. The lookup is case-sensitive, so ".PNG" also gives Object.
engine::AssetKind ResManager::TypeOf(const std::string& path) {
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        if (const auto found = typeDict.find(path.substr(dot)); found != typeDict.end()) {
            return found->second;
        }
    }
    return engine::AssetKind::Object;
}

engine::Object* ResManager::Load(const std::string& path) {
    return Load(path, engine::AssetKind::Object);
}

engine::Object* ResManager::Load(const std::string& path, engine::AssetKind type) {
    return Loader().Load(path, type)->GetAsset();
}

void ResManager::LoadAsync(const std::string& path, LoadCallBack callback, engine::Value extra) {
    Loader().LoadAsync(path)->OnCompleted(
        [callback = std::move(callback), extra = std::move(extra)](engine::AssetHandle& handle) {
            if (callback) {
                callback(handle.Path(), handle.GetAsset(), extra);
            }
        });
}

void ResManager::LoadAssetAsyncByGroup(const std::vector<std::string>& paths,
                                       GroupLoadCallBack callback, engine::Value extra) {
    struct Group {
        std::vector<std::string> paths;
        std::map<std::string, engine::Object*> results;
        std::size_t expected = 0;
        GroupLoadCallBack callback;
        engine::Value extra;
    };
    auto group = std::make_shared<Group>();
    group->paths = paths;
    // Counts distinct paths, because results holds one entry per path. For a, b, a the group
    // expects 2 and loads two files, while the callback still receives all three paths.
    group->expected = std::set<std::string>(paths.begin(), paths.end()).size();
    group->callback = std::move(callback);
    group->extra = std::move(extra);
    const auto finish = [](Group& g) {
        if (g.callback) {
            g.callback(g.paths, g.results, g.extra);
        }
    };
    // With no paths there is no completion to trigger the callback, so it is called at once.
    if (group->expected == 0) {
        finish(*group);
        return;
    }
    std::set<std::string> started;
    for (const auto& path : paths) {
        if (!started.insert(path).second) {
            continue;
        }
        Loader()
            .LoadAsync(path, TypeOf(path))
            ->OnCompleted([group, finish](engine::AssetHandle& h) {
                // A null asset is stored too, so a file that failed to load still counts and the
                // group can finish.
                group->results[h.Path()] = h.GetAsset();
                if (group->results.size() == group->expected) {
                    finish(*group);
                }
            });
    }
}

void ResManager::Spawn(const std::string& path, Callback<engine::SceneObject*> callback) {
    std::shared_ptr<engine::AssetHandle> handle = Loader().LoadAsync(path);
    // The handle is captured so that it can be stored beside the instance, which keeps it alive
    // until Despawn or UnloadAll.
    handle->OnCompleted([handle, callback = std::move(callback)](engine::AssetHandle& done) {
        engine::Asset* asset = done.GetAsset();
        if (asset == nullptr) {
            engine::Log::Error("load res fail:" + done.Path());
            return;
        }
        const auto* original = dynamic_cast<const engine::TemplateAsset*>(asset);
        if (original == nullptr) {
            engine::Log::Error("cannot spawn {0}: it is a {1}, not an object template", done.Path(),
                               engine::AssetKindName(asset->Kind()));
            return;
        }
        engine::SceneObject* instance = nullptr;
        try {
            instance = original->Instantiate(nullptr, &Loader());
        } catch (const std::exception& e) {
            // The error names the template and the place in it.
            engine::Log::Error("cannot spawn {0}", e.what());
            return;
        }
        if (!instance->GetActiveSelf()) {
            instance->SetActive(true);
        }
        instance->SetName(original->GetName());
        // Reached only when an instance exists, so the failures above take no reference. The entry
        // is stored before the callback runs, which lets the callback despawn the instance
        // straight away.
        Loader().AddReference(done.Path());
        dicObjToAssets[instance->GetInstanceId()] = handle;
        if (callback) {
            callback(instance);
        }
    });
}

void ResManager::Despawn(engine::SceneObject* obj) {
    if (obj == nullptr) {
        return;
    }
    // Objects without an entry, because Spawn did not make them or they were already despawned,
    // are left untouched.
    const auto found = dicObjToAssets.find(obj->GetInstanceId());
    if (found == dicObjToAssets.end()) {
        return;
    }
    // Moved out before the erase, which destroys the entry, because the path is still needed to
    // release the reference.
    const std::shared_ptr<engine::AssetHandle> handle = std::move(found->second);
    dicObjToAssets.erase(found);
    Loader().ReleaseReference(handle->Path());
    engine::Engine::Destroy(obj);
}

void ResManager::Unload(const std::string& path) {
    Loader().Unload(path);
}

void ResManager::UnloadAll() {
    // Drops the handles held for spawned instances. The instances are not destroyed here, and a
    // later Despawn finds no entry for them and returns.
    dicObjToAssets.clear();
    Loader().UnloadAll();
}
