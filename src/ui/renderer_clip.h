#pragma once
// RendererClip: the clipping container. After all per-frame updates, while enabled and when it
// has a `mask`, it clips every registered unit's renderers to the world rectangle of `mask`,
// narrowed by each registered RenderClipRect the unit lies under, by writing that rectangle
// (x min, y min, x max, y max: the bottom-left corner, then the top-right corner) into each
// renderer's property block as "_RendererClipRect". Units and rectangles register themselves
// (RenderClipUnit, RenderClipRect); a unit whose renderers changed is rebuilt on the next pass.
//
// Every write reads the renderer's current block first, so its other properties survive.
// Main thread.

#include <array>
#include <vector>

#include "engine/behaviour.h"
#include "engine/math.h"
#include "engine/rect_transform.h"
#include "engine/render/property_block.h"
#include "engine/render/renderer.h"

class RenderClipUnit;
class RenderClipRect;

class RendererClip : public engine::Copyable<RendererClip, engine::Behaviour> {
public:
    bool EnbaleMask = true;          // not read
    bool UpdateCheck = false;        // not read
    bool ClipSelf = false;           // the container's own object is also a clip unit
    engine::Vector4 clipRect{0.0f};  // the rectangle of `mask` at the last pass

    RendererClip() = default;
    // A copy registers its own units and rectangles.
    RendererClip(const RendererClip& other);

    // Without a mask nothing is clipped.
    engine::RectTransform* GetMask() const { return m_mask.Get(); }
    void SetMask(engine::RectTransform* mask) { m_mask = mask; }

    // Each list holds a unit or a rectangle once: adding one present, or removing one absent,
    // does nothing.
    void AddRenderUnit(RenderClipUnit* unit);
    void RemoveRenderUnit(RenderClipUnit* unit);
    void AddClipRect(RenderClipRect* rect);
    void RemoveClipRect(RenderClipRect* rect);
    void SetDirtyUnit(RenderClipUnit* unit);
    void RemoveDirtyUnit(RenderClipUnit* unit);
    const std::vector<engine::ObjectRef<RenderClipUnit>>& GetRenderUnits() const {
        return m_renderUnits;
    }
    const std::vector<engine::ObjectRef<RenderClipRect>>& GetRenderRects() const {
        return m_renderRects;
    }
    const std::vector<engine::ObjectRef<RenderClipUnit>>& GetDirtyUnits() const {
        return m_renderUnitsDirty;
    }

    // Rebuilds every dirty unit (RenderClipUnit::UpdateClip), then empties the dirty list.
    void UpdateClipData();
    // The clipping pass; nothing without a mask.
    void Clip();
    void ClipUnit(RenderClipUnit* unit, const engine::Vector4& clipRect);
    // Writes "_RendererClipRect" = `clipRect`; a destroyed renderer is skipped.
    void ClipRender(engine::Renderer* renderer, const engine::Vector4& clipRect);
    // Writes "_ClipWeight" 0 (clipped) when `var`, else 1.
    void SetClipRenderEnabled(engine::Renderer* renderer, bool var);

protected:
    void Awake() override;
    void LateUpdate() override { Clip(); }
    void OnDestroy() override;

private:
    // A nested rectangle of this pass: its object and its mask's corners.
    struct PassRect {
        const engine::SceneObject* object = nullptr;
        engine::Vector4 rect{0.0f};
    };

    // Reads `renderer`'s block, applies `change` and writes it back; skips a destroyed one.
    template <class Change>
    void WriteBlock(engine::Renderer* renderer, Change&& change) {
        if (renderer == nullptr || renderer->IsDestroyed()) {
            return;
        }
        renderer->GetPropertyBlock(m_block);
        change(m_block);
        renderer->SetPropertyBlock(m_block);
    }

    engine::ObjectRef<engine::RectTransform> m_mask;
    engine::MaterialPropertyBlock m_block;  // reused for every write
    std::vector<engine::ObjectRef<RenderClipUnit>> m_renderUnits;
    std::vector<engine::ObjectRef<RenderClipRect>> m_renderRects;
    std::vector<engine::ObjectRef<RenderClipUnit>> m_renderUnitsDirty;
    std::vector<engine::ObjectRef<RenderClipUnit>> m_rebuilding;  // scratch of UpdateClipData
    std::vector<PassRect> m_passRects;                            // scratch of Clip
};
