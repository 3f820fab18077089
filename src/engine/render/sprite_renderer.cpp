/*
 * Works out a sprite's local bounds from its pixel size, pivot and flips.
 */
#include "engine/render/sprite_renderer.h"

namespace engine {

Bounds SpriteRenderer::GetLocalBounds() const {
    const Sprite* sprite = m_sprite.Get();
    if (sprite == nullptr) {
        return {};
    }
    const Vector2 size = Vector2(sprite->Width(), sprite->Height()) / PIXELS_PER_UNIT;
    Vector2 pivot = sprite->Pivot();
    // A flip mirrors the picture about its pivot.
    if (flipX) {
        pivot.x = 1.0f - pivot.x;
    }
    if (flipY) {
        pivot.y = 1.0f - pivot.y;
    }
    // A 200x100 sprite with pivot (0, 0) covers 2x1 units centred at (1, 0.5); flipX moves the
    // centre to (-1, 0.5).
    const Vector2 center = (Vector2(0.5f) - pivot) * size;
    return {Vector3(center, 0.0f), Vector3(size * 0.5f, 0.0f)};
}

}  // namespace engine
