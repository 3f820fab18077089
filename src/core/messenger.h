#pragma once
// Messenger: the process-wide, string-keyed event bus. A sender names an event type and passes
// zero to three arguments; the listeners registered for that type with exactly the matching
// Callback signature are called, then the script side (when the Lua environment runs) gets the
// same event. Broadcast queues a delivery for the next Update, which the main loop calls once per
// frame; ForceBroadcast delivers at once.
//
// Arguments are passed on with decayed types, and texts (string literals, const char*,
// string_view) become std::string, so Broadcast("E", "text") reaches Callback<std::string>.
//
// Main thread only: nothing here is locked. Another thread posts its sending to the main thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/callback.h"
#include "core/global.h"
#include "core/messenger_method.h"
#include "core/messenger_queue.h"
#include "core/messenger_text.h"
#include "core/multicast_callback.h"
#include "core/ordered_string_map.h"
#include "engine/errors.h"
#include "engine/value.h"

class Messenger {
public:
    Messenger() = delete;

    // The shape of a queued delivery and of the script side's "Broadcast".
    template <class... A>
    using BroadcastMethod = MessengerMethod<A...>;

    // The script side of every delivery: the event type and the arguments as Values.
    using ScriptBroadcast =
        std::function<void(std::string_view eventType, std::span<const engine::Value> args)>;

    // A queued delivery. MethodHelper<> carries no arguments and is the base of the records with
    // one to three; those call their own `method` and leave the base's empty. Records live in
    // msgList's memory, and eventType views the record's own copy of the text.
    template <class... A>
    struct MethodHelper {
        static_assert(sizeof...(A) == 0, "an event carries at most three arguments");

        MethodHelper(std::string_view eventType, BroadcastMethod<> method)
            : eventType(eventType), method(std::move(method)) {}
        MethodHelper(const MethodHelper&) = delete;
        MethodHelper& operator=(const MethodHelper&) = delete;
        virtual ~MethodHelper() = default;
        virtual void Invoke() { method(eventType); }

        std::string_view eventType;
        BroadcastMethod<> method;
    };

    template <class T>
    struct MethodHelper<T> : MethodHelper<> {
        MethodHelper(std::string_view eventType, BroadcastMethod<T> method, T argt)
            : MethodHelper<>(eventType, nullptr),
              method(std::move(method)),
              argt(std::move(argt)) {}
        void Invoke() override { method(eventType, argt); }

        BroadcastMethod<T> method;
        T argt;
    };

    template <class T, class U>
    struct MethodHelper<T, U> : MethodHelper<> {
        MethodHelper(std::string_view eventType, BroadcastMethod<T, U> method, T argt, U argu)
            : MethodHelper<>(eventType, nullptr),
              method(std::move(method)),
              argt(std::move(argt)),
              argu(std::move(argu)) {}
        void Invoke() override { method(eventType, argt, argu); }

        BroadcastMethod<T, U> method;
        T argt;
        U argu;
    };

    template <class T, class U, class V>
    struct MethodHelper<T, U, V> : MethodHelper<> {
        MethodHelper(std::string_view eventType, BroadcastMethod<T, U, V> method, T argt, U argu,
                     V argv)
            : MethodHelper<>(eventType, nullptr),
              method(std::move(method)),
              argt(std::move(argt)),
              argu(std::move(argu)),
              argv(std::move(argv)) {}
        void Invoke() override { method(eventType, argt, argu, argv); }

        BroadcastMethod<T, U, V> method;
        T argt;
        U argu;
        V argv;
    };

    class ListenerException : public engine::Error {
    public:
        using engine::Error::Error;
    };

    class BroadcastException : public engine::Error {
    public:
        using engine::Error::Error;
    };

    // Listeners per event type. Entries are listed in the order their event types were added (an
    // entry dropped and added again goes to the end), so PrintEventTable's output is stable.
    // While a delivery runs, change it only through the operations below: they keep the function
    // lists that the delivery walks alive.
    static inline OrderedStringMap<MulticastCallback> eventTable;
    // Event types that Cleanup keeps.
    static inline std::vector<std::string> permanentMessages;
    // Queued deliveries, oldest first.
    static inline RecordQueue<MethodHelper<>> msgList;

    // Messenger::AddListener("E", fn) for Callback<>, Messenger::AddListener<int>("E", fn) etc.
    template <class... A>
    static void AddListener(std::string_view eventType,
                            std::type_identity_t<Callback<A...>> handler) {
        OnListenerAdding(eventType, handler);
        MulticastCallback& listeners = *eventTable.Find(eventType);
        MulticastCallback combined = listeners.Combine(std::move(handler));
        Retire(listeners);
        listeners = std::move(combined);
    }

    // Takes out the last-added function equal to `handler`; a function not registered, or an event
    // type without entry, is ignored.
    template <class... A>
    static void RemoveListener(std::string_view eventType,
                               std::type_identity_t<Callback<A...>> handler) {
        OnListenerRemoving(eventType, handler);
        MulticastCallback* listeners = eventTable.Find(eventType);
        if (listeners == nullptr) {
            return;
        }
        MulticastCallback rest = listeners->Remove(handler);
        Retire(*listeners);
        *listeners = std::move(rest);
        OnListenerRemoved(eventType);
    }

    // Queues one delivery for the next Update.
    template <class... A>
    requires(sizeof...(A) <= 3) static void Broadcast(std::string_view eventType, A&&... args) {
        msgList.Emplace<MethodHelper<Argument<A>...>>(
            eventType,
            BroadcastMethod<Argument<A>...>::template Of<&InteralBroadcast<Argument<A>...>>(),
            Pass<A>(std::forward<A>(args))...);
    }

    // Delivers now.
    template <class... A>
    requires(sizeof...(A) <= 3) static void ForceBroadcast(std::string_view eventType,
                                                           A&&... args) {
        InteralBroadcast<Argument<A>...>(eventType, Pass<A>(std::forward<A>(args))...);
    }

    // Delivers the queue in order, including the events its listeners queue meanwhile. When a
    // listener raises, the walk stops and the error reaches the caller; the events delivered so far
    // (the raising one included) leave the queue and the rest wait for the next Update. A nested
    // call from a listener does nothing.
    static void Update();

    static void MarkAsPermanent(std::string_view eventType);
    // Drops every entry whose event type is not in permanentMessages.
    static void Cleanup();
    // Logs the table: a header line, one line per entry (event type and listener type), a "\n".
    static void PrintEventTable();

    // Registration check: creates a null entry for a new event type; raises ListenerException
    // when the entry holds listeners of another type.
    static void OnListenerAdding(std::string_view eventType, const CallbackType& listenerType);
    template <class... A>
    static void OnListenerAdding(std::string_view eventType, const Callback<A...>&) {
        OnListenerAdding(eventType, CallbackType::Of<A...>());
    }

    // Removal check: raises ListenerException when the entry is null or holds another type.
    static void OnListenerRemoving(std::string_view eventType, const CallbackType& listenerType);
    template <class... A>
    static void OnListenerRemoving(std::string_view eventType, const Callback<A...>&) {
        OnListenerRemoving(eventType, CallbackType::Of<A...>());
    }

    // Drops the entry once its listener value is null.
    static void OnListenerRemoved(std::string_view eventType);
    // Called before each delivery with arguments; does nothing.
    static void OnBroadcasting(std::string_view) {}

    static BroadcastException CreateBroadcastSignatureException(std::string_view eventType);

    // Connects the script side; an empty function disconnects it. It is called only while
    // Global::IS_INITLUA is set.
    static void SetScriptBroadcast(ScriptBroadcast hook);

private:
    template <class T>
    static constexpr bool IsText =
        std::is_same_v<std::decay_t<T>, const char*> || std::is_same_v<std::decay_t<T>, char*> ||
        std::is_same_v<std::decay_t<T>, std::string_view>;

    // The type an argument is delivered and queued as.
    template <class T>
    using Argument = std::conditional_t<IsText<T>, std::string, std::decay_t<T>>;

    // The argument itself when it already has its delivered type, else converted.
    template <class T>
    static decltype(auto) Pass(T&& arg) {
        if constexpr (std::is_same_v<std::remove_cvref_t<T>, Argument<T>>) {
            return std::forward<T>(arg);
        } else {
            return Argument<T>(std::forward<T>(arg));
        }
    }

    // One delivery: the host listeners of exactly Callback<A...>, then the script side.
    template <class... A>
    [[gnu::always_inline]] static inline void InteralBroadcast(std::string_view eventType,
                                                               const A&... args) {
        if constexpr (sizeof...(A) > 0) {
            OnBroadcasting(eventType);
        }
        if (const MulticastCallback* listeners = ListenersOf(eventType)) {
            if (const auto* functions = listeners->Peek<A...>()) {
                DeliveryScope scope;
                for (const Callback<A...>& function : *functions) {
                    function(args...);
                }
            }
        }
        if (Global::IS_INITLUA && scriptBroadcast) {
            DeliverToScript(eventType, args...);
        }
    }

    // The script side of a delivery, out of line so that host deliveries stay lean.
    template <class... A>
    [[gnu::noinline]] static void DeliverToScript(std::string_view eventType, const A&... args) {
        const std::array<engine::Value, sizeof...(A)> values{engine::ToValue(args)...};
        scriptBroadcast(eventType, values);
    }

    // The entry of `eventType`, or null. The last answer is kept until the event type asked for
    // or the table's entries change, so a run of deliveries of one event hashes once.
    static const MulticastCallback* ListenersOf(std::string_view eventType) {
        if (lookup.version != eventTable.Version() ||
            !messenger_text::Equal(lookup.eventType, eventType)) {
            lookup.listeners = eventTable.Find(eventType);
            lookup.eventType.assign(eventType);
            lookup.version = eventTable.Version();
        }
        return lookup.listeners;
    }

    // A delivery walks its entry's function list in place. A list replaced while deliveries run
    // is kept until the outermost one returns.
    struct DeliveryScope {
        DeliveryScope() { ++deliveries; }
        ~DeliveryScope() {
            if (--deliveries == 0) {
                retired.clear();
            }
        }
        DeliveryScope(const DeliveryScope&) = delete;
        DeliveryScope& operator=(const DeliveryScope&) = delete;
    };
    static void Retire(const MulticastCallback& listeners) {
        if (deliveries > 0 && !listeners.IsNull()) {
            retired.push_back(listeners);
        }
    }

    struct Lookup {
        std::uint64_t version;  // of eventTable when asked
        std::string eventType;
        const MulticastCallback* listeners;
    };

    static inline ScriptBroadcast scriptBroadcast;
    static inline bool delivering = false;  // an Update is walking the queue
    static inline Lookup lookup{~std::uint64_t{0}, std::string(), nullptr};
    static inline int deliveries = 0;  // host listener walks in progress
    static inline std::vector<MulticastCallback> retired;
};
