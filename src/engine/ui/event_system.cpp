/*
 * Picks the current event system as the front of the live list.
 */
#include "engine/ui/event_system.h"

namespace engine {

EventSystem* EventSystem::GetCurrent() {
    const auto& live = LiveList<EventSystem>::Of().Items();
    return live.empty() ? nullptr : live.front();
}

}  // namespace engine
