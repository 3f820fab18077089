#pragma once
// SpriteRenderer: draws a sprite in the world, tinted by a colour and mirrored by its flips. Its
// bounds are the sprite's size at PIXELS_PER_UNIT pixels per world unit around the pivot.

#include "engine/render/renderer.h"

namespace engine {

class SpriteRenderer : public Copyable<SpriteRenderer, Renderer> {
public:
    static constexpr float PIXELS_PER_UNIT = 100.0f;

    Sprite* GetSprite() const { return m_sprite.Get(); }
    void SetSprite(Sprite* sprite) { m_sprite = sprite; }

    Color color{1.0f, 1.0f, 1.0f, 1.0f};
    bool flipX = false;
    bool flipY = false;

    // Zero size at the origin without a sprite.
    Bounds GetLocalBounds() const override;

private:
    ObjectRef<Sprite> m_sprite;
};

class MeshRenderer : public Copyable<MeshRenderer, Renderer> {};

// A stand-in for a skeletal animation: a renderer that plays a named animation state (no
// skinning; its bounds are set by whoever knows the skeleton).
class SkeletonRenderer : public Copyable<SkeletonRenderer, Renderer> {
public:
    std::string animationName;
    bool loop = false;
    float timeScale = 1.0f;

    void SetAnimation(std::string name, bool loops) {
        animationName = std::move(name);
        loop = loops;
    }
};

}  // namespace engine
