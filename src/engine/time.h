#pragma once
// Engine time, advanced once per frame by the frame loop. All values are seconds (double).
// Scaled values follow the time scale; unscaled ones do not. Main thread only.

#include <cstdint>

namespace engine {

class Time {
public:
    // Scaled duration of the current frame (the fixed step while fixed steps run).
    static double DeltaTime();
    // Unscaled duration of the current frame.
    static double UnscaledDeltaTime();
    // Game time: scaled time since start, at the start of this frame.
    static double GameTime();
    // Unscaled time since start, at the start of this frame.
    static double UnscaledTime();
    // Wall-clock time since start, read when asked.
    static double RealtimeSinceStartup();
    // Frames begun since start (the first frame is frame 1).
    static std::uint64_t FrameCount();

    static double TimeScale();
    static void SetTimeScale(double scale);  // negative raises ArgumentError
    static double FixedDeltaTime();
    static void SetFixedDeltaTime(double step);  // not positive raises ArgumentError

    // Called by the frame loop.
    static void BeginFrame(double unscaledDelta);
    static void BeginFixedStep();
    static void EndFixedStep();
    // Back to the start state (frame 0, times 0, scale 1, fixed step 0.02).
    static void Reset();
};

}  // namespace engine
