/*
 * Makes a sorting group follow the order of a canvas or renderer. Start resolves the target and
 * the group once, and LateUpdate then copies the target's order plus the offset every frame.
 * SetSortingOrder may switch the target at any time, clearing the other reference so that just one
 * is followed.
 */
#include "ui/render_sort_component.h"

#include <exception>

#include "engine/errors.h"
#include "engine/log.h"

void RenderSortComponent::SetSortingOrder(engine::Canvas* target, int offset) {
    m_targetCanvas = target;
    m_targetRenderer = nullptr;
    this->offset = offset;
}

void RenderSortComponent::SetSortingOrder(engine::MeshRenderer* target, int offset) {
    m_targetRenderer = target;
    m_targetCanvas = nullptr;
    this->offset = offset;
}

void RenderSortComponent::Start() {
    try {
        LookUpTarget();
    } catch (const std::exception& e) {
        engine::Log::Error("RenderSortComponent on \"{0}\" cannot follow its target",
                           GetSceneObject()->GetName());
        engine::Log::Exception("{0}", e.what());
        throw;
    }
}

void RenderSortComponent::LookUpTarget() {
    // UIEffectDepth skips the lookup, so a target named before Start stays in place.
    if (targetRenderType != RenderSortType::UIEffectDepth) {
        engine::SceneObject* target = m_target.Get();
        if (target == nullptr) {
            throw engine::InvalidOperationError("no target object to follow");
        }
        if (targetRenderType == RenderSortType::Normal) {
            m_targetCanvas = engine::Canvas::FindNearest(target);
        } else {
            m_targetRenderer = target->GetComponent<engine::Renderer>();
        }
    }
    engine::SceneObject* self = GetSceneObject();
    engine::SortingGroup* group = self->GetComponent<engine::SortingGroup>();
    m_sortingGroup = group != nullptr ? group : self->AddComponent<engine::SortingGroup>();
}

void RenderSortComponent::LateUpdate() {
    engine::SortingGroup* group = m_sortingGroup.Get();
    if (group == nullptr) {
        return;
    }
    const auto follow = [group, this](int followedOrder) {
        // The order is written only when it differs: a canvas at 2000 with offset 5 sets the group
        // to 2005 once, then leaves it alone until either number changes.
        if (group->GetSortingOrder() != followedOrder + offset) {
            group->SetSortingOrder(followedOrder + offset);
        }
    };
    if (const engine::Canvas* canvas = m_targetCanvas.Get()) {
        follow(canvas->GetSortingOrder());
    }
    // If both references were set through the separate setters, the renderer is applied last and
    // wins.
    if (const engine::Renderer* renderer = m_targetRenderer.Get()) {
        follow(renderer->GetSortingOrder());
    }
}
