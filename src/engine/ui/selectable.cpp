/*
 * Turns pointer, selection and disable callbacks into the state flags the control reports.
 */
#include "engine/ui/selectable.h"

namespace engine {

void Selectable::OnPointerDown(PointerEventData&) {
    // A press on a control that is not interactable leaves the flag false.
    m_pointerDown = IsInteractable();
}

void Selectable::OnPointerUp(PointerEventData&) {
    m_pointerDown = false;
}

void Selectable::OnPointerEnter(PointerEventData&) {
    m_pointerInside = true;
}

void Selectable::OnPointerExit(PointerEventData&) {
    m_pointerInside = false;
}

void Selectable::OnSelect() {
    m_selected = true;
}

void Selectable::OnDeselect() {
    m_selected = false;
}

void Selectable::OnDisable() {
    // A disabled behaviour receives no up or exit event, so both are cleared here.
    m_pointerInside = false;
    m_pointerDown = false;
}

}  // namespace engine
