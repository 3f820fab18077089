#pragma once
// RenderClipRect: a rectangle nested in a RendererClip: the units below it are clipped to the
// intersection of the container's rectangle and this one's `mask` (its own rectangle unless
// set). While enabled it is on the rectangle list of the container at or above it. With
// `ClipSelf` its own object is also a clip unit.

#include "engine/behaviour.h"
#include "engine/rect_transform.h"

class RendererClip;

class RenderClipRect : public engine::Copyable<RenderClipRect, engine::Behaviour> {
public:
    bool ClipSelf = false;

    RenderClipRect() = default;
    // A copy joins its own container.
    RenderClipRect(const RenderClipRect& other);

    engine::RectTransform* GetMask() const { return m_mask.Get(); }
    void SetMask(engine::RectTransform* mask) { m_mask = mask; }
    RendererClip* GetClip() const;

protected:
    void Awake() override;
    void Start() override { Join(); }
    void OnEnable() override { Join(); }
    void OnDisable() override;
    void OnTransformParentChanged() override;

private:
    void Join();

    engine::ObjectRef<engine::RectTransform> m_mask;
    engine::ObjectRef<RendererClip> m_clip;
};
