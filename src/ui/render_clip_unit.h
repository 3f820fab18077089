#pragma once
// RenderClipUnit: a group of renderers one RendererClip clips together: the renderers below its
// direct children (each child gets a RenderClipTag), except those below a nested unit, which
// belong to that one. Renderers on the unit's own object are not its own. The unit marks itself
// for a rebuild on its first frame, when enabled or disabled, when its children change and when
// it (or an object above it) gets a new parent, which may put it in another container; the
// container it lies in rebuilds it on its next pass.

#include <vector>

#include "engine/behaviour.h"
#include "engine/math.h"
#include "engine/render/renderer.h"

class RendererClip;

class RenderClipUnit : public engine::Copyable<RenderClipUnit, engine::Behaviour> {
public:
    engine::Vector4 ClipRect{0.0f};  // reset to zero on rebuild, not otherwise read
    bool ClipEnabled = true;

    RenderClipUnit() = default;
    // A copy finds its own container and renderers.
    RenderClipUnit(const RenderClipUnit& other);

    // Its container (null: none found yet, or it is gone).
    RendererClip* GetClip() const;
    const std::vector<engine::ObjectRef<engine::Renderer>>& GetRenderers() const {
        return m_renderers;
    }

    // Joins the container at or above it and takes its renderers anew.
    void UpdateClip();
    // Finds the container at or above it and goes on that one's dirty list (leaving the lists
    // of the one it was in, when that is another).
    void SetDirty();
    // Turns clipping of its renderers on or off ("_ClipWeight"); nothing when already so.
    void SetClipEnabled(bool var);

protected:
    void Start() override { SetDirty(); }
    void OnEnable() override { SetDirty(); }
    void OnDisable() override { SetDirty(); }
    void OnTransformChildrenChanged() override { SetDirty(); }
    void OnTransformParentChanged() override { SetDirty(); }
    void OnDestroy() override;

private:
    RendererClip* FindContainer() const;
    void Leave(RendererClip* container);

    engine::ObjectRef<RendererClip> m_clip;
    std::vector<engine::ObjectRef<engine::Renderer>> m_renderers;
};
