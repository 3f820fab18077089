/*
 * Makes the render ordering and clipping components usable from Lua. ExportRenderOrder is the
 * entry point: it registers the render order types and then runs one export function per group of
 * classes on the same Lua state. Each export binds names to member pointers, so script access goes
 * straight to the C++ objects, and only the list of a unit's renderers is converted by a helper
 * here.
 */
#include "ui/lua_ui.h"

#include <vector>

#include "lua/class.h"
#include "ui/render_clip_rect.h"
#include "ui/render_clip_tag.h"
#include "ui/render_clip_unit.h"
#include "ui/render_order_types.h"
#include "ui/render_sort_component.h"
#include "ui/renderer_clip.h"
#include "ui/ui_effect_depth.h"

namespace {

void ExportEffectDepth(lua_State* L) {
    using Mode = UIEffectDepth::Mode;
    // The strings are the names scripts use, so renaming a C++ member leaves scripts working as
    // long as its string stays the same.
    lua::Class<UIEffectDepth>(L, "UIEffectDepth")
        .Base<engine::Behaviour>()
        .Enum("Mode", {{"Image", lua::EnumCode(Mode::Image)},
                       {"SpriteRenderer", lua::EnumCode(Mode::SpriteRenderer)}})
        .Field("order", &UIEffectDepth::order)
        .Field("mode", &UIEffectDepth::mode)
        .Field("same", &UIEffectDepth::same)
        .Field("tempOrder", &UIEffectDepth::tempOrder)
        .Field("currentOrder", &UIEffectDepth::currentOrder)
        .Method("SetDepth", &UIEffectDepth::SetDepth)
        .Method("GetFinalOrder", &UIEffectDepth::GetFinalOrder)
        .Method("ClearCaches", &UIEffectDepth::ClearCaches);
}

void ExportRenderSort(lua_State* L) {
    lua::RegisterEnum(L, "RenderSortType",
                      {{"Normal", lua::EnumCode(RenderSortType::Normal)},
                       {"Spine", lua::EnumCode(RenderSortType::Spine)},
                       {"Renderer", lua::EnumCode(RenderSortType::Renderer)},
                       {"UIEffectDepth", lua::EnumCode(RenderSortType::UIEffectDepth)}});
    using Sort = RenderSortComponent;
    // SetSortingOrder is bound twice under one name, for a canvas and for a mesh renderer. The
    // casts pick the overload, since the bare member pointer would be ambiguous and not compile.
    lua::Class<Sort>(L, "RenderSortComponent")
        .Base<engine::Behaviour>()
        .Field("targetRenderType", &Sort::targetRenderType)
        .Field("ownRenderType", &Sort::ownRenderType)
        .Property("target", &Sort::GetTarget, &Sort::SetTarget)
        .Property("targetRenderer", &Sort::GetTargetRenderer, &Sort::SetTargetRenderer)
        .Property("targetCanvas", &Sort::GetTargetCanvas, &Sort::SetTargetCanvas)
        .Field("offset", &Sort::offset)
        .Method("SetSortingOrder",
                static_cast<void (Sort::*)(engine::Canvas*, int)>(&Sort::SetSortingOrder))
        .Method("SetSortingOrder",
                static_cast<void (Sort::*)(engine::MeshRenderer*, int)>(&Sort::SetSortingOrder));
}

// The renderers a unit owns, as a list.
std::vector<engine::Renderer*> RenderersOf(const RenderClipUnit& unit) {
    std::vector<engine::Renderer*> renderers;
    // The unit holds references whose Get() can give null; those are skipped, so a script's list
    // has no empty entries and may be shorter than the unit's own.
    for (const auto& renderer : unit.GetRenderers()) {
        if (engine::Renderer* live = renderer.Get()) {
            renderers.push_back(live);
        }
    }
    return renderers;
}

void ExportClip(lua_State* L) {
    // "EnbaleMask" is spelled as the C++ field is; scripts have to use the same spelling.
    lua::Class<RendererClip>(L, "RendererClip")
        .Base<engine::Behaviour>()
        .Property("mask", &RendererClip::GetMask, &RendererClip::SetMask)
        .Field("EnbaleMask", &RendererClip::EnbaleMask)
        .Field("UpdateCheck", &RendererClip::UpdateCheck)
        .Field("ClipSelf", &RendererClip::ClipSelf)
        .Method("AddRenderUnit", &RendererClip::AddRenderUnit)
        .Method("RemoveRenderUnit", &RendererClip::RemoveRenderUnit)
        .Method("AddClipRect", &RendererClip::AddClipRect)
        .Method("RemoveClipRect", &RendererClip::RemoveClipRect)
        .Method("SetDirtyUnit", &RendererClip::SetDirtyUnit)
        .Method("RemoveDirtyUnit", &RendererClip::RemoveDirtyUnit)
        .Method("UpdateClipData", &RendererClip::UpdateClipData)
        .Method("Clip", &RendererClip::Clip)
        .Method("ClipUnit", &RendererClip::ClipUnit)
        .Method("ClipRender", &RendererClip::ClipRender)
        .Method("SetClipRenderEnabled", &RendererClip::SetClipRenderEnabled);
    // "Clip" and "Renderers" are given a getter only. "Renderers" goes through RenderersOf, which
    // builds a new list on each read, so a script that needs it repeatedly should keep the result,
    // and changing that list does not change the unit.
    lua::Class<RenderClipUnit>(L, "RenderClipUnit")
        .Base<engine::Behaviour>()
        .Property("Clip", &RenderClipUnit::GetClip)
        .Property("Renderers", &RenderersOf)
        .Field("ClipRect", &RenderClipUnit::ClipRect)
        .Field("ClipEnabled", &RenderClipUnit::ClipEnabled)
        .Method("UpdateClip", &RenderClipUnit::UpdateClip)
        .Method("SetDirty", &RenderClipUnit::SetDirty)
        .Method("SetClipEnabled", &RenderClipUnit::SetClipEnabled);
    lua::Class<RenderClipRect>(L, "RenderClipRect")
        .Base<engine::Behaviour>()
        .Property("mask", &RenderClipRect::GetMask, &RenderClipRect::SetMask)
        .Property("Clip", &RenderClipRect::GetClip)
        .Field("ClipSelf", &RenderClipRect::ClipSelf);
    // Only the base class is bound, so this type adds no members of its own for scripts.
    lua::Class<RenderClipTag>(L, "RenderClipTag").Base<engine::Behaviour>();
}

}  // namespace

void ExportRenderOrder(lua_State* L) {
    // This call takes no Lua state, unlike the three exports after it, which all add to `L`.
    RegisterRenderOrderTypes();
    ExportEffectDepth(L);
    ExportRenderSort(L);
    ExportClip(L);
}
