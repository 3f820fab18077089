/*
 * Change-marking setters, and the upward searches that decide which canvas draws what. Each setter
 * compares first, so setting an equal value leaves the cached draw order valid. ParentCanvas,
 * IsRootCanvas, GetRootCanvas and BatchCanvas all rest on FindEnabled, so a disabled canvas above
 * is passed over as if absent.
 */
#include "engine/ui/canvas.h"

#include "engine/scene_object.h"

namespace engine {
void Canvas::SetRenderMode(RenderMode mode) {
    if (mode != m_renderMode) {
        m_renderMode = mode;
        RenderScene::MarkChanged();
    }
}

void Canvas::SetOverrideSorting(bool overrideSorting) {
    if (overrideSorting != m_overrideSorting) {
        m_overrideSorting = overrideSorting;
        RenderScene::MarkChanged();
    }
}

void Canvas::SetWorldCamera(Camera* camera) {
    if (m_worldCamera.Get() != camera) {
        m_worldCamera = camera;
        RenderScene::MarkChanged();
    }
}

Canvas* Canvas::FindEnabled(const SceneObject* object) {
    for (; object != nullptr; object = object->GetParent()) {
        for (Canvas* canvas : object->GetComponents<Canvas>()) {
            if (canvas->GetEnabled()) {
                return canvas;
            }
        }
    }
    return nullptr;
}

Canvas* Canvas::ParentCanvas() const {
    // Starts one object up; starting on its own object would let an enabled canvas find itself,
    // and the loops below would never end.
    const SceneObject* object = GetSceneObject();
    return object != nullptr ? FindEnabled(object->GetParent()) : nullptr;
}

bool Canvas::IsRootCanvas() const {
    return ParentCanvas() == nullptr;
}

Canvas* Canvas::GetRootCanvas() const {
    const Canvas* root = this;
    while (const Canvas* parent = root->ParentCanvas()) {
        root = parent;
    }
    return const_cast<Canvas*>(root);
}

const Canvas* Canvas::BatchCanvas() const {
    const Canvas* canvas = this;
    // With root A, overriding B below it and plain C below B, C yields B and B yields itself.
    while (!canvas->m_overrideSorting) {
        const Canvas* parent = canvas->ParentCanvas();
        if (parent == nullptr) {
            break;
        }
        canvas = parent;
    }
    return canvas;
}

Canvas* Canvas::FindNearest(const SceneObject* object, bool includeInactive) {
    return object != nullptr ? object->GetComponentInParent<Canvas>(includeInactive) : nullptr;
}

}  // namespace engine
