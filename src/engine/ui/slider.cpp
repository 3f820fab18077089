/*
 * Holds a number within a range and moves it from code or from the pointer. Value changes of
 * either kind go through Set, which fits the number to the range, drops it if nothing changed and
 * otherwise stores it and may notify. Pointer input becomes a normalized place along the
 * rectangle's bottom edge and then takes the same path.
 */
#include "engine/ui/slider.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

#include "engine/errors.h"
#include "engine/rect_transform.h"
#include "engine/ui/canvas.h"
#include "engine/ui/ui_raycast.h"

namespace engine {

void Slider::SetMinValue(float min) {
    m_min = min;
    // Refits the current value to the new range and notifies if it moved: with a value of 0.2, a
    // new minimum of 0.5 makes it 0.5.
    Set(m_value, true);
}

void Slider::SetMaxValue(float max) {
    m_max = max;
    Set(m_value, true);
}

void Slider::SetWholeNumbers(bool wholeNumbers) {
    m_wholeNumbers = wholeNumbers;
    Set(m_value, true);
}

void Slider::SetValue(float value) {
    Set(value, true);
}

void Slider::SetValueWithoutNotify(float value) {
    Set(value, false);
}

float Slider::GetNormalizedValue() const {
    // Equal bounds would otherwise divide by zero.
    return m_max == m_min ? 0.0f : (m_value - m_min) / (m_max - m_min);
}

void Slider::SetNormalizedValue(float normalized) {
    SetValue(m_min + (m_max - m_min) * std::clamp(normalized, 0.0f, 1.0f));
}

float Slider::Fit(float value) const {
    // A reversed range (min above max) clamps between the two.
    const float low = std::min(m_min, m_max);
    const float high = std::max(m_min, m_max);
    const float clamped = std::clamp(value, low, high);
    return m_wholeNumbers ? std::round(clamped) : clamped;
}

void Slider::Set(float value, bool notify) {
    if (!std::isfinite(value)) {
        throw ArgumentError("Slider.value must be a finite number");
    }
    const float fitted = Fit(value);
    // Compares the fitted value, so pushing past an end the slider already rests at notifies
    // nobody.
    if (fitted == m_value) {
        return;
    }
    // Stored before the event, so a listener that reads the slider sees the new value.
    m_value = fitted;
    if (notify) {
        onValueChanged.Invoke(fitted);
    }
}

void Slider::OnPointerDown(PointerEventData& eventData) {
    Selectable::OnPointerDown(eventData);
    SetFromPointer(eventData.position);
}

void Slider::OnDrag(PointerEventData& eventData) {
    SetFromPointer(eventData.position);
}

void Slider::SetFromPointer(Vector2 screen) {
    const auto* rect = dynamic_cast<const RectTransform*>(GetTransform());
    // Checked here because drags reach this method without passing through the press handler.
    if (!IsInteractable() || rect == nullptr) {
        return;
    }
    const auto corners = UiRaycast::ScreenCorners(*rect, Canvas::FindEnabled(GetSceneObject()));
    if (!corners) {
        return;
    }
    // The pointer projected on the bottom edge, from the left end to the right end.
    const Vector2 left = (*corners)[0];
    const Vector2 axis = (*corners)[3] - left;
    const float length = glm::dot(axis, axis);
    if (length > 0.0f) {
        // For an edge from (100, 50) to (300, 50) and a pointer at x = 150, this is 50 * 200 /
        // 40000 = 0.25; places beyond either end are clamped by the callee.
        SetNormalizedValue(glm::dot(screen - left, axis) / length);
    }
}

}  // namespace engine
