#pragma once
// UIEffectDepth: numbers the renderers and 2D sorting groups below its object consecutively from
// a base order (`order` + 1, + 2, ... in hierarchy order, or `order` for all when `same`), so an
// effect's parts draw in hierarchy order above the window it sits in. In Image mode the graphics
// below it also get a canvas of their own, sorted the same way. SetDepth numbers once per base
// order; the renderer and group of each object are looked up once and kept until ClearCaches.

#include <cstdint>
#include <unordered_map>

#include "engine/behaviour.h"
#include "engine/render/renderer.h"
#include "engine/render/sorting_group.h"
#include "engine/scene_object.h"

class UIEffectDepth : public engine::Copyable<UIEffectDepth, engine::Behaviour> {
public:
    enum class Mode { Image = 0, SpriteRenderer = 1 };

    int order = 0;
    Mode mode = Mode::SpriteRenderer;
    bool same = false;
    int tempOrder = 0;     // the last order given
    int currentOrder = 0;  // the base order numbering last ran for

    UIEffectDepth() = default;
    // A copy (its descendants were copied numbered) looks its own descendants up again.
    UIEffectDepth(const UIEffectDepth& other);

    // Numbers the descendants (depth first, parents before children, siblings in order), unless
    // it already did for this `order`.
    void SetDepth();
    int GetFinalOrder() const { return tempOrder; }
    // Forgets the lookups and the last base order, so the next SetDepth numbers again (unless
    // `order` is 0).
    void ClearCaches();

private:
    struct DepthCache {
        engine::ObjectRef<engine::Renderer> renderer;
        engine::ObjectRef<engine::SortingGroup> sortingGroup;
    };

    void Number(engine::SceneObject& object);
    const DepthCache& LookUp(const engine::SceneObject& object);
    int Next();

    // By the instance id of the object's transform (ids are never reused).
    std::unordered_map<std::uint64_t, DepthCache> depthCaches;
};
