#pragma once
// Graphic: the base of UI elements a canvas draws (images and texts build on it): a colour and
// whether it is a target for pointer raycasts. Live graphics below a canvas are in the draw
// order in hierarchy order.

#include "engine/behaviour.h"
#include "engine/math.h"
#include "engine/render/render_scene.h"

namespace engine {

class Canvas;

class Graphic : public Copyable<Graphic, Behaviour> {
public:
    Color color{1.0f, 1.0f, 1.0f, 1.0f};
    bool raycastTarget = true;

    // The nearest enabled canvas at or above the graphic, or null.
    Canvas* GetCanvas() const;

protected:
    void OnEnable() override { RenderScene::MarkChanged(); }
    void OnDisable() override { RenderScene::MarkChanged(); }
    void OnTransformParentChanged() override { RenderScene::MarkChanged(); }
    void OnTransformChildrenChanged() override { RenderScene::MarkChanged(); }
};

}  // namespace engine
