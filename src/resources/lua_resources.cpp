#include "resources/lua_resources.h"

#include <memory>
#include <string>
#include <vector>

#include "lua/class.h"
#include "resources/loader.h"
#include "resources/loader_queue.h"

namespace {

using Files = std::vector<std::shared_ptr<AssetFileInfo>>;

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

void ExportLoaderQueue(lua_State* L) {
    using Queue = LoaderQueue;
    lua::Class<Queue>(L, "LoaderQueue")
        .Enum("WorkState",
              {{"Success", 0}, {"Progressing", 1}, {"Wait", 2}, {"Failed", 3}, {"Canceled", 4}})
        .Enum("WorkPriority", {{"Low", 0}, {"Height", 1}})
        .StaticField("MaxLoadCount", &Queue::MaxLoadCount)
        .StaticProperty("_curLoadCount", [] { return Queue::_curLoadCount; })
        // `out loader` comes back as a second result: group, loader.
        .StaticFunction("Load",
                        [](const std::string& uri) {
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

}  // namespace

void ExportResources(lua_State* L) {
    ExportLoader(L);
    ExportLoaderQueue(L);
}
