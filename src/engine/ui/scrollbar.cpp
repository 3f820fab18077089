/*
 * Keeps a scrollbar's value and size between 0 and 1 and snaps the value to its steps.
 */
#include "engine/ui/scrollbar.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/errors.h"

namespace engine {
namespace {

float Clamp01(float value) {
    // NaN compares false with both bounds, so the clamp alone would not replace it.
    return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
}

}  // namespace

void Scrollbar::SetValue(float value) {
    m_value = Clamp01(value);
    if (m_steps > 1) {
        const float last = static_cast<float>(m_steps - 1);
        // With 5 steps last is 4, so 0.3 becomes round(1.2) / 4 = 0.25.
        m_value = std::round(m_value * last) / last;
    }
}

void Scrollbar::SetSize(float size) {
    m_size = Clamp01(size);
}

void Scrollbar::SetNumberOfSteps(int steps) {
    if (steps < 0) {
        throw ArgumentError("number of steps " + std::to_string(steps) + " is negative");
    }
    m_steps = steps;
    SetValue(m_value);
}

}  // namespace engine
