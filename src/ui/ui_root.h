#pragma once
// UIRoot: the component of the one scene object named "UIRoot" under which every window lives.
// When created it keeps its object across scene changes, takes its UI camera and canvas scaler
// and makes the effect layer: the child "Effect", a canvas sorted at UIDef::LayerDepth::Effect,
// above every window, with a raycaster, a sorting group and a RenderSortComponent following the
// layer itself, stretched over the whole root. On its first frame it fixes the screen to
// landscape (either way up). Its static operations find the root's children, instantiate
// templates under a parent, re-number canvas sorting orders and show or hide objects; the
// window manager builds on them. Main thread.

#include <string_view>

#include "engine/behaviour.h"
#include "engine/object.h"
#include "engine/render/camera.h"
#include "engine/scene_object.h"
#include "engine/screen.h"
#include "engine/ui/canvas_scaler.h"

namespace engine {
class TemplateAsset;
}

class UIRoot : public engine::Copyable<UIRoot, engine::Behaviour> {
public:
    // Set in the template.
    engine::ObjectRef<engine::Camera> UICamera;
    // The effect layer made when the root was created.
    static inline engine::ObjectRef<engine::Transform> EffectLayer;

    // The object named "UIRoot" when it carries a UIRoot; else logs "UIRoot Is Not Exist!!!" and
    // gives null.
    static engine::Transform* FindUIRoot();
    // The first direct child of the UI root named `name` (inactive ones too); null for an empty
    // name (without searching) or when there is none.
    static engine::SceneObject* Find(std::string_view name);
    template <class T>
    static T* Find(std::string_view name) {
        engine::SceneObject* child = Find(name);
        return child != nullptr ? child->GetComponent<T>() : nullptr;
    }
    // A new instance of `prefab` (a scene object copied deeply, or an object template whose asset
    // references load through the resource manager) under `parent`, keeping its local position,
    // rotation and scale; null when either is null.
    static engine::SceneObject* AddChild(engine::Transform* parent,
                                         const engine::SceneObject* prefab);
    static engine::SceneObject* AddChild(engine::SceneObject* parent,
                                         const engine::SceneObject* prefab);
    static engine::SceneObject* AddChild(engine::Transform* parent,
                                         const engine::TemplateAsset* prefab);
    static engine::SceneObject* AddChild(engine::SceneObject* parent,
                                         const engine::TemplateAsset* prefab);
    // Moves `effect` under the effect layer keeping its world placement, then puts it at the
    // layer's origin with scale one; gives it back (null for null). Without an effect layer it
    // raises InvalidOperationError.
    static engine::SceneObject* AddEffect(engine::SceneObject* effect);
    // When `go` carries a canvas itself: gives every canvas in it and beneath it (inactive ones
    // too, depth first) the orders adjustment, adjustment + 3, adjustment + 6, ... in the order
    // of their current orders (equal ones keep their place), and returns true. Returns false,
    // changing nothing, for null or an object without a canvas of its own. Orders past the range
    // of an int raise ArgumentOutOfRangeError, changing nothing.
    static bool AdjustSortingOrder(engine::SceneObject* go, int adjustment);
    // The object's own active flag (false for null); setting it on null raises
    // ArgumentNullError.
    static bool GetActive(const engine::SceneObject* obj);
    static void SetActive(engine::SceneObject* obj, bool isActive);
    // Sets the screen orientation; automatic rotation also allows both landscape orientations.
    static void SwitchOrientation(engine::ScreenOrientation dir);

    // The root's canvas scaler, fetched from the root again when the cached one was lost.
    engine::CanvasScaler* GetUIScaler();
    engine::Camera* GetUICamera() const { return m_uiCamera.Get(); }

protected:
    void Awake() override;
    void Start() override;

private:
    // Makes the effect layer under the root and remembers it in EffectLayer.
    void CreateEffectLayer();

    static inline engine::ObjectRef<engine::Camera> m_uiCamera;
    static inline engine::ObjectRef<engine::CanvasScaler> m_canvasScaler;
};
