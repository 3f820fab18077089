#include "engine/ui/ui_raycast.h"

#include "engine/rect_transform.h"
#include "engine/render/camera.h"
#include "engine/scene_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/draw_order.h"
#include "engine/ui/graphic.h"
#include "engine/ui/graphic_raycaster.h"

namespace engine {
namespace {

bool HasLiveRaycaster(const Canvas& canvas) {
    for (const GraphicRaycaster* raycaster :
         canvas.GetSceneObject()->GetComponents<GraphicRaycaster>()) {
        if (raycaster->IsActiveAndEnabled()) {
            return true;
        }
    }
    return false;
}

bool Raycastable(const Canvas* canvas) {
    return canvas != nullptr &&
           (HasLiveRaycaster(*canvas) || HasLiveRaycaster(*canvas->GetRootCanvas()));
}

// The camera that shows `canvas` on the screen, or null for screen space.
const Camera* ViewOf(const Canvas* canvas) {
    const Canvas* root = canvas != nullptr ? canvas->GetRootCanvas() : nullptr;
    if (root == nullptr || root->GetRenderMode() == RenderMode::ScreenSpaceOverlay) {
        return nullptr;
    }
    const Camera* camera = root->GetWorldCamera();
    if (camera == nullptr || !camera->IsActiveAndEnabled()) {
        return root->GetRenderMode() == RenderMode::WorldSpace ? Camera::GetMain() : nullptr;
    }
    return camera;
}

float Cross(Vector2 a, Vector2 b) {
    return a.x * b.y - a.y * b.x;
}

}  // namespace

std::optional<std::array<Vector2, 4>> UiRaycast::ScreenCorners(const RectTransform& rect,
                                                               const Canvas* canvas) {
    const std::array<Vector3, 4> world = rect.GetWorldCorners();
    const Camera* camera = ViewOf(canvas);
    std::array<Vector2, 4> screen{};
    for (std::size_t i = 0; i < world.size(); ++i) {
        if (camera == nullptr) {
            screen[i] = Vector2(world[i].x, world[i].y);
            continue;
        }
        const Vector3 point = camera->WorldToScreenPoint(world[i]);
        if (point.z < 0.0f) {
            return std::nullopt;
        }
        screen[i] = Vector2(point.x, point.y);
    }
    return screen;
}

bool UiRaycast::Contains(const std::array<Vector2, 4>& corners, Vector2 point) {
    // An empty quadrilateral holds nothing; else the point is inside when it is on the same side
    // of every edge (either winding).
    const float area = Cross(corners[2] - corners[0], corners[3] - corners[1]);
    if (area == 0.0f) {
        return false;
    }
    bool anyPositive = false;
    bool anyNegative = false;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const Vector2 a = corners[i];
        const Vector2 b = corners[(i + 1) % corners.size()];
        const float side = Cross(b - a, point - a);
        anyPositive = anyPositive || side > 0.0f;
        anyNegative = anyNegative || side < 0.0f;
    }
    return !(anyPositive && anyNegative);
}

Graphic* UiRaycast::Hit(Vector2 screen) {
    const std::vector<DrawItem>& items = DrawOrder::Get();
    for (auto item = items.rbegin(); item != items.rend(); ++item) {
        if (item->kind != DrawItem::Kind::Graphic) {
            continue;
        }
        auto* graphic = static_cast<Graphic*>(item->component);
        if (!graphic->raycastTarget || !graphic->IsActiveAndEnabled()) {
            continue;
        }
        const Canvas* canvas = graphic->GetCanvas();
        const auto* rect = dynamic_cast<const RectTransform*>(graphic->GetTransform());
        if (rect == nullptr || !Raycastable(canvas)) {
            continue;
        }
        const auto corners = ScreenCorners(*rect, canvas);
        if (corners && Contains(*corners, screen)) {
            return graphic;
        }
    }
    return nullptr;
}

}  // namespace engine
