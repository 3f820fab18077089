/*
 * Binds the core classes to a Lua VM, with ExportCore calling one function per area. Code beyond
 * plain binding sits where Lua and the host differ: Lua functions are refused as work for worker
 * threads, Lua tables with an Update function get adapters owned by their VM, and stored objects
 * pass through an encoder and a decoder between Lua values and the binary form. The Stack
 * specializations connect ScriptObject, HostObject and StackArgument to the passing of arguments
 * and results, so that the KilnSetting lambdas need little stack handling of their own.
 */
#include "core/lua_core.h"

#include "core/events_define.h"
#include "core/game_timer.h"
#include "core/global.h"
#include "core/kiln_setting.h"
#include "core/messenger.h"
#include "core/messenger_exporter.h"
#include "core/thread_manager.h"
#include "core/thread_task.h"
#include "core/version.h"
#include "lua/class.h"
#include "lua/class_table.h"

#include <algorithm>
#include <unordered_map>

namespace {

using engine::Value;

// Broadcast and ForceBroadcast are bound once per argument count, from none to three, because each
// lambda takes a fixed number of arguments. A further count needs a further lambda for both.
void ExportMessenger(lua_State* L) {
    // Scripts send events with arguments of any type and listen without arguments; every
    // event also reaches their global "Broadcast" with its arguments.
    lua::Class<Messenger>(L, "Messenger")
        .StaticFunction("AddListener",
                        [](const std::string& type, Callback<> handler) {
                            Messenger::AddListener(type, std::move(handler));
                        })
        .StaticFunction("RemoveListener",
                        [](const std::string& type, Callback<> handler) {
                            Messenger::RemoveListener(type, std::move(handler));
                        })
        .StaticFunction("Broadcast", [](const std::string& type) { Messenger::Broadcast(type); })
        .StaticFunction("Broadcast",
                        [](const std::string& type, Value a) { Messenger::Broadcast(type, a); })
        .StaticFunction("Broadcast", [](const std::string& type, Value a,
                                        Value b) { Messenger::Broadcast(type, a, b); })
        .StaticFunction("Broadcast", [](const std::string& type, Value a, Value b,
                                        Value c) { Messenger::Broadcast(type, a, b, c); })
        .StaticFunction("ForceBroadcast",
                        [](const std::string& type) { Messenger::ForceBroadcast(type); })
        .StaticFunction("ForceBroadcast", [](const std::string& type,
                                             Value a) { Messenger::ForceBroadcast(type, a); })
        .StaticFunction("ForceBroadcast", [](const std::string& type, Value a,
                                             Value b) { Messenger::ForceBroadcast(type, a, b); })
        .StaticFunction("ForceBroadcast", [](const std::string& type, Value a, Value b,
                                             Value c) { Messenger::ForceBroadcast(type, a, b, c); })
        .StaticFunction("Update", &Messenger::Update)
        .StaticFunction("MarkAsPermanent",
                        [](const std::string& type) { Messenger::MarkAsPermanent(type); })
        .StaticFunction("Cleanup", &Messenger::Cleanup)
        .StaticFunction("PrintEventTable", &Messenger::PrintEventTable)
        // Scripts' listeners are Callback: the checks test that type against the entry.
        .StaticFunction("OnListenerAdding",
                        [](const std::string& type, const Callback<>& listener) {
                            Messenger::OnListenerAdding(type, listener);
                        })
        .StaticFunction("OnListenerRemoving",
                        [](const std::string& type, const Callback<>& listener) {
                            Messenger::OnListenerRemoving(type, listener);
                        })
        .StaticFunction("OnListenerRemoved",
                        [](const std::string& type) { Messenger::OnListenerRemoved(type); })
        .StaticFunction("OnBroadcasting",
                        [](const std::string& type) { Messenger::OnBroadcasting(type); })
        .StaticFunction(
            "CreateBroadcastSignatureException",
            [](const std::string& type) {
                // The exception is built but not thrown; the script receives its message as a
                // string.
                return std::string(Messenger::CreateBroadcastSignatureException(type).what());
            })
        .StaticProperty("permanentMessages", [] { return Messenger::permanentMessages; });

    lua::Class<MessengerExporter>(L, "MessengerExporter").StaticProperty("Types", [] {
        return MessengerExporter::TypeNames();
    });
}

void ExportGameTimer(lua_State* L) {
    // The casts name one C++ overload each, since the bare member name would be ambiguous. The
    // overloads differ in argument count: four without the kind, which makes an interval timer,
    // and five with it.
    lua::Class<GameTimer>(L, "GameTimer")
        .StaticProperty("Instance", [] { return GameTimer::Instance(); })
        .StaticField("SPEED", &GameTimer::SPEED)
        .Enum("METHOD", {{"METHOD_FUN", GameTimer::METHOD_FUN},
                         {"METHOD_ENTERFRAME", GameTimer::METHOD_ENTERFRAME}})
        .Method("Start", &GameTimer::Start)
        .Method("Stop", &GameTimer::Stop)
        .Method("Update", &GameTimer::Update)
        .Method("RegisterTimerEvent",
                static_cast<std::uint32_t (GameTimer::*)(double, Callback<Value>, std::uint32_t,
                                                         Value)>(&GameTimer::RegisterTimerEvent))
        .Method("RegisterTimerEvent", static_cast<std::uint32_t (GameTimer::*)(
                                          double, int, Callback<Value>, std::uint32_t, Value)>(
                                          &GameTimer::RegisterTimerEvent))
        .Method("UnregisterTimerEvent", &GameTimer::UnregisterTimerEvent)
        .Method("HasTimerEvent", &GameTimer::HasTimerEvent)
        .Method("GetTimerRunCount", &GameTimer::GetTimerRunCount)
        .Method("ClearAllEvents", &GameTimer::ClearAllEvents);

    // A node built by a script stands alone and is never run by the timer: GameTimer runs only the
    // nodes that RegisterTimerEvent creates in its private deque.
    lua::Class<TimerNode>(L, "TimerNode")
        .Constructor([](std::uint32_t id, double startTime, int type, Callback<Value> func,
                        Value data, std::uint32_t runCount, double timeSpan, std::string info) {
            return std::make_shared<TimerNode>(id, startTime, type, std::move(func),
                                               std::move(data), runCount, timeSpan,
                                               std::move(info));
        })
        .Field("m_eventId", &TimerNode::m_eventId)
        .Field("m_startTime", &TimerNode::m_startTime)
        .Field("m_type", &TimerNode::m_type)
        .Field("m_func", &TimerNode::m_func)
        .Field("m_data", &TimerNode::m_data)
        .Field("m_runCount", &TimerNode::m_runCount)
        .Field("m_timeSpan", &TimerNode::m_timeSpan)
        .Field("m_curCount", &TimerNode::m_curCount)
        .Field("m_isValid", &TimerNode::m_isValid)
        .Field("m_info", &TimerNode::m_info);
}

void ExportGlobal(lua_State* L) {
    // StaticField takes the address of a variable. LUA_BASE_PATH sits behind a function that
    // computes it on first use, so it is bound through a getter and a setter; taking its address
    // here would compute the path during the export.
    lua::Class<Global>(L, "Global")
        .Constant("BundleExtName", Global::BundleExtName)
        .Constant("MainGameName", Global::MainGameName)
        .Constant("AssetVersionFileName", Global::AssetVersionFileName)
        .Constant("AssetListFileName", Global::AssetListFileName)
        .Constant("VersionConfigName", Global::VersionConfigName)
        .Constant("RunModeConfigName", Global::RunModeConfigName)
        .Constant("KILN_KEY_HOTSERVERURL", Global::KILN_KEY_HOTSERVERURL)
        .Constant("FRAMERATE", Global::FRAMERATE)
        .Constant("NET_TIME_OUT", Global::NET_TIME_OUT)
        .Constant("HOT_TIME_OUT", Global::HOT_TIME_OUT)
        .Constant("LOADING_SHOW_TIME", Global::LOADING_SHOW_TIME)
        .StaticField("ASSET_BASE_PATH", &Global::ASSET_BASE_PATH)
        .StaticProperty(
            "LUA_BASE_PATH", [] { return Global::LUA_BASE_PATH(); },
            [](std::string path) { Global::LUA_BASE_PATH() = std::move(path); })
        .StaticField("LuaBundleMode", &Global::LuaBundleMode)
        .StaticField("KILN_IPHONE", &Global::KILN_IPHONE)
        .StaticField("KILN_ANDROID", &Global::KILN_ANDROID)
        .StaticField("KILN_EDITOR", &Global::KILN_EDITOR)
        .StaticField("IS_EDITOR", &Global::IS_EDITOR)
        .StaticField("IS_INITLUA", &Global::IS_INITLUA)
        .StaticField("version", &Global::version)
        .StaticField("channel", &Global::channel)
        .StaticField("autoLogin", &Global::autoLogin)
        .StaticField("IS_USEBUNDLES", &Global::IS_USEBUNDLES);
}

#define KILN_EVENT(name) .Constant(#name, name)

void ExportEventNames(lua_State* L) {
    lua::Class<AssetHotDefine> assetHot(L, "AssetHotDefine");
    // The name serves as both the constant's key and its value, so a script reading a constant
    // gets the event's own name as text.
    for (const char* name : AssetHotDefine::Names) {
        assetHot.Constant(name, name);
    }
    lua::Class<EventsDefine> events(L, "EventsDefine");
    for (const char* name : EventsDefine::Names) {
        events.Constant(name, name);
    }
}

void ExportVersion(lua_State* L) {
    // The constructor from text goes through Version::Parse, so it accepts and refuses the same
    // texts as the static Parse.
    lua::Class<Version>(L, "Version")
        .Constructor<std::int32_t, std::int32_t>()
        .Constructor<std::int32_t, std::int32_t, std::int32_t>()
        .Constructor<std::int32_t, std::int32_t, std::int32_t, std::int32_t>()
        .Constructor(
            [](std::string_view text) { return std::make_shared<Version>(Version::Parse(text)); })
        .StaticFunction("Parse", &Version::Parse)
        .Property("Major", &Version::Major)
        .Property("Minor", &Version::Minor)
        .Property("Build", &Version::Build)
        .Property("Revision", &Version::Revision)
        .Method("ToString", &Version::ToString)
        .Method("CompareTo", [](const Version& self, const Version& other) {
            return self < other ? -1 : (self == other ? 0 : 1);
        });
}

// One Lua VM belongs to the main thread: a Lua function handed over as work for another thread
// is refused rather than run where it would corrupt the VM.
[[noreturn]] void RefuseLuaWork(const char* where) {
    // Because this function never returns, a binding with a result type, such as ThreadRuner.Task,
    // can end with a call to it and needs no return statement.
    throw engine::InvalidOperationError(
        std::string(where) +
        ": a Lua function cannot run on a worker thread; use ThreadManager.DealyCall or "
        "ThreadManager.MainThread for work on the main thread");
}

// A Lua table with an Update function, updated by the late-frame pass. Once its VM has closed
// it does nothing; freeing the VM frees it (see TableUpdates).
class LuaTableUpdate : public IUpdate {
public:
    explicit LuaTableUpdate(lua::LuaTable table) : m_table(std::move(table)) {}
    void Update() override {
        if (m_table.State() != nullptr) {
            // Update is looked up in the table on every pass, so a script may replace the function
            // between frames. The table is passed as the first argument, which a Lua method
            // declared with a colon receives as self.
            m_table.Get<lua::LuaFunction>("Update").Call(m_table);
        }
    }

private:
    lua::LuaTable m_table;
};

// The adapters of one VM's tables in ThreadManager's update list, by table. They live in that
// VM (a userdata in its registry), so freeing the VM takes them out of the list and frees them:
// none outlives its VM.
class TableUpdates {
public:
    TableUpdates() = default;
    // Has to be declared, because the destructor below suppresses the implicit move constructor
    // and the unique_ptr in Entry rules out copying. Of hands a temporary to PushHolder.
    TableUpdates(TableUpdates&&) = default;
    ~TableUpdates() {
        // The manager was given bare pointers to the adapters, so each one leaves the list before
        // the map frees it.
        for (auto& [table, entry] : m_entries) {
            Leave(entry);
        }
    }

    // The adapters of the VM of `L`, made on first use.
    static TableUpdates& Of(lua_State* L) {
        // Only the address matters: it is a registry key that no other object in the process
        // shares. The value is never read.
        static const char key = 0;
        if (lua_rawgetp(L, LUA_REGISTRYINDEX, &key) == LUA_TUSERDATA) {
            auto* updates = static_cast<TableUpdates*>(lua_touserdata(L, -1));
            lua_pop(L, 1);
            return *updates;
        }
        // Removes the value that lua_rawgetp pushed although no userdata was found, which keeps
        // the stack balanced.
        lua_pop(L, 1);
        TableUpdates* made = lua::PushHolder(L, TableUpdates());
        // Pops the new userdata into the registry. That reference keeps it from being collected,
        // so the returned C++ reference holds until the VM closes.
        lua_rawsetp(L, LUA_REGISTRYINDEX, &key);
        return *made;
    }

    void Add(ThreadManager& manager, const lua::LuaTable& table) {
        // A table seen for the first time gets an empty entry here. It names no manager yet, so
        // the branch below runs, and Leave finds nothing to remove.
        Entry& entry = m_entries[table.Identity()];
        if (entry.manager != &manager) {
            // New, or listed by a dispatcher that has been replaced since.
            Leave(entry);
            entry.manager = &manager;
        }
        // An adapter made earlier is reused, also after a change of manager, so a table has one
        // adapter at a time.
        if (!entry.adapter) {
            entry.adapter = std::make_unique<LuaTableUpdate>(table);
        }
        // Reached on repeated calls for the same table as well, then with the same adapter pointer
        // as before.
        manager.AddUpdate(entry.adapter.get());
    }

    void Remove(const lua::LuaTable& table) {
        const auto found = m_entries.find(table.Identity());
        if (found != m_entries.end()) {
            // The order matters: erasing the entry frees the adapter, which the manager must no
            // longer list by then. A table that was never added is ignored.
            Leave(found->second);
            m_entries.erase(found);
        }
    }

private:
    struct Entry {
        // Owned here and lent to the manager as a bare pointer, so the adapter's address must not
        // change while it is listed. Rehashing the map leaves it in place.
        std::unique_ptr<LuaTableUpdate> adapter;
        engine::ObjectRef<ThreadManager> manager;
    };

    static void Leave(Entry& entry) {
        // Does nothing when the manager reference yields null or when the entry has no adapter
        // yet.
        if (ThreadManager* manager = entry.manager.Get(); manager && entry.adapter) {
            manager->RemoveUpdate(entry.adapter.get());
        }
    }

    // Keyed by the table's address, which stays its own while the adapter references it.
    std::unordered_map<const void*, Entry> m_entries;
};

void ExportThreads(lua_State* L) {
    lua::Class<IUpdate>(L, "IUpdate").Method("Update", &IUpdate::Update);
    lua::Class<ITaskHandler>(L, "ITaskHandler").Method("Cancel", &ITaskHandler::Cancel);
    lua::Class<ITask>(L, "ITask")
        .Method("Delay", &ITask::Delay)
        // A Lua function takes the result when there is one (nil otherwise).
        .Method("OnComplete",
                [](ITask& task, Callback<Value> callback) {
                    return task.OnComplete(std::move(callback));
                })
        .Method("OnError", &ITask::OnError)
        .Method("Start", &ITask::Start);

    // Step-wise tasks reach scripts as objects without members, to be started by MainThread.
    lua::Class<ThreadManager>(L, "ThreadManager")
        .Base<engine::Behaviour>()
        .StaticProperty("Instance", [] { return ThreadManager::Instance(); })
        .Property("IsMainThread", &ThreadManager::IsMainThread)
        .Method("MainThread",
                [](ThreadManager& self, Callback<> action) { self.MainThread(std::move(action)); })
        .Method("MainThread",
                [](ThreadManager& self, engine::Task& action) {
                    // A task runs once: the object scripts hold is empty afterwards.
                    self.MainThread(std::move(action));
                })
        .Method("ActionWrapper",
                [](ThreadManager&, Callback<> action) {
                    // ActionWrapper is static in C++. The unused first parameter lets scripts call
                    // it on the instance like the other methods; DealyCallWarp is bound the same
                    // way.
                    return ThreadManager::ActionWrapper(std::move(action));
                })
        .Method("ChildThread",
                [](ThreadManager&, const lua::LuaFunction&) { RefuseLuaWork("ChildThread"); })
        .Method("AddUpdate",
                [](ThreadManager& self, const lua::LuaTable& table) {
                    if (lua_State* vm = table.State()) {  // nil, or a VM already reset: nothing
                        // The state comes from the table rather than from the export call, so the
                        // adapter is kept in the VM that owns the table.
                        TableUpdates::Of(vm).Add(self, table);
                    }
                })
        .Method("RemoveUpdate",
                [](ThreadManager&, const lua::LuaTable& table) {
                    if (lua_State* vm = table.State()) {
                        // The instance is not needed, because the entry remembers which manager it
                        // joined. That may be a different one from the instance the script called.
                        TableUpdates::Of(vm).Remove(table);
                    }
                })
        .Method("DealyCall", &ThreadManager::DealyCall)
        .Method("DealyCallWarp", [](ThreadManager&, float delayTime, Callback<> action) {
            return ThreadManager::DealyCallWarp(delayTime, std::move(action));
        });

    lua::Class<ThreadRuner>(L, "ThreadRuner")
        .Constructor<>()
        .Method("Task",
                [](ThreadRuner&, const lua::LuaFunction&) -> std::shared_ptr<ITask> {
                    RefuseLuaWork("ThreadRuner.Task");
                })
        .Method("AddTask", &ThreadRuner::AddTask)
        .Method("Cancel", &ThreadRuner::Cancel)
        .Method("Update", &ThreadRuner::Update)
        .Method("ThreadExecuter", &ThreadRuner::ThreadExecuter)
        .Method("RunTaskThread", &ThreadRuner::RunTaskThread);

    // The work fields read as the host's work function (nil when unset); scripts may clear them
    // but not set a Lua function, which would run on a worker.
    lua::Class<ThreadTask>(L, "ThreadTask")
        .Base<ITask>()
        .Constructor<std::shared_ptr<ThreadRuner>>()
        .Method("Cancel", &ThreadTask::Cancel)
        .Field("runner", &ThreadTask::runner)
        .Property(
            "TaskWithResult", [](const ThreadTask& task) { return task.TaskWithResult; },
            [](ThreadTask& task, const lua::LuaFunction& work) {
                // An unset function passes this test and clears the field. A real one raises
                // before the assignment, so the work already stored stays as it was.
                if (work) {
                    RefuseLuaWork("ThreadTask.TaskWithResult");
                }
                task.TaskWithResult = nullptr;
            })
        .Property(
            "Task", [](const ThreadTask& task) { return task.Task; },
            [](ThreadTask& task, const lua::LuaFunction& work) {
                // Follows the same rule as TaskWithResult: clearing is allowed, while a Lua
                // function raises and leaves the field unchanged.
                if (work) {
                    RefuseLuaWork("ThreadTask.Task");
                }
                task.Task = nullptr;
            })
        .Field("CompleteWithResult", &ThreadTask::CompleteWithResult)
        .Field("Complete", &ThreadTask::Complete)
        .Field("Error", &ThreadTask::Error)
        .Field("ReturnResult", &ThreadTask::ReturnResult)
        .Field("DelayTime", &ThreadTask::DelayTime)
        .Field("StartTime", &ThreadTask::StartTime);
}

// A Lua value in its stored-object form. Read from Lua, it is encoded at once (nil, booleans,
// integers, numbers, texts, lists and tables with text keys); pushed to Lua, the stored form is
// decoded (a table gets `metatable`, if set, as its metatable), or the fallback value is pushed
// when nothing was stored.
struct ScriptObject {
    std::vector<std::uint8_t> bytes;
    // Decides what a push does: true decodes the bytes, false pushes the fallback. A stored nil
    // has bytes too, so it comes back as nil and not as the fallback.
    bool stored = false;
    lua::LuaRef fallback;
    // Set only when an object is read back for a script's own class table; it stays empty for
    // values taken from Lua.
    lua::LuaRef metatable;
};

// A host object of a class known at run time, as a result: the object, or the fallback value
// when there is none.
struct HostObject {
    std::shared_ptr<void> object;
    // Not owned. It must be set whenever object is, because the push dereferences it.
    const lua::ClassInfo* cls = nullptr;
    lua::LuaRef fallback;
};

// An argument left on the Lua stack, for members that read it by a class known at run time.
struct StackArgument {
    // The state and the index are borrowed and have meaning only during the call whose argument
    // they name.
    lua_State* L;
    int index;
};

// Writes the value depth first, calling itself for table contents, and leaves the Lua stack as it
// found it when it succeeds. If it throws, the writer may hold part of a value, so the caller has
// to discard it.
void EncodeLuaValue(lua_State* L, int index, BinaryObjectWriter& out, std::size_t depth) {
    // The recursive calls pass -1, which would name another slot as soon as the key walk pushes
    // something. The absolute index stays on the table.
    index = lua_absindex(L, index);
    switch (lua_type(L, index)) {
        case LUA_TNIL:
        case LUA_TNONE:
            out.WriteNull();
            return;
        case LUA_TBOOLEAN:
            out.WriteBoolean(lua_toboolean(L, index) != 0);
            return;
        case LUA_TNUMBER:
            // Lua's two number subtypes are kept apart: 3 is written as an integer and 3.0 as a
            // number, so each comes back with its own subtype.
            if (lua_isinteger(L, index)) {
                out.WriteInteger(lua_tointeger(L, index));
            } else {
                out.WriteNumber(lua_tonumber(L, index));
            }
            return;
        case LUA_TSTRING: {
            std::size_t size = 0;
            const char* text = lua_tolstring(L, index, &size);
            // The explicit size preserves zero bytes inside a Lua string, where a plain C string
            // would end early.
            out.WriteText(std::string_view(text, size));
            return;
        }
        case LUA_TTABLE:
            break;
        default:
            throw engine::ArgumentError(std::string("KilnSetting.SetObject cannot store a ") +
                                        luaL_typename(L, index));
    }
    // The outermost table has depth 0, so at most MAX_DEPTH tables can be nested, and plain values
    // inside the deepest one still pass. The limit also ends the recursion for a table that
    // contains itself.
    if (depth >= BinaryObject::MAX_DEPTH) {
        throw engine::ArgumentError("KilnSetting.SetObject: the object is nested too deeply");
    }
    // Each open table keeps a value on the stack while its contents are encoded, so room is
    // reserved anew at every level.
    luaL_checkstack(L, 4, "KilnSetting.SetObject");
    // A list has the integer keys 1 to n and nothing else; a map has text keys only.
    const char* const shapeError =
        "KilnSetting.SetObject: a table is stored as a list (keys 1 to n) or with text keys only";
    // The first pass only collects keys and decides the shape, because the writer needs the kind
    // of container and its count before the first element.
    std::size_t count = 0;
    lua_Integer largestKey = 0;
    bool sequence = true;
    std::vector<std::string> keys;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        // Drops the value and keeps the key, which lua_next needs to find the following one. The
        // key is then at -1 for the tests below.
        lua_pop(L, 1);
        ++count;
        // Tests the actual type, since lua_isstring also accepts numbers. Calling lua_tolstring on
        // a number key would convert it in place and upset lua_next.
        if (lua_type(L, -1) == LUA_TSTRING) {
            sequence = false;
            std::size_t size = 0;
            const char* key = lua_tolstring(L, -1, &size);
            keys.emplace_back(key, size);
        } else if (lua_isinteger(L, -1) && lua_tointeger(L, -1) >= 1) {
            largestKey = std::max(largestKey, lua_tointeger(L, -1));
        } else {
            throw engine::ArgumentError(shapeError);
        }
    }
    // Table keys are distinct, so integer keys from 1 up have no gap exactly when the largest
    // equals the count. Keys 1, 2 and 4 give count 3 and largest 4, and are refused.
    if (sequence && static_cast<std::size_t>(largestKey) != count) {
        throw engine::ArgumentError(shapeError);
    }
    // An empty table also ends up here, with a count of 0, and is stored as an empty list rather
    // than an empty map.
    if (sequence) {
        out.BeginList(count);
        for (std::size_t i = 1; i <= count; ++i) {
            // Raw access, as in lua_next, bypasses metamethods, so the values written belong to
            // the keys just counted.
            lua_rawgeti(L, index, static_cast<lua_Integer>(i));
            EncodeLuaValue(L, -1, out, depth + 1);
            lua_pop(L, 1);
        }
        return;
    }
    // Catches mixed tables: with the keys 1 and "a" the count is 2 but only one text key was
    // collected.
    if (keys.size() != count) {
        throw engine::ArgumentError(shapeError);
    }
    // Sorted keys give one stored text per table content.
    std::sort(keys.begin(), keys.end());
    out.BeginMap(count);
    for (const std::string& key : keys) {
        out.WriteKey(key);
        lua_pushlstring(L, key.data(), key.size());
        // Replaces the pushed key with its value, so one pop after the recursive call restores the
        // stack.
        lua_rawget(L, index);
        EncodeLuaValue(L, -1, out, depth + 1);
        lua_pop(L, 1);
    }
}

// Pushes exactly one Lua value for the next value in the reader, calling itself for the contents
// of lists and maps. The cases mirror what EncodeLuaValue writes.
void DecodeLuaValue(lua_State* L, BinaryObjectReader& in) {
    // Covers an open table, a pending map key and the value being built; nested calls reserve
    // their own slots.
    luaL_checkstack(L, 3, "KilnSetting.GetObject");
    switch (in.Peek()) {
        case BinaryObject::Tag::Null:
            in.ReadNull();
            lua_pushnil(L);
            return;
        case BinaryObject::Tag::Boolean:
            lua_pushboolean(L, in.ReadBoolean() ? 1 : 0);
            return;
        case BinaryObject::Tag::Integer:
            lua_pushinteger(L, in.ReadInteger());
            return;
        case BinaryObject::Tag::Number:
            lua_pushnumber(L, in.ReadNumber());
            return;
        case BinaryObject::Tag::Text: {
            const std::string text = in.ReadText();
            lua_pushlstring(L, text.data(), text.size());
            return;
        }
        case BinaryObject::Tag::List: {
            const std::size_t count = in.ReadList();
            in.Enter();
            // The count only sizes the table in advance, and the cap of 1048576 keeps a huge count
            // from reserving that much memory or overflowing the int. A list of 2000000 elements
            // starts at the cap and grows while it is filled.
            lua_createtable(L, static_cast<int>(std::min<std::size_t>(count, 1 << 20)), 0);
            for (std::size_t i = 1; i <= count; ++i) {
                DecodeLuaValue(L, in);
                // Pops the element and stores it in the table now below it. A Null element assigns
                // nil and so leaves its position empty.
                lua_rawseti(L, -2, static_cast<lua_Integer>(i));
            }
            in.Leave();
            return;
        }
        case BinaryObject::Tag::Map: {
            const std::size_t count = in.ReadMap();
            in.Enter();
            lua_createtable(L, 0, static_cast<int>(std::min<std::size_t>(count, 1 << 20)));
            for (std::size_t i = 0; i < count; ++i) {
                const std::string key = in.ReadKey();
                lua_pushlstring(L, key.data(), key.size());
                DecodeLuaValue(L, in);
                // At this point the table is at -3, the key at -2 and the decoded value at -1; the
                // call pops the last two.
                lua_rawset(L, -3);
            }
            in.Leave();
            return;
        }
    }
}

}  // namespace

template <>
struct lua::Stack<ScriptObject> {
    static ScriptObject Get(lua_State* L, int index) {
        BinaryObjectWriter out;
        // Encoding takes place while the arguments are read, so a value that cannot be stored
        // raises before the binding's body runs, and the stored preference is untouched.
        EncodeLuaValue(L, index, out, 0);
        return ScriptObject{out.Bytes(), true, {}, {}};
    }
    static int Push(lua_State* L, const ScriptObject& object) {
        if (!object.stored) {
            object.fallback.Push(L);
            return 1;
        }
        BinaryObjectReader in(object.bytes);
        DecodeLuaValue(L, in);
        in.End();
        // Only the outermost table gets the metatable; nested tables stay plain. A stored 5 comes
        // back as 5, whatever class table was named.
        if (lua_istable(L, -1) && object.metatable) {
            object.metatable.Push(L);
            lua_setmetatable(L, -2);
        }
        return 1;
    }
    // Accepts any value when the argument's type is tested; one that cannot be stored is refused
    // later by the encoder, with a message that names its type.
    static bool Is(lua_State*, int) { return true; }
};

// There is no Get, because HostObject serves as a result and not as an argument.
template <>
struct lua::Stack<HostObject> {
    static int Push(lua_State* L, const HostObject& result) {
        if (!result.object) {
            result.fallback.Push(L);
            return 1;
        }
        lua::PushBox(L, result.object.get(), *result.cls, result.object, nullptr);
        return 1;
    }
};

template <>
struct lua::Stack<StackArgument> {
    static StackArgument Get(lua_State* L, int index) { return StackArgument{L, index}; }
    // The class is not known at this point, so any value passes; the binding checks it later
    // against the class table T.
    static bool Is(lua_State*, int) { return true; }
};

namespace {

// The stored form of T's objects; ArgumentError for a class without one.
const KilnSetting::ObjectType& ObjectTypeOf(const lua::ClassTable& T, const char* member) {
    // The lookup goes by the C++ type behind the class table, so RegisterObjectType must have been
    // called for that type before a script stores or reads its objects.
    const KilnSetting::ObjectType* type = KilnSetting::FindObjectType(*T.cls->type);
    if (type == nullptr) {
        throw engine::ArgumentError(std::string("KilnSetting.") + member + ": objects of " +
                                    T.cls->name + " cannot be stored");
    }
    return *type;
}

// T is required: nil is no class.
void CheckScriptClass(const lua::LuaTable& T, const char* member) {
    if (T.IsNil()) {
        throw engine::ArgumentError(std::string("KilnSetting.") + member +
                                    ": the class table T is missing");
    }
}

void ExportKilnSetting(lua_State* L) {
    // The generic members take T's class table first. T a class of the host: the object is a T,
    // stored in T's stored form and read back as a new T. T a table of the script's own (a class
    // of its making): any storable Lua value, a stored table read back with T as its metatable.
    // GetObject gives the default when the key is absent.
    lua::Class<KilnSetting>(L, "KilnSetting")
        .StaticFunction("Save", &KilnSetting::Save)
        .StaticFunction("Has", &KilnSetting::Has)
        .StaticFunction("Remove", &KilnSetting::Remove)
        .StaticFunction("GetBool", &KilnSetting::GetBool)
        .StaticFunction("SetBool", &KilnSetting::SetBool)
        .StaticFunction("GetInt", &KilnSetting::GetInt)
        .StaticFunction("SetInt", &KilnSetting::SetInt)
        .StaticFunction("GetFloat", &KilnSetting::GetFloat)
        .StaticFunction("SetFloat", &KilnSetting::SetFloat)
        .StaticFunction("GetString", &KilnSetting::GetString)
        .StaticFunction("SetString", &KilnSetting::SetString)
        .StaticFunction("SetObject",
                        [](const lua::ClassTable& T, const std::string& key, StackArgument obj) {
                            // Looked up first, so a class without a stored form raises before the
                            // object argument is examined.
                            const auto& type = ObjectTypeOf(T, "SetObject");
                            // The object is taken from the stack only here, since T decides which
                            // class it has to be.
                            KilnSetting::SetObject(
                                key, type, lua::CheckObject(obj.L, obj.index, *T.cls, false));
                        })
        .StaticFunction(
            "SetObject",
            [](const lua::LuaTable& T, const std::string& key, const ScriptObject& obj) {
                // T is only checked, not stored: the text holds the value alone, and a reader
                // names the class table again to get the metatable back.
                CheckScriptClass(T, "SetObject");
                KilnSetting::SetString(key, BinaryObject::ToBase64(obj.bytes));
            })
        .StaticFunction(
            "GetObject",
            [](const lua::ClassTable& T, const std::string& key, lua::LuaRef defaultValue) {
                const auto& type = ObjectTypeOf(T, "GetObject");
                // A null object, which means the key is absent, makes the push return the default
                // instead.
                return HostObject{KilnSetting::GetObject(key, type), T.cls,
                                  std::move(defaultValue)};
            })
        .StaticFunction("GetObject", [](const lua::LuaTable& T, const std::string& key,
                                        lua::LuaRef defaultValue) {
            CheckScriptClass(T, "GetObject");
            ScriptObject object;
            if (KilnSetting::Has(key)) {
                // Only the Base64 layer is undone here. The Lua value is built when the result is
                // pushed, so bytes that do not decode raise at that point.
                object.bytes = BinaryObject::FromBase64(KilnSetting::GetString(key, ""));
                object.stored = true;
                object.metatable = T;
            } else {
                object.fallback = std::move(defaultValue);
            }
            return object;
        });
}

}  // namespace

// Binds everything to the VM of L alone. That VM's TableUpdates is not made here but on the first
// AddUpdate or RemoveUpdate that gets a live table.
void ExportCore(lua_State* L) {
    ExportGlobal(L);
    ExportEventNames(L);
    ExportMessenger(L);
    ExportGameTimer(L);
    ExportVersion(L);
    ExportThreads(L);
    ExportKilnSetting(L);
}
