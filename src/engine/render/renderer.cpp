/*
 * Implements what renderers share: the material, world bounds, property block and clip rectangle.
 * Changes to the material or block raise the scene's change count only when the value really
 * differs.
 */
#include "engine/render/renderer.h"

#include <glm/common.hpp>

#include "engine/transform.h"

namespace engine {
namespace {

const int CLIP_RECT_ID = PropertyToID("_RendererClipRect");
const int CLIP_WEIGHT_ID = PropertyToID("_ClipWeight");

}  // namespace

// Remove does nothing if OnDisable already took the renderer out of the list.
Renderer::~Renderer() {
    LiveList<Renderer>::Of().Remove(this);
}

void Renderer::SetMaterial(Material* material) {
    if (m_material.Get() != material) {
        m_material = material;
        RenderScene::MarkChanged();
    }
}

bool Renderer::MaterialClips() const {
    const Material* material = m_material.Get();
    return material == nullptr || material->ShaderName() == BUILTIN_SPRITE_SHADER ||
           material->HasProperty("_RendererClipRect");
}

Bounds Renderer::GetBounds() const {
    const Bounds local = GetLocalBounds();
    const Transform* transform = GetTransform();
    if (transform == nullptr) {
        return local;
    }
    Vector3 min(0.0f);
    Vector3 max(0.0f);
    for (int corner = 0; corner < 8; ++corner) {
        // Bits 0, 1 and 2 of corner choose the x, y and z signs: corner 5 gives (1, -1, 1). All
        // eight are needed since rotation can make any of them the extreme.
        const Vector3 sign((corner & 1) != 0 ? 1.0f : -1.0f, (corner & 2) != 0 ? 1.0f : -1.0f,
                           (corner & 4) != 0 ? 1.0f : -1.0f);
        const Vector3 world = transform->TransformPoint(local.center + local.extents * sign);
        // The first corner replaces the zero start, which would otherwise stretch the box to the
        // world origin.
        min = corner == 0 ? world : glm::min(min, world);
        max = corner == 0 ? world : glm::max(max, world);
    }
    return Bounds::FromMinMax(min, max);
}

void Renderer::SetPropertyBlock(const MaterialPropertyBlock& block) {
    // Clipping passes write the same block every frame: only a real change moves the order.
    if (!(block == m_block)) {
        m_block = block;
        RenderScene::MarkChanged();
    }
}

std::optional<Vector4> Renderer::GetClipRect() const {
    if (!m_block.HasVector(CLIP_RECT_ID) || !MaterialClips()) {
        return std::nullopt;
    }
    float weight = 0.0f;
    // GetFloat reads an absent weight as 0, so HasFloat must be asked first. A block weight of 0
    // overrides a material weight of 1.
    if (m_block.HasFloat(CLIP_WEIGHT_ID)) {
        weight = m_block.GetFloat(CLIP_WEIGHT_ID);
    } else if (const Material* material = m_material.Get()) {
        weight = material->GetFloat("_ClipWeight").value_or(0.0f);
    }
    if (weight != 0.0f) {
        return std::nullopt;
    }
    return m_block.GetVector(CLIP_RECT_ID);
}

}  // namespace engine
