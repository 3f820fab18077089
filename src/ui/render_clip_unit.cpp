/*
 * Collects the renderers of a unit and keeps the unit registered with the right container. Work is
 * split in two: SetDirty only queues the unit with its container, and UpdateClip, called from that
 * container's pass, gathers the renderers and joins the list of clipped units. Until then the
 * previous renderer list stays in use.
 */
#include "ui/render_clip_unit.h"

#include "engine/scene_object.h"
#include "ui/render_clip_tag.h"
#include "ui/renderer_clip.h"

RenderClipUnit::RenderClipUnit(const RenderClipUnit& other)
    : Copyable(other), ClipEnabled(other.ClipEnabled) {}

RendererClip* RenderClipUnit::GetClip() const {
    return m_clip.Get();
}

RendererClip* RenderClipUnit::FindContainer() const {
    return GetSceneObject()->GetComponentInParent<RendererClip>(true);
}

void RenderClipUnit::Leave(RendererClip* container) {
    // Both lists must let go, or the old container would still clip or rebuild this unit.
    container->RemoveRenderUnit(this);
    container->RemoveDirtyUnit(this);
}

void RenderClipUnit::SetDirty() {
    RendererClip* found = FindContainer();
    RendererClip* previous = m_clip.Get();
    // Moved to another container (or out of every one): the old one clips it no more.
    if (previous != nullptr && previous != found) {
        Leave(previous);
    }
    m_clip = found;
    if (found != nullptr) {
        found->SetDirtyUnit(this);
    }
}

void RenderClipUnit::UpdateClip() {
    if (RendererClip* previous = m_clip.Get()) {
        previous->RemoveRenderUnit(this);
    }
    m_clip = FindContainer();
    if (RendererClip* clip = m_clip.Get()) {
        clip->AddRenderUnit(this);
    }
    m_renderers.clear();
    ClipRect = engine::Vector4(0.0f);
    const auto& children = GetSceneObject()->GetChildren();
    for (std::size_t i = 0; i < children.size(); ++i) {
        engine::SceneObject& child = *children[i];
        if (child.GetComponent<RenderClipTag>() == nullptr) {
            child.AddComponent<RenderClipTag>();
        }
        // The nearest unit at or above the renderer's object decides. With a nested unit on a
        // child, a renderer on that child itself is taken by neither unit: this one sees the
        // nested unit first, and the nested one scans only its own children.
        for (engine::Renderer* renderer : child.GetComponentsInChildren<engine::Renderer>(true)) {
            // Renderers below a nested unit are that unit's.
            if (renderer->GetSceneObject()->GetComponentInParent<RenderClipUnit>(true) == this) {
                m_renderers.emplace_back(renderer);
            }
        }
    }
}

void RenderClipUnit::SetClipEnabled(bool var) {
    if (var == ClipEnabled) {
        return;
    }
    if (RendererClip* clip = m_clip.Get()) {
        for (const auto& renderer : m_renderers) {
            clip->SetClipRenderEnabled(renderer.Get(), var);
        }
    }
    ClipEnabled = var;
}

void RenderClipUnit::OnDestroy() {
    m_renderers.clear();
    if (RendererClip* clip = m_clip.Get()) {
        Leave(clip);
    }
}
