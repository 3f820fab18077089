#include "core/messenger.h"

#include <algorithm>

#include <fmt/format.h>

#include "engine/log.h"

void Messenger::Update() {
    if (delivering) {
        return;  // the outer walk delivers what a listener queues
    }
    delivering = true;
    struct Finish {
        ~Finish() { delivering = false; }
    } finish;
    while (!msgList.empty()) {
        // A delivered record leaves the queue also when its listener raises.
        struct Pop {
            ~Pop() { msgList.PopFront(); }
        } pop;
        msgList.front().Invoke();
    }
}

void Messenger::MarkAsPermanent(std::string_view eventType) {
    permanentMessages.emplace_back(eventType);
}

void Messenger::Cleanup() {
    eventTable.EraseIf([](const auto& entry) {
        const bool drop = std::find(permanentMessages.begin(), permanentMessages.end(),
                                    entry.first) == permanentMessages.end();
        if (drop) {
            Retire(entry.second);
        }
        return drop;
    });
}

void Messenger::PrintEventTable() {
    engine::Log::Info("\t\t\t=== MESSENGER PrintEventTable ===");
    for (const auto& [eventType, listeners] : eventTable) {
        engine::Log::Info("\t\t\t{0}\t\t{1}", eventType, listeners.TypeName());
    }
    engine::Log::Info("\n");
}

void Messenger::OnListenerAdding(std::string_view eventType, const CallbackType& listenerType) {
    const MulticastCallback& current = eventTable.FindOrAdd(eventType);
    if (!current.IsNull() && current.Type() != listenerType) {
        throw ListenerException(fmt::format(
            "Attempting to add listener with inconsistent signature for event type {0}. Current "
            "listeners have type {1} and listener being added has type {2}",
            eventType, current.TypeName(), listenerType.name()));
    }
}

void Messenger::OnListenerRemoving(std::string_view eventType, const CallbackType& listenerType) {
    const MulticastCallback* current = eventTable.Find(eventType);
    if (current == nullptr) {
        return;
    }
    if (current->IsNull()) {
        throw ListenerException(fmt::format(
            "Attempting to remove listener with for event type \"{0}\" but current listener is "
            "null.",
            eventType));
    }
    if (current->Type() != listenerType) {
        throw ListenerException(fmt::format(
            "Attempting to remove listener with inconsistent signature for event type {0}. "
            "Current listeners have type {1} and listener being removed has type {2}",
            eventType, current->TypeName(), listenerType.name()));
    }
}

void Messenger::OnListenerRemoved(std::string_view eventType) {
    const MulticastCallback* current = eventTable.Find(eventType);
    if (current != nullptr && current->IsNull()) {
        eventTable.Erase(eventType);
    }
}

Messenger::BroadcastException Messenger::CreateBroadcastSignatureException(
    std::string_view eventType) {
    return BroadcastException(fmt::format(
        "Broadcasting message \"{0}\" but listeners have a different signature than the "
        "broadcaster.",
        eventType));
}

void Messenger::SetScriptBroadcast(ScriptBroadcast hook) {
    scriptBroadcast = std::move(hook);
}
