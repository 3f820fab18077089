/*
 * Flips the toggle on clicks and notifies listeners of real changes.
 */
#include "engine/ui/toggle.h"

namespace engine {

void Toggle::SetIsOn(bool isOn) {
    if (isOn != m_isOn) {
        m_isOn = isOn;
        // The state is already stored, so listeners read the new one.
        onValueChanged.Invoke(isOn);
    }
}

void Toggle::OnPointerClick(PointerEventData&) {
    if (IsInteractable()) {
        SetIsOn(!m_isOn);
    }
}

}  // namespace engine
