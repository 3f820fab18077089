/*
 * Runs the clipping pass over the units and rectangles that have registered with a container. Clip
 * first rebuilds the dirty units, then takes the world corners of the mask and of the nested
 * rectangles, and finally intersects them for each unit and writes the result to its renderers.
 * The lists hold object references, so entries of destroyed objects read as null and are skipped
 * until a removal sweeps them out. All writes share one property block, which is refilled from the
 * renderer each time.
 */
#include "ui/renderer_clip.h"

#include <algorithm>

#include "engine/scene_object.h"
#include "ui/render_clip_rect.h"
#include "ui/render_clip_unit.h"

namespace {

const int CLIP_RECT_ID = engine::PropertyToID("_RendererClipRect");
const int CLIP_WEIGHT_ID = engine::PropertyToID("_ClipWeight");

template <class T>
void AddOnce(std::vector<engine::ObjectRef<T>>& list, T* item) {
    // Null is ignored, and a repeated add keeps the item's first position.
    if (item != nullptr && std::find(list.begin(), list.end(), item) == list.end()) {
        list.emplace_back(item);
    }
}

template <class T>
void RemoveFrom(std::vector<engine::ObjectRef<T>>& list, T* item) {
    // Entries of destroyed units and rectangles go too.
    std::erase_if(list, [item](const engine::ObjectRef<T>& entry) {
        return entry == item || entry == nullptr;
    });
}

// The rectangle (x min, y min, x max, y max) of a rect's bottom-left and top-right corners.
engine::Vector4 WorldRect(const engine::RectTransform& rect) {
    const auto corners = rect.GetWorldCorners();
    return {corners[0].x, corners[0].y, corners[2].x, corners[2].y};
}

// The walk starts at the object itself, so a unit on the same object as a nested rectangle is
// narrowed by it too.
bool IsAtOrBelow(const engine::SceneObject* object, const engine::SceneObject* ancestor) {
    for (; object != nullptr; object = object->GetParent()) {
        if (object == ancestor) {
            return true;
        }
    }
    return false;
}

}  // namespace

// The lists and the last computed clipRect are not copied: they start empty and zero.
RendererClip::RendererClip(const RendererClip& other)
    : Copyable(other),
      EnbaleMask(other.EnbaleMask),
      UpdateCheck(other.UpdateCheck),
      ClipSelf(other.ClipSelf),
      m_mask(other.m_mask) {}

void RendererClip::Awake() {
    engine::SceneObject* self = GetSceneObject();
    if (ClipSelf && self->GetComponent<RenderClipUnit>() == nullptr) {
        self->AddComponent<RenderClipUnit>();
    }
}

void RendererClip::OnDestroy() {
    m_renderUnits.clear();
    m_renderRects.clear();
}

void RendererClip::AddRenderUnit(RenderClipUnit* unit) {
    AddOnce(m_renderUnits, unit);
}

void RendererClip::RemoveRenderUnit(RenderClipUnit* unit) {
    RemoveFrom(m_renderUnits, unit);
}

void RendererClip::AddClipRect(RenderClipRect* rect) {
    AddOnce(m_renderRects, rect);
}

void RendererClip::RemoveClipRect(RenderClipRect* rect) {
    RemoveFrom(m_renderRects, rect);
}

void RendererClip::SetDirtyUnit(RenderClipUnit* unit) {
    AddOnce(m_renderUnitsDirty, unit);
}

void RendererClip::RemoveDirtyUnit(RenderClipUnit* unit) {
    RemoveFrom(m_renderUnitsDirty, unit);
}

void RendererClip::UpdateClipData() {
    // A rebuild may mark units dirty again (here or elsewhere): those wait for the next pass.
    m_rebuilding.swap(m_renderUnitsDirty);
    for (const auto& entry : m_rebuilding) {
        if (RenderClipUnit* unit = entry.Get()) {
            unit->UpdateClip();
        }
    }
    // The next swap hands this vector over as the new dirty list, so it has to be empty, or the
    // same units would be rebuilt again on the following pass.
    m_rebuilding.clear();
}

void RendererClip::Clip() {
    const engine::RectTransform* mask = m_mask.Get();
    // Dirty units stay queued while there is no mask and are rebuilt on the first pass that has
    // one.
    if (mask == nullptr) {
        return;
    }
    // Rebuilding adds and removes entries of m_renderUnits, so it has to finish before the loop
    // below walks that list. It also lets a unit queued this frame be clipped in the same pass.
    UpdateClipData();
    clipRect = WorldRect(*mask);
    m_passRects.clear();
    for (const auto& entry : m_renderRects) {
        const RenderClipRect* rect = entry.Get();
        if (rect != nullptr && rect->GetMask() != nullptr) {
            m_passRects.push_back({rect->GetSceneObject(), WorldRect(*rect->GetMask())});
        }
    }
    for (const auto& entry : m_renderUnits) {
        RenderClipUnit* unit = entry.Get();
        if (unit == nullptr) {
            continue;
        }
        engine::Vector4 rect = clipRect;
        for (const PassRect& nested : m_passRects) {
            if (IsAtOrBelow(unit->GetSceneObject(), nested.object)) {
                // The larger minimum and the smaller maximum give the intersection: a mask of (0,
                // 0, 10, 10) and a nested (4, -2, 14, 6) leave (4, 0, 10, 6). Rectangles that do
                // not meet end with a minimum above its maximum, and those numbers are written as
                // they are.
                rect.x = std::max(rect.x, nested.rect.x);
                rect.y = std::max(rect.y, nested.rect.y);
                rect.z = std::min(rect.z, nested.rect.z);
                rect.w = std::min(rect.w, nested.rect.w);
            }
        }
        ClipUnit(unit, rect);
    }
}

void RendererClip::ClipUnit(RenderClipUnit* unit, const engine::Vector4& clipRect) {
    if (unit == nullptr) {
        return;
    }
    for (const auto& renderer : unit->GetRenderers()) {
        ClipRender(renderer.Get(), clipRect);
    }
}

void RendererClip::ClipRender(engine::Renderer* renderer, const engine::Vector4& clipRect) {
    WriteBlock(renderer, [&clipRect](engine::MaterialPropertyBlock& block) {
        block.SetVector(CLIP_RECT_ID, clipRect);
    });
}

void RendererClip::SetClipRenderEnabled(engine::Renderer* renderer, bool var) {
    WriteBlock(renderer, [var](engine::MaterialPropertyBlock& block) {
        block.SetFloat(CLIP_WEIGHT_ID, var ? 0.0f : 1.0f);
    });
}
