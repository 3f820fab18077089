#include "core/messenger.h"

#include <algorithm>

#include <fmt/format.h>

#include "engine/log.h"

void Messenger::Update() {
    if (delivering) {
        return;  // the outer walk delivers what a listener queues
    }
    delivering = true;
    std::size_t delivered = 0;
    // Runs also when a listener raises: delivered records never stay queued.
    struct Finish {
        std::size_t& delivered;
        ~Finish() {
            msgList.erase(msgList.begin(),
                          msgList.begin() + static_cast<std::ptrdiff_t>(delivered));
            delivering = false;
        }
    } finish{delivered};
    while (delivered < msgList.size()) {
        MethodHelper<>& record = *msgList[delivered];
        ++delivered;
        record.Invoke();
    }
}

void Messenger::MarkAsPermanent(std::string_view eventType) {
    permanentMessages.emplace_back(eventType);
}

void Messenger::Cleanup() {
    eventTable.EraseIf([](const auto& entry) {
        return std::find(permanentMessages.begin(), permanentMessages.end(), entry.first) ==
               permanentMessages.end();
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

void Messenger::SetScriptBroadcast(ScriptBroadcast hook) { scriptBroadcast = std::move(hook); }
