#pragma once
// Scrollbar: a handle of `size` (its share of the track) at `value` along the track, both from
// 0 to 1. With `numberOfSteps` of 2 or more the value snaps to that many evenly spaced stops.

#include "engine/behaviour.h"

namespace engine {

class Scrollbar : public Copyable<Scrollbar, Behaviour> {
public:
    enum class Direction { LeftToRight = 0, RightToLeft = 1, BottomToTop = 2, TopToBottom = 3 };

    Direction direction = Direction::LeftToRight;

    float GetValue() const { return m_value; }
    void SetValue(float value);  // clamped to [0, 1] (NaN reads as 0), then snapped to a step
    float GetSize() const { return m_size; }
    void SetSize(float size);  // clamped to [0, 1]; NaN reads as 0
    int GetNumberOfSteps() const { return m_steps; }
    void SetNumberOfSteps(int steps);  // negative raises ArgumentError; snaps the value

private:
    float m_value = 0.0f;
    float m_size = 0.2f;
    int m_steps = 0;
};

}  // namespace engine
