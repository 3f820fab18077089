#pragma once
// Selectable: the base of UI controls. It follows the pointer (inside, pressed) and the
// selection, and is `interactable` or not; a control that is not interactable, or not live,
// ignores input. `targetGraphic` is the graphic that shows it (often on the same object).

#include "engine/behaviour.h"
#include "engine/ui/graphic.h"
#include "engine/ui/pointer_events.h"

namespace engine {

class Selectable : public Copyable<Selectable, Behaviour>,
                   public IPointerDownHandler,
                   public IPointerUpHandler,
                   public IPointerEnterHandler,
                   public IPointerExitHandler,
                   public ISelectHandler,
                   public IDeselectHandler {
public:
    bool GetInteractable() const { return m_interactable; }
    void SetInteractable(bool interactable) { m_interactable = interactable; }
    Graphic* GetTargetGraphic() const { return m_targetGraphic.Get(); }
    void SetTargetGraphic(Graphic* graphic) { m_targetGraphic = graphic; }
    // Live and interactable.
    bool IsInteractable() const { return m_interactable && IsActiveAndEnabled(); }
    bool IsPointerInside() const { return m_pointerInside; }
    bool IsPointerDown() const { return m_pointerDown; }
    bool IsSelected() const { return m_selected; }

    void OnPointerDown(PointerEventData& eventData) override;
    void OnPointerUp(PointerEventData& eventData) override;
    void OnPointerEnter(PointerEventData& eventData) override;
    void OnPointerExit(PointerEventData& eventData) override;
    void OnSelect() override;
    void OnDeselect() override;

protected:
    void OnDisable() override;

private:
    bool m_interactable = true;
    ObjectRef<Graphic> m_targetGraphic;
    bool m_pointerInside = false;
    bool m_pointerDown = false;
    bool m_selected = false;
};

}  // namespace engine
