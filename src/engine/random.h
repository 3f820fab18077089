#pragma once
// Random: the one seedable generator behind every random draw of the runtime (scripts'
// Random.Range, the host rotation of the version service, unseeded Util.MakeRandom). It starts
// from a nondeterministic seed; InitState makes every later draw reproducible, which is what
// tests do. The sequence for a seed is not promised to stay the same across versions.
// Any thread may draw; one lock serialises the draws.

namespace engine {

class Random {
public:
    Random() = delete;

    // Seeds the process-wide generator.
    static void InitState(int seed);
    // An integer in [min, max); min when they are equal. For min > max the bounds keep their
    // roles, exclusive `max` and inclusive `min`: the result lies in (max, min], as scripts
    // written for engines that behave so expect.
    static int Range(int min, int max);
    // A float in [min, max], both ends included; the bounds are swapped when min > max. NaN or
    // an infinite bound raises ArgumentError.
    static float Range(float min, float max);
    // A float in [0, 1], both ends included.
    static float value();
};

}  // namespace engine
