/*
 * Turns pointer positions, text and keys into handler calls on scene objects. Pointer finds the
 * object under the position, updates the hovered branch, then presses, releases or drags; text and
 * keys go to the event system's selected object. One pointer state lasts between calls and carries
 * the press and drag objects from a down to its up. The selection is kept by the event system, not
 * in that state.
 */
#include "engine/ui/ui_input.h"

#include <glm/geometric.hpp>

#include "engine/behaviour.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_raycast.h"

namespace engine {
namespace {

// pressed is kept apart from data.pointerPress, which can be null while the pointer is down:
// nothing handled the press, or a drag on another object ended it.
struct PointerState {
    PointerEventData data;
    bool pressed = false;
};

PointerState& State() {
    static PointerState state;
    return state;
}

// Walks up from object, so a null object has no ancestors and gives false.
bool IsAncestorOrSelf(const SceneObject* ancestor, const SceneObject* object) {
    for (; object != nullptr; object = object->GetParent()) {
        if (object == ancestor) {
            return true;
        }
    }
    return false;
}

// Exit from the old hovered branch up to the first object shared with the new one, then
// enter into the new branch below that object.
void UpdateHover(PointerEventData& data, SceneObject* hovered) {
    SceneObject* old = data.pointerEnter.Get();
    if (old == hovered) {
        return;
    }
    // With A > B > C hovered before and A > D now, common becomes A: C and B get exits, then D
    // gets an enter. When nothing is hovered now, common climbs to null and the whole old branch
    // is exited.
    SceneObject* common = old;
    while (common != nullptr && !IsAncestorOrSelf(common, hovered)) {
        common = common->GetParent();
    }
    for (SceneObject* o = old; o != nullptr && o != common; o = o->GetParent()) {
        Execute<IPointerExitHandler>(o, [&](auto& h) { h.OnPointerExit(data); });
    }
    // Set between the two loops, so exit handlers still see the old object and enter handlers the
    // new one.
    data.pointerEnter = hovered;
    for (SceneObject* o = hovered; o != nullptr && o != common; o = o->GetParent()) {
        Execute<IPointerEnterHandler>(o, [&](auto& h) { h.OnPointerEnter(data); });
    }
}

void Press(PointerState& state, SceneObject* target) {
    PointerEventData& data = state.data;
    state.pressed = true;
    data.pressPosition = data.position;
    data.dragging = false;
    SceneObject* down = FindHandlerObject<IPointerDownHandler>(target);
    // Selection changes before OnPointerDown runs. A press where no select handler is found passes
    // null, which clears the selection.
    UiInput::Select(FindHandlerObject<ISelectHandler>(target));
    // An object that handles clicks but not downs is still remembered as pressed, so that Release
    // can click it.
    data.pointerPress = down != nullptr ? down : FindHandlerObject<IPointerClickHandler>(target);
    data.pointerDrag = FindHandlerObject<IDragHandler>(target);
    Execute<IPointerDownHandler>(down, [&](auto& h) { h.OnPointerDown(data); });
}

void Release(PointerState& state, SceneObject* target) {
    PointerEventData& data = state.data;
    state.pressed = false;
    SceneObject* press = data.pointerPress.Get();
    Execute<IPointerUpHandler>(press, [&](auto& h) { h.OnPointerUp(data); });
    // A click needs the release to resolve to the pressed object itself; sliding off before the up
    // gives OnPointerUp without OnPointerClick.
    if (press != nullptr && FindHandlerObject<IPointerClickHandler>(target) == press) {
        Execute<IPointerClickHandler>(press, [&](auto& h) { h.OnPointerClick(data); });
    }
    // The end is sent only if a drag began. The flag is cleared afterwards, so up and click
    // handlers can still tell that a drag was under way.
    if (data.dragging) {
        Execute<IEndDragHandler>(data.pointerDrag.Get(), [&](auto& h) { h.OnEndDrag(data); });
    }
    data.dragging = false;
    data.pointerPress = nullptr;
    data.pointerDrag = nullptr;
}

void Drag(PointerState& state, const EventSystem& system) {
    PointerEventData& data = state.data;
    SceneObject* drag = data.pointerDrag.Get();
    if (!state.pressed || drag == nullptr) {
        return;
    }
    if (!data.dragging) {
        // Measured from the press position, so slow moves add up. With a threshold of 10, an
        // offset of (6, 0) waits and (6, 8), length 10, starts the drag. That same move then sends
        // both OnBeginDrag and OnDrag, and moving back does not end the drag.
        const float moved = glm::length(data.position - data.pressPosition);
        if (moved < static_cast<float>(system.pixelDragThreshold)) {
            return;
        }
        data.dragging = true;
        Execute<IBeginDragHandler>(drag, [&](auto& h) { h.OnBeginDrag(data); });
        // A drag on another object than the pressed one ends that press without a click.
        if (SceneObject* press = data.pointerPress.Get(); press != drag) {
            Execute<IPointerUpHandler>(press, [&](auto& h) { h.OnPointerUp(data); });
            data.pointerPress = nullptr;
        }
    }
    Execute<IDragHandler>(drag, [&](auto& h) { h.OnDrag(data); });
}

}  // namespace

// A component that is not a Behaviour has no enabled state to test here, so it receives events.
bool ReceivesEvents(const Component& component) {
    const auto* behaviour = dynamic_cast<const Behaviour*>(&component);
    return behaviour == nullptr || behaviour->IsActiveAndEnabled();
}

bool UiInput::Pointer(Vector2 screen, PointerAction action) {
    const EventSystem* system = EventSystem::GetCurrent();
    if (system == nullptr) {
        // Drops a held press without calling up, exit or end-drag handlers, so a later event
        // system does not inherit it.
        Reset();
        return false;
    }
    PointerState& state = State();
    PointerEventData& data = state.data;
    data.delta = screen - data.position;
    data.position = screen;
    const Graphic* hit = UiRaycast::Hit(screen);
    SceneObject* target = hit != nullptr ? hit->GetSceneObject() : nullptr;
    data.pointerCurrentRaycast = target;
    // Hover is settled before the action, so an object gets its enter before its down.
    UpdateHover(data, target);
    switch (action) {
        case PointerAction::Down:
            // A second down without an up releases the first press.
            if (state.pressed) {
                Release(state, target);
            }
            Press(state, target);
            break;
        case PointerAction::Up:
            if (state.pressed) {
                Release(state, target);
            }
            break;
        case PointerAction::Move:
            Drag(state, *system);
            break;
    }
    return true;
}

// The result says whether there is an event system, not whether a selected object took the text;
// Key does the same.
bool UiInput::Text(const std::string& text) {
    const EventSystem* system = EventSystem::GetCurrent();
    if (system == nullptr) {
        return false;
    }
    Execute<IKeyboardHandler>(system->GetCurrentSelectedGameObject(),
                              [&](auto& h) { h.OnTextInput(text); });
    return true;
}

bool UiInput::Key(KeyCode key) {
    const EventSystem* system = EventSystem::GetCurrent();
    if (system == nullptr) {
        return false;
    }
    Execute<IKeyboardHandler>(system->GetCurrentSelectedGameObject(),
                              [&](auto& h) { h.OnKey(key); });
    return true;
}

void UiInput::Select(SceneObject* object) {
    EventSystem* system = EventSystem::GetCurrent();
    if (system == nullptr) {
        return;
    }
    SceneObject* old = system->GetCurrentSelectedGameObject();
    if (old == object) {
        return;
    }
    // OnDeselect runs while the old object is still the current selection, and OnSelect once the
    // new one is. Selecting the current object again calls neither.
    Execute<IDeselectHandler>(old, [](auto& h) { h.OnDeselect(); });
    system->SetSelectedGameObject(object);
    Execute<ISelectHandler>(object, [](auto& h) { h.OnSelect(); });
}

// Returns the live state, not a snapshot: later Pointer and Reset calls change what the reference
// shows.
const PointerEventData& UiInput::GetPointer() {
    return State().data;
}

// Calls no handlers and leaves the selection as it is.
void UiInput::Reset() {
    State() = PointerState{};
}

}  // namespace engine
