/*
 * Publishes the resource classes to a Lua state: ExportResources runs one helper per area, and
 * each helper registers its class tables on the state it is given. Where the script and C++ forms
 * agree, a member pointer is bound directly. A lambda stands where they differ: enums cross as
 * integers, a class table is turned into an asset kind or type info, an out parameter becomes a
 * second result, and a default argument becomes a shorter overload. The enum tables repeat the C++
 * numbers by hand, so both sides have to change together.
 */
#include "resources/lua_resources.h"

#include <memory>
#include <string>
#include <vector>

#include "engine/assets.h"
#include "engine/scene_object.h"
#include "engine/type_registry.h"
#include "engine/value.h"
#include "lua/class.h"
#include "lua/class_table.h"
#include "resources/asset_settings.h"
#include "resources/loader.h"
#include "resources/loader_queue.h"
#include "resources/object_operation.h"
#include "resources/object_pools.h"
#include "resources/res_manager.h"

namespace {

using Files = std::vector<std::shared_ptr<AssetFileInfo>>;

// Status crosses as the bare number of a LoadState, and scripts compare it with this enum table,
// where LoadComplete is 3. Numbers that differ from the C++ enumerators would break such
// comparisons without raising an error.
void ExportLoader(lua_State* L) {
    lua::RegisterEnum(L, "LoadState",
                      {{"Init", 0}, {"Loading", 1}, {"LoadFail", 2}, {"LoadComplete", 3}});
    lua::Class<Loader>(L, "Loader")
        .Constructor<std::string>()
        .StaticField("MaxRetryTimes", &Loader::MaxRetryTimes)
        .Field("uri", &Loader::uri)
        .Field("retryTimes", &Loader::retryTimes)
        .Method("Load", &Loader::Load)
        .Property(
            "Status", [](const Loader& l) { return static_cast<int>(l.Status()); },
            [](Loader& l, int status) { l.SetStatus(static_cast<LoadState>(status)); })
        .Property("Progress", &Loader::Progress)
        .Property("downloadedBytes", &Loader::downloadedBytes)
        .Property("error", [](const Loader& l) { return l.error(); })
        .Property("isDone", &Loader::isDone)
        .Method("Dispose", &Loader::Dispose)
        // The event OnStatusChange; subscribers are called with (status, loader).
        .Method("add_OnStatusChange", &Loader::add_OnStatusChange)
        .Method("remove_OnStatusChange", &Loader::remove_OnStatusChange);
}

// MaxLoadCount is bound to the C++ variable itself, so scripts and the queue work on one value.
// _curLoadCount gets only a getter, because it has to equal the length of the working list and a
// script write would break that.
void ExportLoaderQueue(lua_State* L) {
    using Queue = LoaderQueue;
    // State is exchanged as the WorkState number. Start acts only in state Wait, so a script that
    // assigns 2 makes the group startable again.
    lua::Class<Queue>(L, "LoaderQueue")
        .Enum("WorkState",
              {{"Success", 0}, {"Progressing", 1}, {"Wait", 2}, {"Failed", 3}, {"Canceled", 4}})
        .Enum("WorkPriority", {{"Low", 0}, {"Height", 1}})
        .StaticField("MaxLoadCount", &Queue::MaxLoadCount)
        .StaticProperty("_curLoadCount", [] { return Queue::_curLoadCount; })
        // `out loader` comes back as a second result: group, loader.
        .StaticFunction("Load",
                        [](const std::string& uri) {
                            // The group is fetched in a statement of its own because Load fills
                            // loader as it runs. Within a single tuple call the order of the
                            // arguments is not fixed, so loader could be copied while still null.
                            std::shared_ptr<Loader> loader;
                            auto group = Queue::Load(uri, loader);
                            return std::tuple(group, loader);
                        })
        .StaticFunction("Load",
                        [](const std::string& uri, const std::string& groupName) {
                            std::shared_ptr<Loader> loader;
                            auto group = Queue::Load(uri, loader, groupName);
                            return std::tuple(group, loader);
                        })
        .StaticFunction("Load", [](const Files& files) { return Queue::Load(files); })
        .StaticFunction("Load",
                        [](const Files& files, const std::string& groupName) {
                            // Leaves the group in Wait without starting it, unlike the single-file
                            // forms, so the script has to call group:Start() afterwards. The
                            // waiting list is shared, so another group's Start may take these
                            // files earlier.
                            return Queue::Load(files, groupName);
                        })
        // The group's own Load(uri, priority): an instance method, so `group:Load(uri, p)` and
        // the static `LoaderQueue.Load(...)` overloads above never meet.
        .Method("Load", [](Queue& q, const std::string& uri,
                           Queue::WorkPriority priority) { return q.Load(uri, priority); })
        .Method("Start", &Queue::Start)
        .Method("Pause", &Queue::Pause)
        .Method("Unpause", &Queue::Unpause)
        .Field("name", &Queue::name)
        .Property("LoadInfo", [](const Queue& q) { return q.LoadInfo(); })
        .Property(
            "State", [](const Queue& q) { return static_cast<int>(q.State()); },
            [](Queue& q, int state) { q.SetState(static_cast<Queue::WorkState>(state)); })
        .Property("Completed", &Queue::Completed, &Queue::SetCompleted)
        .Method("AddCompleted",
                [](Queue& q, Callback<std::shared_ptr<Queue>> handler) { q.AddCompleted(handler); })
        .Method("RemoveCompleted", [](Queue& q, Callback<std::shared_ptr<Queue>> handler) {
            q.RemoveCompleted(handler);
        });
}

// The asset type a class table stands for: an asset class, Object (any asset) or SceneObject
// (an object template); ArgumentError for any other class.
engine::AssetKind KindOf(const lua::ClassTable& T) {
    using namespace engine;
    // Built on the first call and kept. Two classes may share a kind: Object and Asset both stand
    // for any asset, SceneObject and TemplateAsset both for a template. The stored pointers stay
    // valid because type_info objects live until the program ends.
    static const std::vector<std::pair<const std::type_info*, AssetKind>> KINDS = {
        {&typeid(Object), AssetKind::Object},        {&typeid(Asset), AssetKind::Object},
        {&typeid(SceneObject), AssetKind::Template}, {&typeid(TemplateAsset), AssetKind::Template},
        {&typeid(TextAsset), AssetKind::Text},       {&typeid(Sprite), AssetKind::Sprite},
        {&typeid(Material), AssetKind::Material},    {&typeid(Shader), AssetKind::Shader},
        {&typeid(AudioClip), AssetKind::AudioClip}};
    for (const auto& [type, kind] : KINDS) {
        // Compares the type_info objects by value, since one type may have several of them across
        // shared libraries, at different addresses. The match is exact: a class derived from a
        // listed one needs its own row.
        if (*T.cls->type == *type) {
            return kind;
        }
    }
    throw ArgumentError(T.cls->name + " is not an asset type");
}

// Optional C++ arguments are spelled out as pairs of overloads, because a function pointer carries
// no default values. Load without a class asks for AssetKind::Object; with one, KindOf may raise
// ArgumentError before the loader is asked.
void ExportResManager(lua_State* L) {
    using Res = ResManager;
    using Paths = std::vector<std::string>;
    lua::Class<Res>(L, "ResManager")
        .StaticProperty("Instance", [] { return Res::Instance(); })
        .Method("Initalize", &Res::Initalize)
        .StaticFunction("Load", [](const std::string& path) { return Res::Load(path); })
        .StaticFunction("Load", [](const std::string& path,
                                   const lua::ClassTable& T) { return Res::Load(path, KindOf(T)); })
        .StaticFunction("LoadAsync",
                        [](const std::string& path, Res::LoadCallBack callback) {
                            Res::LoadAsync(path, std::move(callback));
                        })
        .StaticFunction(
            "LoadAsync",
            [](const std::string& path, Res::LoadCallBack callback, engine::Value extra) {
                Res::LoadAsync(path, std::move(callback), std::move(extra));
            })
        .StaticFunction("LoadAssetAsyncByGroup",
                        [](const Paths& paths, Res::GroupLoadCallBack callback) {
                            Res::LoadAssetAsyncByGroup(paths, std::move(callback));
                        })
        .StaticFunction(
            "LoadAssetAsyncByGroup",
            [](const Paths& paths, Res::GroupLoadCallBack callback, engine::Value extra) {
                Res::LoadAssetAsyncByGroup(paths, std::move(callback), std::move(extra));
            })
        .StaticFunction("Spawn", &Res::Spawn)
        .StaticFunction("Despawn", &Res::Despawn)
        .StaticFunction("Unload", &Res::Unload)
        .StaticFunction("UnloadAll", &Res::UnloadAll)
        // Extension → the class name of its asset type.
        .StaticProperty("typeDict", [] {
            // Each read builds a new map, so changes a script makes to the result do not reach the
            // C++ table that TypeOf searches.
            std::map<std::string, std::string> names;
            for (const auto& [extension, kind] : Res::typeDict) {
                names[extension] = engine::AssetKindName(kind);
            }
            return names;
        });
}

void ExportAssetRecords(lua_State* L) {
    using namespace Lumora;
    lua::RegisterEnum(L, "Lumora.GAME", {{"Mainshell", 0}, {"Brisal", 1}});
    lua::Class<GameplayAsset>(L, "Lumora.GameplayAsset")
        .Constructor<>()
        .Field("id", &GameplayAsset::id)
        .Field("gameName", &GameplayAsset::gameName)
        .Field("isInpackage", &GameplayAsset::isInpackage)
        .Field("isPreload", &GameplayAsset::isPreload)
        .Field("pathArrStr", &GameplayAsset::pathArrStr)
        .Field("depGame", &GameplayAsset::depGame);
    lua::Class<GameplayAssetRoot>(L, "Lumora.GameplayAssetRoot")
        .Constructor<>()
        .Field("gameplayNodes", &GameplayAssetRoot::gameplayNodes);
    lua::Class<GameAssetSetting>(L, "Lumora.GameAssetSetting")
        .Constructor<>()
        .Field("gameplayAsset", &GameAssetSetting::gameplayAsset);
    // AttachedGame is an enum member, so it needs a getter and setter that cast. Its numbers are
    // those of Lumora.GAME, where 1 is Brisal.
    lua::Class<ManualDependAsset>(L, "Lumora.ManualDependAsset")
        .Constructor<>()
        .Field("AssetPath", &ManualDependAsset::AssetPath)
        .Property(
            "AttachedGame",
            [](const ManualDependAsset& m) { return static_cast<int>(m.AttachedGame); },
            [](ManualDependAsset& m, int game) { m.AttachedGame = static_cast<GAME>(game); });
}

// Types are class tables; an object is any engine object, nil or a destroyed one (both -1).
void ExportObjectPools(lua_State* L) {
    using Optimize::ObjectPools;
    // The pools are keyed by the address of the type info, so both registration methods must
    // receive the same TypeInfo object for a class; they take it from the class table's cls.
    lua::Class<ObjectPools>(L, "Optimize.ObjectPools")
        .StaticProperty("Instance", [] { return ObjectPools::Instance(); })
        .Constant("MAX_OBJECTS", ObjectPools::MAX_OBJECTS)
        .Method("RegisterType",
                [](ObjectPools& pools, const lua::ClassTable& t) { pools.RegisterType(*t.cls); })
        .Method(
            "RegisterObject",
            [](ObjectPools& pools, const lua::ClassTable& t, const engine::Value& O) {
                engine::Object* object = engine::ObjectOf(O);
                // A null object has two causes. Nil passes IsNull and goes on to get -1; a number
                // or string does not, and is refused so that a wrong argument is not mistaken for
                // an absent object.
                if (object == nullptr && !O.IsNull()) {
                    throw engine::ArgumentError(
                        "ObjectPools.RegisterObject takes an engine object, not " + O.TypeName());
                }
                // The type is looked up before the object is tested, so an unregistered type
                // raises KeyNotFoundError even for nil.
                return pools.RegisterObject(*t.cls, object);
            })
        .Method("Clear", &ObjectPools::Clear);
}

// Objects are named by their ObjectPools ids.
void ExportObjectOperation(lua_State* L) {
    using Optimize::ObjectOperation;
    using SetIconAt = bool (ObjectOperation::*)(int, int, engine::Vector3);
    using SetIcon = bool (ObjectOperation::*)(int, int);
    // SetRendererSpriteIcon is overloaded, so its bare address is ambiguous; the casts select the
    // forms with and without a position.
    lua::Class<ObjectOperation>(L, "Optimize.ObjectOperation")
        .StaticProperty("Instance", [] { return ObjectOperation::Instance(); })
        .Method("SetRendererSpriteIcon",
                static_cast<SetIconAt>(&ObjectOperation::SetRendererSpriteIcon))
        .Method("SetRendererSpriteIcon",
                static_cast<SetIcon>(&ObjectOperation::SetRendererSpriteIcon))
        .Method("SetRendererEnabled", &ObjectOperation::SetRendererEnabled)
        .Method("RemoveRendererSpriteIcon", &ObjectOperation::RemoveRendererSpriteIcon)
        .Method("SetSortingGroup", &ObjectOperation::SetSortingGroup)
        .Method("GetDynamicIcon", &ObjectOperation::GetDynamicIcon);
}

}  // namespace

void ExportResources(lua_State* L) {
    ExportLoader(L);
    ExportLoaderQueue(L);
    ExportResManager(L);
    ExportAssetRecords(L);
    ExportObjectPools(L);
    ExportObjectOperation(L);
}
