#pragma once
// MathUtils: a colour packed into one int and back, as scripts store colours in settings and
// records.

#include "engine/math.h"

class MathUtils {
public:
    MathUtils() = delete;

    // (R << 24) | (G << 16) | (B << 8) | A, each channel × 255 rounded to the nearest integer.
    // Channels are expected in 0..1; one outside is clamped to it (NaN counts as 0), so that it
    // cannot spill into its neighbours. Opaque white is -1.
    static int ColorToInt(const engine::Color& c);
    // Each 8-bit channel (red the top bits, alpha the lowest) × 0.003921569, 1/255 in single
    // precision.
    static engine::Color IntToColor(int val);
};
