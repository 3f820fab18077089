/*
 * Hands out sorting orders by a depth-first walk: SetDepth resets the counter tempOrder and passes
 * each child to Number, which draws from Next and recurses. LookUp supplies the remembered
 * renderer and group, while graphics and canvases are fetched afresh on each walk. The object
 * carrying the component takes no order itself.
 */
#include "ui/ui_effect_depth.h"

#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"

// depthCaches is left out because its keys are the ids of the source's descendants.
UIEffectDepth::UIEffectDepth(const UIEffectDepth& other)
    : Copyable(other),
      order(other.order),
      mode(other.mode),
      same(other.same),
      tempOrder(other.tempOrder),
      currentOrder(other.currentOrder) {}

void UIEffectDepth::SetDepth() {
    if (currentOrder == order) {
        return;
    }
    tempOrder = order;
    currentOrder = order;
    engine::SceneObject* self = GetSceneObject();
    for (std::size_t i = 0; self != nullptr && i < self->GetChildren().size(); ++i) {
        Number(*self->GetChildren()[i]);
    }
}

void UIEffectDepth::ClearCaches() {
    depthCaches.clear();
    currentOrder = 0;
}

void UIEffectDepth::Number(engine::SceneObject& object) {
    const DepthCache& found = LookUp(object);
    // One object can use up several orders: with `same` off and a base of 10, a renderer, canvas
    // and group on the first child get 11, 12 and 13.
    if (engine::Renderer* renderer = found.renderer.Get()) {
        renderer->SetSortingOrder(Next());
    }
    // The engine's images are its graphics.
    if (mode == Mode::Image && object.GetComponent<engine::Graphic>() != nullptr) {
        auto* canvas = object.GetComponent<engine::Canvas>();
        if (canvas == nullptr) {
            canvas = object.AddComponent<engine::Canvas>();
        }
        canvas->SetOverrideSorting(true);
        canvas->SetSortingOrder(Next());
    }
    if (engine::SortingGroup* group = found.sortingGroup.Get()) {
        group->SetSortingOrder(Next());
    }
    for (std::size_t i = 0; i < object.GetChildren().size(); ++i) {
        Number(*object.GetChildren()[i]);
    }
}

const UIEffectDepth::DepthCache& UIEffectDepth::LookUp(const engine::SceneObject& object) {
    const auto [at, added] = depthCaches.try_emplace(object.GetTransform()->GetInstanceId());
    if (added) {
        // An absent component is remembered too, so one added later stays unnumbered until
        // ClearCaches.
        at->second.renderer = object.GetComponent<engine::Renderer>();
        at->second.sortingGroup = object.GetComponent<engine::SortingGroup>();
    }
    return at->second;
}

int UIEffectDepth::Next() {
    return same ? order : ++tempOrder;
}
