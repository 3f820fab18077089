#pragma once
// Pointer and keyboard events for UI components. A component receives an event by deriving
// from its handler interface. Down, up, click and the drag events go to the nearest handler at
// or above the object under the pointer (the event bubbles up to a parent that handles it);
// enter and exit go to every object of the hovered branch that the pointer enters or leaves.
// Only live (enabled, active) behaviours receive events. Main thread.

#include <string>
#include <vector>

#include "engine/math.h"
#include "engine/object.h"
#include "engine/scene_object.h"

namespace engine {

struct PointerEventData {
    Vector2 position{};       // screen pixels from the bottom-left
    Vector2 delta{};          // since the previous pointer event
    Vector2 pressPosition{};  // where the current press began
    bool dragging = false;
    ObjectRef<SceneObject> pointerEnter;           // the object under the pointer (the hit graphic)
    ObjectRef<SceneObject> pointerPress;           // the object that handled the press
    ObjectRef<SceneObject> pointerDrag;            // the object that handles the drag
    ObjectRef<SceneObject> pointerCurrentRaycast;  // the graphic hit by this event
};

class IPointerEnterHandler {
public:
    virtual void OnPointerEnter(PointerEventData& eventData) = 0;

protected:
    ~IPointerEnterHandler() = default;
};
class IPointerExitHandler {
public:
    virtual void OnPointerExit(PointerEventData& eventData) = 0;

protected:
    ~IPointerExitHandler() = default;
};
class IPointerDownHandler {
public:
    virtual void OnPointerDown(PointerEventData& eventData) = 0;

protected:
    ~IPointerDownHandler() = default;
};
class IPointerUpHandler {
public:
    virtual void OnPointerUp(PointerEventData& eventData) = 0;

protected:
    ~IPointerUpHandler() = default;
};
// A click: down and up on the same handler.
class IPointerClickHandler {
public:
    virtual void OnPointerClick(PointerEventData& eventData) = 0;

protected:
    ~IPointerClickHandler() = default;
};
// A drag begins once the pointer moved the event system's pixelDragThreshold while pressed.
class IBeginDragHandler {
public:
    virtual void OnBeginDrag(PointerEventData& eventData) = 0;

protected:
    ~IBeginDragHandler() = default;
};
class IDragHandler {
public:
    virtual void OnDrag(PointerEventData& eventData) = 0;

protected:
    ~IDragHandler() = default;
};
class IEndDragHandler {
public:
    virtual void OnEndDrag(PointerEventData& eventData) = 0;

protected:
    ~IEndDragHandler() = default;
};
// Selection: a press selects the object that handled it (or nothing).
class ISelectHandler {
public:
    virtual void OnSelect() = 0;

protected:
    ~ISelectHandler() = default;
};
class IDeselectHandler {
public:
    virtual void OnDeselect() = 0;

protected:
    ~IDeselectHandler() = default;
};

enum class KeyCode { Backspace = 8, Return = 13 };

// Keyboard input, sent to the selected object's handlers.
class IKeyboardHandler {
public:
    // Typed characters, UTF-8.
    virtual void OnTextInput(const std::string& text) = 0;
    virtual void OnKey(KeyCode key) = 0;

protected:
    ~IKeyboardHandler() = default;
};

// Whether `component` receives events: a live behaviour (any other component always).
bool ReceivesEvents(const Component& component);

// The live components of `object` that implement H (none on an object inactive in the
// hierarchy).
template <class H>
std::vector<H*> HandlersOn(const SceneObject* object) {
    std::vector<H*> handlers;
    if (object == nullptr || !object->GetActiveInHierarchy()) {
        return handlers;
    }
    for (const auto& component : object->GetAllComponents()) {
        if (auto* handler = dynamic_cast<H*>(component.get());
            handler != nullptr && ReceivesEvents(*component)) {
            handlers.push_back(handler);
        }
    }
    return handlers;
}

// The nearest object at or above `object` with a live handler H, or null.
template <class H>
SceneObject* FindHandlerObject(SceneObject* object) {
    for (; object != nullptr; object = object->GetParent()) {
        if (!HandlersOn<H>(object).empty()) {
            return object;
        }
    }
    return nullptr;
}

// Calls `call(handler)` on each live H of `object`; whether there was one.
template <class H, class F>
bool Execute(SceneObject* object, F call) {
    const std::vector<H*> handlers = HandlersOn<H>(object);
    for (H* handler : handlers) {
        call(*handler);
    }
    return !handlers.empty();
}

}  // namespace engine
