#pragma once
// The screen size in pixels that cameras and canvas scalers read, from one source for the
// process. The device facility installs its own source; tests set a fixed size. Until a source
// is installed the size is 1920 x 1080. Main thread.

#include <functional>

#include "engine/math.h"

namespace engine {

class ScreenSize {
public:
    static Vector2Int Get();
    // Reads the size from `source` from now on; an empty function restores the default.
    static void SetSource(std::function<Vector2Int()> source);
    // A fixed size (tests, tools). Negative sides raise ArgumentError.
    static void Set(int width, int height);

    static inline const Vector2Int DEFAULT{1920, 1080};
};

}  // namespace engine
