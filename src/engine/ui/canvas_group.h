#pragma once
// CanvasGroup: an alpha (and input switches) for a scene object and everything below it. The
// alpha a graphic is drawn with is its colour's alpha times the alphas of the live groups at and
// above its object, up to and including the first group that ignores its parents' groups.

#include "engine/behaviour.h"

namespace engine {

class SceneObject;

class CanvasGroup : public Copyable<CanvasGroup, Behaviour> {
public:
    bool interactable = true;
    bool blocksRaycasts = true;
    bool ignoreParentGroups = false;

    float GetAlpha() const { return m_alpha; }
    void SetAlpha(float alpha);  // clamped to [0, 1]; NaN reads as 0

    // The product of the group alphas that apply to `object` (1 without any group).
    static float GroupAlphaOf(const SceneObject* object);

private:
    float m_alpha = 1.0f;
};

}  // namespace engine
