/*
 * Keeps a nested rectangle on the list of the container it lies in. Awake prepares the clip unit
 * and the default mask, Join moves the registration when the lookup finds another container, and
 * OnDisable takes the rectangle off the list.
 */
#include "ui/render_clip_rect.h"

#include "engine/scene_object.h"
#include "ui/render_clip_unit.h"
#include "ui/renderer_clip.h"

RenderClipRect::RenderClipRect(const RenderClipRect& other)
    : Copyable(other), ClipSelf(other.ClipSelf), m_mask(other.m_mask) {}

RendererClip* RenderClipRect::GetClip() const {
    return m_clip.Get();
}

void RenderClipRect::Awake() {
    engine::SceneObject* self = GetSceneObject();
    if (ClipSelf && self->GetComponent<RenderClipUnit>() == nullptr) {
        self->AddComponent<RenderClipUnit>();
    }
    // A mask that is already set, for instance by copying, is kept.
    if (m_mask == nullptr) {
        m_mask = self->GetComponent<engine::RectTransform>();
    }
}

void RenderClipRect::Join() {
    RendererClip* found = GetSceneObject()->GetComponentInParent<RendererClip>(true);
    RendererClip* previous = m_clip.Get();
    if (previous != nullptr && previous != found) {
        previous->RemoveClipRect(this);
    }
    m_clip = found;
    if (found != nullptr) {
        found->AddClipRect(this);
    }
}

// m_clip stays set here; Join puts the rectangle back on a list when it is enabled.
void RenderClipRect::OnDisable() {
    if (RendererClip* clip = m_clip.Get()) {
        clip->RemoveClipRect(this);
    }
}

void RenderClipRect::OnTransformParentChanged() {
    // A disabled rectangle joins when it is enabled again.
    if (IsActiveAndEnabled()) {
        Join();
    }
}
