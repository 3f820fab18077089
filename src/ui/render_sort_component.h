#pragma once
// RenderSortComponent: keeps the 2D sorting group of its object at the sorting order of a
// followed canvas or renderer plus `offset`, every frame, so world renderers stay just above (or
// below) the window they belong to while its order changes.
//
// On its first frame it looks up what to follow by `targetRenderType`: Normal follows the
// nearest canvas at or above `target`, Spine and Renderer follow `target`'s renderer, and
// UIEffectDepth looks nothing up (SetSortingOrder names the target). It also adds the sorting
// group if its object has none. A missing `target` for the types that need one is logged with
// the object's name and raised.

#include "engine/behaviour.h"
#include "engine/render/renderer.h"
#include "engine/render/sorting_group.h"
#include "engine/render/sprite_renderer.h"
#include "engine/scene_object.h"
#include "engine/ui/canvas.h"

enum class RenderSortType { Normal = 1, Spine = 2, Renderer = 3, UIEffectDepth = 4 };

class RenderSortComponent : public engine::Copyable<RenderSortComponent, engine::Behaviour> {
public:
    RenderSortType targetRenderType = RenderSortType::Normal;
    RenderSortType ownRenderType = RenderSortType::Normal;  // not read
    int offset = 0;

    engine::SceneObject* GetTarget() const { return m_target.Get(); }
    void SetTarget(engine::SceneObject* target) { m_target = target; }
    engine::Renderer* GetTargetRenderer() const { return m_targetRenderer.Get(); }
    void SetTargetRenderer(engine::Renderer* renderer) { m_targetRenderer = renderer; }
    engine::Canvas* GetTargetCanvas() const { return m_targetCanvas.Get(); }
    void SetTargetCanvas(engine::Canvas* canvas) { m_targetCanvas = canvas; }
    // The group it sorts (null before its first frame).
    engine::SortingGroup* GetSortingGroup() const { return m_sortingGroup.Get(); }

    // Follows only `target` from now on, `offset` above it.
    void SetSortingOrder(engine::Canvas* target, int offset);
    void SetSortingOrder(engine::MeshRenderer* target, int offset);

protected:
    void Start() override;
    void LateUpdate() override;

private:
    void LookUpTarget();

    engine::ObjectRef<engine::SceneObject> m_target;
    engine::ObjectRef<engine::Renderer> m_targetRenderer;
    engine::ObjectRef<engine::Canvas> m_targetCanvas;
    engine::ObjectRef<engine::SortingGroup> m_sortingGroup;
};
