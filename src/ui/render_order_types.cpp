/*
 * Registers the clipping and sorting components by name, with their base class and the fields that
 * can be set by name. RegisterUiTypes runs first, then each component is described in its own
 * chain. The quoted field names are the lookup keys and must stay in step with the data that uses
 * them.
 */
#include "ui/render_order_types.h"

#include "engine/type_registry.h"
#include "engine/ui/ui_types.h"
#include "ui/render_clip_rect.h"
#include "ui/render_clip_tag.h"
#include "ui/render_clip_unit.h"
#include "ui/render_sort_component.h"
#include "ui/renderer_clip.h"
#include "ui/ui_effect_depth.h"

void RegisterRenderOrderTypes() {
    using engine::Behaviour;
    engine::RegisterUiTypes();
    engine::RegisterType<UIEffectDepth>("UIEffectDepth")
        .Base<Behaviour>()
        .Field("order", &UIEffectDepth::order)
        .Field("mode", &UIEffectDepth::mode)
        .Field("same", &UIEffectDepth::same);
    // Plain values are registered by member pointer. The followed object, renderer and canvas are
    // private references, so they go through getter and setter pairs that deal in raw pointers.
    engine::RegisterType<RenderSortComponent>("RenderSortComponent")
        .Base<Behaviour>()
        .Field("targetRenderType", &RenderSortComponent::targetRenderType)
        .Field("ownRenderType", &RenderSortComponent::ownRenderType)
        .Field("target", &RenderSortComponent::GetTarget, &RenderSortComponent::SetTarget)
        .Field("targetRenderer", &RenderSortComponent::GetTargetRenderer,
               &RenderSortComponent::SetTargetRenderer)
        .Field("targetCanvas", &RenderSortComponent::GetTargetCanvas,
               &RenderSortComponent::SetTargetCanvas)
        .Field("offset", &RenderSortComponent::offset);
    engine::RegisterType<RendererClip>("RendererClip")
        .Base<Behaviour>()
        .Field("mask", &RendererClip::GetMask, &RendererClip::SetMask)
        .Field("EnbaleMask", &RendererClip::EnbaleMask)
        .Field("UpdateCheck", &RendererClip::UpdateCheck)
        .Field("ClipSelf", &RendererClip::ClipSelf);
    // Registered without fields: ClipEnabled and ClipRect are not reachable through this
    // registration.
    engine::RegisterType<RenderClipUnit>("RenderClipUnit").Base<Behaviour>();
    engine::RegisterType<RenderClipRect>("RenderClipRect")
        .Base<Behaviour>()
        .Field("mask", &RenderClipRect::GetMask, &RenderClipRect::SetMask)
        .Field("ClipSelf", &RenderClipRect::ClipSelf);
    engine::RegisterType<RenderClipTag>("RenderClipTag").Base<Behaviour>();
}
