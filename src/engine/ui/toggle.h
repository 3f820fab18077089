#pragma once
// Toggle: a selectable that flips `isOn` on each click when interactable; a change of `isOn`
// invokes `onValueChanged` with the new state.

#include "engine/ui/bound_event.h"
#include "engine/ui/selectable.h"

namespace engine {

class Toggle : public Copyable<Toggle, Selectable>, public IPointerClickHandler {
public:
    BoundEvent<bool> onValueChanged;

    bool GetIsOn() const { return m_isOn; }
    void SetIsOn(bool isOn);
    void SetIsOnWithoutNotify(bool isOn) { m_isOn = isOn; }

    void OnPointerClick(PointerEventData& eventData) override;

private:
    bool m_isOn = true;
};

}  // namespace engine
