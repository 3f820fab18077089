#pragma once
// GraphicRaycaster: marks a canvas whose graphics pointer events can hit, with the settings of
// that test. Pointer events build on it; it holds state only.

#include "engine/behaviour.h"

namespace engine {

class GraphicRaycaster : public Copyable<GraphicRaycaster, Behaviour> {
public:
    enum class BlockingObjects { None = 0, TwoD = 1, ThreeD = 2, All = 3 };

    // Graphics turned away from the camera are not hit.
    bool ignoreReversedGraphics = true;
    // Which world colliders in front of the canvas block a hit, on the layers of blockingMask.
    BlockingObjects blockingObjects = BlockingObjects::None;
    int blockingMask = -1;
};

}  // namespace engine
