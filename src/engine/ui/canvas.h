#pragma once
// Canvas: the root of a UI tree whose graphics it draws in hierarchy order. A canvas is a batch
// of its own in the draw order when it is a root canvas (no canvas above it) or when it
// overrides sorting; a nested canvas that does not is drawn as part of the canvas above it.
// Batches sort by sorting layer and order, among the world renderers of their camera
// (ScreenSpaceCamera with a camera, WorldSpace) or after every camera (ScreenSpaceOverlay, or
// ScreenSpaceCamera without a camera). A nested canvas takes its root canvas's render mode.

#include <string>

#include "engine/behaviour.h"
#include "engine/render/camera.h"
#include "engine/render/render_scene.h"
#include "engine/render/sorting_place.h"

namespace engine {

enum class RenderMode { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1, WorldSpace = 2 };

class Canvas : public Copyable<Canvas, Behaviour> {
public:
    RenderMode GetRenderMode() const { return m_renderMode; }
    void SetRenderMode(RenderMode mode);
    bool GetOverrideSorting() const { return m_overrideSorting; }
    void SetOverrideSorting(bool overrideSorting);
    int GetSortingOrder() const { return m_sorting.Order(); }
    void SetSortingOrder(int order) { m_sorting.SetOrder(order); }
    int GetSortingLayerID() const { return m_sorting.LayerID(); }
    void SetSortingLayerID(int id) { m_sorting.SetLayerID(id); }
    std::string GetSortingLayerName() const { return m_sorting.LayerName(); }
    void SetSortingLayerName(const std::string& name) { m_sorting.SetLayerName(name); }
    const SortingPlace& GetSortingPlace() const { return m_sorting; }
    Camera* GetWorldCamera() const { return m_worldCamera.Get(); }
    void SetWorldCamera(Camera* camera);
    float planeDistance = 100.0f;
    // Set by a canvas scaler; 1 without one.
    float scaleFactor = 1.0f;

    // No enabled canvas above it.
    bool IsRootCanvas() const;
    // The outermost enabled canvas at or above this one (this one when it is a root).
    Canvas* GetRootCanvas() const;
    // The canvas whose batch draws this one: itself when it is a root or overrides sorting,
    // else that of the canvas above it.
    const Canvas* BatchCanvas() const;

    // The nearest canvas at or above `object`, enabled or not, on an object active in the
    // hierarchy unless `includeInactive`; null when there is none. This is the canvas that
    // order-following components follow.
    static Canvas* FindNearest(const SceneObject* object, bool includeInactive = false);
    // The nearest enabled canvas at or above `object` (the one that draws it), or null.
    static Canvas* FindEnabled(const SceneObject* object);
    static const std::vector<Canvas*>& Live() { return LiveList<Canvas>::Of().Items(); }

    ~Canvas() override { LiveList<Canvas>::Of().Remove(this); }

protected:
    void OnEnable() override { LiveList<Canvas>::Of().Add(this); }
    void OnDisable() override { LiveList<Canvas>::Of().Remove(this); }
    void OnTransformParentChanged() override { RenderScene::MarkChanged(); }
    void OnTransformChildrenChanged() override { RenderScene::MarkChanged(); }

private:
    // The nearest enabled canvas strictly above this one.
    Canvas* ParentCanvas() const;

    RenderMode m_renderMode = RenderMode::ScreenSpaceOverlay;
    bool m_overrideSorting = false;
    SortingPlace m_sorting;
    ObjectRef<Camera> m_worldCamera;
};

}  // namespace engine
