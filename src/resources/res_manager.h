#pragma once
// ResManager: the single entry for loading assets by path, over the engine's asset loader
// (engine/asset_loader.h): package mode or loose-file mode, synchronous and asynchronous loads,
// group loads with one callback, and instances of object templates tracked so that despawning
// one releases its asset.
//
// Group loads call back once all their paths have completed; a path named twice is loaded once
// and has one entry; an empty group calls back at once. Spawn instantiates through
// TemplateAsset::Instantiate, the template's asset references loaded through this loader.
//
// Main thread only; the loader's completions arrive in the late-frame pass.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/callback.h"
#include "core/single_class.h"
#include "engine/asset_loader.h"
#include "engine/value.h"

namespace engine {
class SceneObject;
}

class ResManager : public SingleClass<ResManager> {
public:
    using LoadCallBack = Callback<std::string, engine::Object*, engine::Value>;
    using GroupLoadCallBack =
        Callback<std::vector<std::string>, std::map<std::string, engine::Object*>, engine::Value>;

    // Instance id of each scene object made by Spawn → the handle of its asset.
    static inline std::map<std::uint64_t, std::shared_ptr<engine::AssetHandle>> dicObjToAssets;
    // Extension (with its dot, exact) → asset type of group loads; other extensions load with the
    // generic type.
    static inline std::map<std::string, engine::AssetKind> typeDict;

    // Package mode from Global::IS_USEBUNDLES, the download queue as the loader's fetch hook,
    // then the loader initialises and calls one of the two.
    void Initalize(Callback<> onSuccess, Callback<std::string> onError);

    static engine::Object* Load(const std::string& path);
    static engine::Object* Load(const std::string& path, engine::AssetKind type);
    // `callback(path, object, extra)`, before returning when the asset is loaded; the object is
    // null when the load failed. The callback may be null.
    static void LoadAsync(const std::string& path, LoadCallBack callback, engine::Value extra = {});
    static void LoadAssetAsyncByGroup(const std::vector<std::string>& paths,
                                      GroupLoadCallBack callback, engine::Value extra = {});
    // Loads the template and instantiates it (active, named exactly like the template); logs
    // "load res fail:<path>" when it does not load, and an error when it is no template or does
    // not instantiate; the callback is called only with an instance.
    static void Spawn(const std::string& path, Callback<engine::SceneObject*> callback);
    // Releases and destroys an instance made by Spawn; anything else is left alone.
    static void Despawn(engine::SceneObject* obj);
    static void Unload(const std::string& path);
    static void UnloadAll();

    // The type of a group load of `path`, by its extension.
    static engine::AssetKind TypeOf(const std::string& path);
    // The process's asset loader.
    static engine::AssetLoader& Loader();

private:
    friend class SingleClass<ResManager>;
    ResManager();
};
