#pragma once
// Renderer: the base of everything drawn in the world (sprites, meshes, skeletons). It has an
// enabled flag, a sorting layer and an order within it, a material, world bounds and its own
// property block. Only live renderers (enabled, on an active object) are in the draw order.
//
// Clipping: a renderer whose material clips draws inside the world rectangle its block holds
// under "_RendererClipRect" (x min, y min, x max, y max) while "_ClipWeight" is 0 (the block's
// value, else the material's, else 0). Without a material a renderer draws with the built-in
// sprite material, which clips; a material clips when its shader is that one or it declares
// "_RendererClipRect".

#include <optional>
#include <string>

#include "engine/assets.h"
#include "engine/behaviour.h"
#include "engine/render/geometry.h"
#include "engine/render/property_block.h"
#include "engine/render/render_scene.h"
#include "engine/render/sorting_place.h"

namespace engine {

class Renderer : public Behaviour {
public:
    static constexpr const char* BUILTIN_SPRITE_SHADER = "Sprites/Default";

    int GetSortingLayerID() const { return m_sorting.LayerID(); }
    void SetSortingLayerID(int id) { m_sorting.SetLayerID(id); }
    std::string GetSortingLayerName() const { return m_sorting.LayerName(); }
    void SetSortingLayerName(const std::string& name) { m_sorting.SetLayerName(name); }
    int GetSortingOrder() const { return m_sorting.Order(); }
    void SetSortingOrder(int order) { m_sorting.SetOrder(order); }
    const SortingPlace& GetSortingPlace() const { return m_sorting; }

    Material* GetMaterial() const { return m_material.Get(); }
    void SetMaterial(Material* material);
    bool MaterialClips() const;

    // The axis-aligned box around the local bounds placed in the world.
    Bounds GetBounds() const;
    virtual Bounds GetLocalBounds() const { return m_localBounds; }
    void SetLocalBounds(const Bounds& bounds) { m_localBounds = bounds; }

    void GetPropertyBlock(MaterialPropertyBlock& out) const { out = m_block; }
    const MaterialPropertyBlock& GetPropertyBlock() const { return m_block; }
    void SetPropertyBlock(const MaterialPropertyBlock& block);
    bool HasPropertyBlock() const { return !m_block.IsEmpty(); }
    // The clip rectangle in force (see above), or none.
    std::optional<Vector4> GetClipRect() const;

    // The live renderers, in the order they became live.
    static const std::vector<Renderer*>& Live() { return LiveList<Renderer>::Of().Items(); }

    ~Renderer() override;

protected:
    Renderer() = default;
    Renderer(const Renderer&) = default;

    void OnEnable() override { LiveList<Renderer>::Of().Add(this); }
    void OnDisable() override { LiveList<Renderer>::Of().Remove(this); }
    void OnTransformParentChanged() override { RenderScene::MarkChanged(); }

private:
    SortingPlace m_sorting;
    ObjectRef<Material> m_material;
    Bounds m_localBounds;
    MaterialPropertyBlock m_block;
};

}  // namespace engine
