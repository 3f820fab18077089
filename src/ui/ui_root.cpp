/*
 * Sets up the UI root and offers static helpers for the objects under it. Awake fills the static
 * camera, scaler and effect layer references, so AddEffect and GetUICamera depend on it having
 * run, while GetUIScaler can fetch its reference again. Start then settles the screen rotation.
 * Find goes through FindUIRoot, which searches the scene by name on each call, and the AddChild
 * overloads taking a transform forward to those taking an object.
 */
#include "ui/ui_root.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/assets.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/log.h"
#include "engine/rect_transform.h"
#include "engine/render/sorting_group.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic_raycaster.h"
#include "resources/res_manager.h"
#include "ui/render_sort_component.h"
#include "ui/ui_def.h"

using engine::Canvas;
using engine::SceneObject;
using engine::ScreenOrientation;
using engine::Transform;

namespace {

// The gap between the orders AdjustSortingOrder hands out.
constexpr int ORDER_STEP = 3;

// The order AdjustSortingOrder gives the canvas at `index` of the sorted list (wider than an
// int, so that the range check comes first).
std::int64_t OrderAt(int adjustment, std::size_t index) {
    // Widened before multiplying, so neither the product nor the sum wraps at int size; an
    // adjustment of 100 gives index 2 the order 106.
    return adjustment + static_cast<std::int64_t>(ORDER_STEP) * static_cast<std::int64_t>(index);
}

// Passes null through, so the AddChild overloads need only one null check, in the version taking
// an object.
SceneObject* ObjectOf(Transform* parent) {
    return parent != nullptr ? parent->GetSceneObject() : nullptr;
}

}  // namespace

Transform* UIRoot::FindUIRoot() {
    SceneObject* root = SceneObject::Find(UIDef::ROOT_UI);
    // The name alone is not enough: an object that shares it but has no UIRoot counts as no root.
    if (root != nullptr && root->GetComponent<UIRoot>() != nullptr) {
        return root->GetTransform();
    }
    engine::Log::Error("UIRoot Is Not Exist!!!");
    return nullptr;
}

SceneObject* UIRoot::Find(std::string_view name) {
    if (name.empty()) {
        return nullptr;
    }
    Transform* root = FindUIRoot();
    if (root == nullptr) {
        return nullptr;
    }
    for (const auto& child : root->GetSceneObject()->GetChildren()) {
        // A destroyed child can still be in the list; skipping it lets a later child of the same
        // name be found.
        if (!child->IsDestroyed() && child->GetName() == name) {
            return child.get();
        }
    }
    return nullptr;
}

SceneObject* UIRoot::AddChild(Transform* parent, const SceneObject* prefab) {
    return AddChild(ObjectOf(parent), prefab);
}

SceneObject* UIRoot::AddChild(SceneObject* parent, const SceneObject* prefab) {
    if (parent == nullptr || prefab == nullptr) {
        return nullptr;
    }
    return engine::Engine::Instantiate(*prefab, parent);
}

SceneObject* UIRoot::AddChild(Transform* parent, const engine::TemplateAsset* prefab) {
    return AddChild(ObjectOf(parent), prefab);
}

SceneObject* UIRoot::AddChild(SceneObject* parent, const engine::TemplateAsset* prefab) {
    if (parent == nullptr || prefab == nullptr) {
        return nullptr;
    }
    return prefab->Instantiate(parent, &ResManager::Loader());
}

SceneObject* UIRoot::AddEffect(SceneObject* effect) {
    if (effect == nullptr) {
        return nullptr;
    }
    // The layer is held by reference, so this is null before Awake has made it.
    Transform* layer = EffectLayer.Get();
    if (layer == nullptr) {
        throw engine::InvalidOperationError(
            "UIRoot.AddEffect: there is no effect layer; it is made when the UI root is created");
    }
    Transform* placement = effect->GetTransform();
    placement->SetParent(layer, true);
    // Position and scale are overwritten after the move, so of the world placement kept by
    // SetParent only the rotation remains.
    placement->localPosition = engine::Vector3(0.0f);
    placement->localScale = engine::Vector3(1.0f);
    return effect;
}

bool UIRoot::AdjustSortingOrder(SceneObject* go, int adjustment) {
    // The canvas required here also guarantees a non-empty list below, without which size() - 1
    // would wrap around.
    if (go == nullptr || go->GetComponent<Canvas>() == nullptr) {
        return false;
    }
    std::vector<Canvas*> canvases = go->GetComponentsInChildren<Canvas>(true);
    // Checking the last order is enough, as orders rise with the index and the first is
    // `adjustment`, already an int. It must come before the first write so a failure changes
    // nothing. From 2147483640, three canvases end at 2147483646 and fit; a fourth would need
    // 2147483649 and raises.
    if (!std::in_range<int>(OrderAt(adjustment, canvases.size() - 1))) {
        throw engine::ArgumentOutOfRangeError(
            "adjustment", "UIRoot.AdjustSortingOrder: the " + std::to_string(canvases.size()) +
                              " canvases of " + go->GetName() + " from " +
                              std::to_string(adjustment) + " would pass the range of an order");
    }
    // Stability keeps hierarchy order among equals: current orders 5, 2, 5 with an adjustment of
    // 10 become 13, 10, 16.
    std::stable_sort(canvases.begin(), canvases.end(), [](const Canvas* a, const Canvas* b) {
        return a->GetSortingOrder() < b->GetSortingOrder();
    });
    for (std::size_t i = 0; i < canvases.size(); ++i) {
        canvases[i]->SetSortingOrder(static_cast<int>(OrderAt(adjustment, i)));
    }
    return true;
}

bool UIRoot::GetActive(const SceneObject* obj) {
    return obj != nullptr && obj->GetActiveSelf();
}

void UIRoot::SetActive(SceneObject* obj, bool isActive) {
    if (obj == nullptr) {
        throw engine::ArgumentNullError("obj");
    }
    obj->SetActive(isActive);
}

void UIRoot::SwitchOrientation(ScreenOrientation dir) {
    engine::Screen::SetOrientation(dir);
    // The portrait flags are not touched here, so they stay as Start or other code last set them.
    if (dir == ScreenOrientation::AutoRotation) {
        engine::Screen::SetAutorotateTo(ScreenOrientation::LandscapeLeft, true);
        engine::Screen::SetAutorotateTo(ScreenOrientation::LandscapeRight, true);
    }
}

engine::CanvasScaler* UIRoot::GetUIScaler() {
    if (m_canvasScaler == nullptr) {
        m_canvasScaler = GetComponent<engine::CanvasScaler>();
    }
    return m_canvasScaler.Get();
}

void UIRoot::Awake() {
    engine::Engine::KeepAcrossScenes(GetSceneObject());
    // Copied from the instance field to a static one, which is what GetUICamera reads.
    m_uiCamera = UICamera;
    m_canvasScaler = GetComponent<engine::CanvasScaler>();
    CreateEffectLayer();
}

void UIRoot::Start() {
    using engine::Screen;
    // The permitted directions are set before automatic rotation is turned on, so it begins with
    // portrait already excluded. LandscapeLeft is applied first as the starting orientation, and
    // AutoRotation is the setting that remains.
    Screen::SetAutorotateTo(ScreenOrientation::LandscapeLeft, true);
    Screen::SetAutorotateTo(ScreenOrientation::LandscapeRight, true);
    Screen::SetAutorotateTo(ScreenOrientation::Portrait, false);
    Screen::SetAutorotateTo(ScreenOrientation::PortraitUpsideDown, false);
    Screen::SetOrientation(ScreenOrientation::LandscapeLeft);
    Screen::SetOrientation(ScreenOrientation::AutoRotation);
}

void UIRoot::CreateEffectLayer() {
    SceneObject* root = GetSceneObject();
    SceneObject* effect = SceneObject::Create("Effect", root, engine::TransformKind::Rect);
    // A new object does not take its parent's layer by itself, and cameras select what they draw
    // by layer.
    effect->SetLayer(root->GetLayer());
    engine::RectTransform* rect = effect->GetTransform()->AsRectTransform();
    // Anchors on opposite corners with zero offsets make the rectangle follow the root when it is
    // resized.
    rect->SetAnchorMin(engine::Vector2(0.0f));
    rect->SetAnchorMax(engine::Vector2(1.0f));
    rect->SetOffsetMin(engine::Vector2(0.0f));
    rect->SetOffsetMax(engine::Vector2(0.0f));
    auto* canvas = effect->AddComponent<Canvas>();
    // A nested canvas otherwise sorts with its parent, and the order set next would have no
    // effect.
    canvas->SetOverrideSorting(true);
    canvas->SetSortingOrder(static_cast<int>(UIDef::LayerDepth::Effect));
    effect->AddComponent<engine::GraphicRaycaster>();
    effect->AddComponent<engine::SortingGroup>();
    effect->AddComponent<RenderSortComponent>()->SetTarget(effect);
    EffectLayer = effect->GetTransform();
}
