#pragma once
// Easing curves: a tween's progress t from 0 to 1 mapped to its eased share of the way, 0 at
// t = 0 and 1 at t = 1 (the Back curves overshoot in between).

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

enum class Ease {
    Linear = 0,
    InSine = 1,
    OutSine = 2,
    InOutSine = 3,
    InQuad = 4,
    OutQuad = 5,
    InOutQuad = 6,
    InCubic = 7,
    OutCubic = 8,
    InOutCubic = 9,
    InBack = 10,
    OutBack = 11,
    InOutBack = 12
};

// `t` is clamped to [0, 1]; an unknown curve raises ArgumentError.
float Evaluate(Ease ease, float t);

// The curve named as scripts and templates write it ("OutBack"), or none.
std::optional<Ease> EaseByName(std::string_view name);
// Every curve with its name, in value order.
const std::vector<std::pair<const char*, Ease>>& EaseNames();

}  // namespace engine
