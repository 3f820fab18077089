#pragma once
// Button: a selectable whose click (down and up on it) invokes `onClick` when interactable.

#include "engine/ui/bound_event.h"
#include "engine/ui/selectable.h"

namespace engine {

class Button : public Copyable<Button, Selectable>, public IPointerClickHandler {
public:
    BoundEvent<> onClick;

    void OnPointerClick(PointerEventData& eventData) override;
};

}  // namespace engine
