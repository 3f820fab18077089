#include "engine/random.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <random>
#include <utility>

#include "engine/errors.h"

namespace engine {
namespace {

struct Generator {
    std::mutex lock;
    std::mt19937 engine{std::random_device{}()};
};

Generator& Default() {
    static Generator generator;
    return generator;
}

// A double in [0, 1]: every 32-bit draw maps onto it, the largest onto 1 itself.
double Unit() {
    Generator& generator = Default();
    std::uint32_t bits = 0;
    {
        std::lock_guard guard(generator.lock);
        bits = static_cast<std::uint32_t>(generator.engine());
    }
    return static_cast<double>(bits) /
           static_cast<double>(std::numeric_limits<std::uint32_t>::max());
}

}  // namespace

void Random::InitState(int seed) {
    Generator& generator = Default();
    std::lock_guard guard(generator.lock);
    generator.engine.seed(static_cast<std::uint32_t>(seed));
}

int Random::Range(int min, int max) {
    if (min == max) {
        return min;
    }
    // Inclusive bounds of the draw: [min, max - 1], or [max + 1, min] when reversed.
    const auto [low, high] = min < max ? std::pair(min, max - 1) : std::pair(max + 1, min);
    Generator& generator = Default();
    std::lock_guard guard(generator.lock);
    return std::uniform_int_distribution<int>(low, high)(generator.engine);
}

float Random::Range(float min, float max) {
    if (!std::isfinite(min) || !std::isfinite(max)) {
        throw ArgumentError("Random.Range: the bounds must be finite numbers");
    }
    if (min > max) {
        std::swap(min, max);
    }
    // In double the span of any two floats is finite, and std::lerp is exact at both ends and
    // stays within them: the rounded result lies in [min, max] and can be either end.
    return static_cast<float>(
        std::lerp(static_cast<double>(min), static_cast<double>(max), Unit()));
}

float Random::value() {
    return static_cast<float>(Unit());
}

}  // namespace engine
