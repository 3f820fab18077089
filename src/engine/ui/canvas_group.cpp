/*
 * Keeps a group's alpha in range and multiplies the alphas that apply to an object by walking up
 * its parents.
 */
#include "engine/ui/canvas_group.h"

#include <algorithm>
#include <cmath>

#include "engine/render/render_scene.h"
#include "engine/scene_object.h"

namespace engine {

void CanvasGroup::SetAlpha(float alpha) {
    // std::clamp passes NaN through, and NaN differs from itself.
    const float clamped = std::isnan(alpha) ? 0.0f : std::clamp(alpha, 0.0f, 1.0f);
    if (clamped != m_alpha) {
        m_alpha = clamped;
        RenderScene::MarkChanged();
    }
}

float CanvasGroup::GroupAlphaOf(const SceneObject* object) {
    float alpha = 1.0f;
    for (; object != nullptr; object = object->GetParent()) {
        for (const CanvasGroup* group : object->GetComponents<CanvasGroup>()) {
            if (!group->IsActiveAndEnabled()) {
                continue;
            }
            alpha *= group->m_alpha;
            // Checked after multiplying: an ignoring group of 0.5 under a parent of 0.2 gives 0.5,
            // not 0.1.
            if (group->ignoreParentGroups) {
                return alpha;
            }
        }
    }
    return alpha;
}

}  // namespace engine
