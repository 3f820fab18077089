/*
 * Easing curves as pure functions of t, plus a name table for looking them up. Evaluate limits t
 * to 0 to 1 and works with both t and its complement u, since the Out curves are the In curves
 * mirrored.
 */
#include "engine/ui/ease.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "engine/errors.h"

namespace engine {
namespace {

// The overshoot of the Back curves (about 10 % past the end).
constexpr float BACK = 1.70158f;
constexpr float BACK_IN_OUT = BACK * 1.525f;
constexpr float HALF_PI = std::numbers::pi_v<float> / 2.0f;

}  // namespace

float Evaluate(Ease ease, float t) {
    // NaN is tested apart because std::clamp would return it unchanged.
    t = std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
    const float u = 1.0f - t;
    switch (ease) {
        case Ease::Linear:
            return t;
        case Ease::InSine:
            return 1.0f - std::cos(t * HALF_PI);
        case Ease::OutSine:
            return std::sin(t * HALF_PI);
        case Ease::InOutSine:
            return 0.5f * (1.0f - std::cos(t * 2.0f * HALF_PI));
        case Ease::InQuad:
            return t * t;
        case Ease::OutQuad:
            return 1.0f - u * u;
        case Ease::InOutQuad:
            // The halves meet at t = 0.5, where both give 0.5.
            return t < 0.5f ? 2.0f * t * t : 1.0f - 2.0f * u * u;
        case Ease::InCubic:
            return t * t * t;
        case Ease::OutCubic:
            return 1.0f - u * u * u;
        case Ease::InOutCubic:
            return t < 0.5f ? 4.0f * t * t * t : 1.0f - 4.0f * u * u * u;
        case Ease::InBack:
            // Dips below zero before rising: t = 0.5 gives 0.25 * (1.35079 - 1.70158), about
            // -0.088. OutBack mirrors this to about 1.088.
            return t * t * ((BACK + 1.0f) * t - BACK);
        case Ease::OutBack:
            return 1.0f - u * u * ((BACK + 1.0f) * u - BACK);
        case Ease::InOutBack: {
            // Each half spans one unit of s; at s = 1 both formulas give 0.5.
            const float s = 2.0f * t;
            if (s < 1.0f) {
                return 0.5f * s * s * ((BACK_IN_OUT + 1.0f) * s - BACK_IN_OUT);
            }
            const float r = 2.0f - s;
            return 1.0f - 0.5f * r * r * ((BACK_IN_OUT + 1.0f) * r - BACK_IN_OUT);
        }
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    throw ArgumentError("ease " + std::to_string(static_cast<int>(ease)) + " is no easing curve");
}

}  // namespace engine

namespace engine {

const std::vector<std::pair<const char*, Ease>>& EaseNames() {
    // Built on the first call and kept, so the returned reference stays valid.
    static const std::vector<std::pair<const char*, Ease>> NAMES = {
        {"Linear", Ease::Linear},         {"InSine", Ease::InSine},   {"OutSine", Ease::OutSine},
        {"InOutSine", Ease::InOutSine},   {"InQuad", Ease::InQuad},   {"OutQuad", Ease::OutQuad},
        {"InOutQuad", Ease::InOutQuad},   {"InCubic", Ease::InCubic}, {"OutCubic", Ease::OutCubic},
        {"InOutCubic", Ease::InOutCubic}, {"InBack", Ease::InBack},   {"OutBack", Ease::OutBack},
        {"InOutBack", Ease::InOutBack}};
    return NAMES;
}

std::optional<Ease> EaseByName(std::string_view name) {
    for (const auto& [text, ease] : EaseNames()) {
        // Exact and case-sensitive: "InQuad" matches, "inquad" ends in nullopt.
        if (name == text) {
            return ease;
        }
    }
    return std::nullopt;
}

}  // namespace engine
