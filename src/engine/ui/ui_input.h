#pragma once
// UiInput: the UI's one pointer and its keyboard, fed by the window layer, tests and `kiln lua`.
// Each pointer event hit-tests the UI (UiRaycast) and sends the handler events
// (pointer_events.h):
//   Move  exit/enter as the hovered object changes; while pressed, the drag once the pointer
//         has moved pixelDragThreshold from the press (begin, then drag on each move)
//   Down  down to the nearest handler above the hit; selects that object (or nothing)
//   Up    up to the pressed handler; a click when the up's nearest click handler is the one
//         that was pressed; end of a drag
// Keyboard text and keys go to the selected object. While no event system is live nothing is
// sent (the call returns false) and a press in progress is forgotten. Main thread.

#include <string>

#include "engine/math.h"
#include "engine/ui/pointer_events.h"

namespace engine {

enum class PointerAction { Down = 0, Up = 1, Move = 2 };

class UiInput {
public:
    // A pointer event at `screen` (pixels from the bottom-left); false when no event system
    // is live.
    static bool Pointer(Vector2 screen, PointerAction action);
    // Typed text (UTF-8) and keys, to the selected object; false when no event system is live.
    static bool Text(const std::string& text);
    static bool Key(KeyCode key);
    // Selects `object` (null: nothing), sending deselect and select.
    static void Select(SceneObject* object);
    // The pointer's state (for checks and scripts).
    static const PointerEventData& GetPointer();
    // Forgets the pointer's state (hover, press, drag) without sending anything.
    static void Reset();
};

}  // namespace engine
