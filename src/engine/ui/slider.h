#pragma once
// Slider: a selectable holding `value` in [minValue, maxValue] (whole numbers when
// `wholeNumbers`). A press or a drag on it sets the value from the pointer's place along its
// rectangle, left (min) to right (max). A change of the value invokes `onValueChanged`.

#include "engine/ui/bound_event.h"
#include "engine/ui/selectable.h"

namespace engine {

class Slider : public Copyable<Slider, Selectable>, public IDragHandler {
public:
    BoundEvent<float> onValueChanged;

    float GetMinValue() const { return m_min; }
    void SetMinValue(float min);
    float GetMaxValue() const { return m_max; }
    void SetMaxValue(float max);
    bool GetWholeNumbers() const { return m_wholeNumbers; }
    void SetWholeNumbers(bool wholeNumbers);
    float GetValue() const { return m_value; }
    // Clamped to the range (and rounded with wholeNumbers); a non-finite value raises
    // ArgumentError.
    void SetValue(float value);
    void SetValueWithoutNotify(float value);
    // The value's place in the range, 0 to 1 (0 for an empty range).
    float GetNormalizedValue() const;
    void SetNormalizedValue(float normalized);

    void OnPointerDown(PointerEventData& eventData) override;
    void OnDrag(PointerEventData& eventData) override;

private:
    float Fit(float value) const;
    void Set(float value, bool notify);
    void SetFromPointer(Vector2 screen);

    float m_min = 0.0f;
    float m_max = 1.0f;
    bool m_wholeNumbers = false;
    float m_value = 0.0f;
};

}  // namespace engine
