#pragma once
// ObjectOperation: sprite-icon operations for scripts that name their objects by ObjectPools
// ids instead of passing them. Each returns false, changing nothing, when an object it requires
// does not resolve (unregistered, of another type or destroyed), and true otherwise. Main
// thread only.

#include "core/single_class.h"
#include "engine/math.h"

namespace Optimize {

class ObjectOperation : public SingleClass<ObjectOperation> {
public:
    // Sprite renderer `id1` shows sprite `id2` (no sprite when `id2` is not a registered sprite)
    // and moves to local position `pos`; only the renderer is required.
    bool SetRendererSpriteIcon(int id1, int id2, engine::Vector3 pos);
    bool SetRendererSpriteIcon(int id1, int id2);
    bool SetRendererEnabled(int id1, bool var);
    // Sprite renderer `id1` shows no sprite and moves to local position zero.
    bool RemoveRendererSpriteIcon(int id1);
    // The sorting order of sorting group `id1`.
    bool SetSortingGroup(int id1, int order);
    // Puts scene object `id2` under placement node (transform) `id3` keeping its world
    // placement, moves it to sprite renderer `id1`'s local position, activates it and disables
    // the renderer. All three are required.
    bool GetDynamicIcon(int id1, int id2, int id3);

private:
    friend class SingleClass<ObjectOperation>;
    ObjectOperation() = default;
};

}  // namespace Optimize
