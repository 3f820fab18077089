/*
 * Changes sprite renderers, sorting groups and transforms that are named by integer ids. Each
 * operation resolves its ids through ObjectPools and tests the required ones before the first
 * change, so a failed call leaves nothing half done. No state is kept here: objects must have been
 * registered with ObjectPools beforehand.
 */
#include "resources/object_operation.h"

#include "engine/assets.h"
#include "engine/render/sorting_group.h"
#include "engine/render/sprite_renderer.h"
#include "engine/scene_object.h"
#include "resources/object_pools.h"

namespace Optimize {

namespace {

template <class T>
T* Resolve(int id) {
    return ObjectPools::Instance()->GetObject<T>(id);
}

}  // namespace

bool ObjectOperation::SetRendererSpriteIcon(int id1, int id2, engine::Vector3 pos) {
    auto* renderer = Resolve<engine::SpriteRenderer>(id1);
    if (renderer == nullptr) {
        return false;
    }
    // The sprite is passed on untested because null is a valid value here: it clears the picture.
    renderer->SetSprite(Resolve<engine::Sprite>(id2));
    renderer->GetTransform()->localPosition = pos;
    return true;
}

bool ObjectOperation::SetRendererSpriteIcon(int id1, int id2) {
    return SetRendererSpriteIcon(id1, id2, engine::Vector3(0.0f));
}

bool ObjectOperation::SetRendererEnabled(int id1, bool var) {
    auto* renderer = Resolve<engine::SpriteRenderer>(id1);
    if (renderer == nullptr) {
        return false;
    }
    renderer->SetEnabled(var);
    return true;
}

bool ObjectOperation::RemoveRendererSpriteIcon(int id1) {
    auto* renderer = Resolve<engine::SpriteRenderer>(id1);
    if (renderer == nullptr) {
        return false;
    }
    renderer->SetSprite(nullptr);
    renderer->GetTransform()->localPosition = engine::Vector3(0.0f);
    return true;
}

bool ObjectOperation::SetSortingGroup(int id1, int order) {
    auto* group = Resolve<engine::SortingGroup>(id1);
    if (group == nullptr) {
        return false;
    }
    group->SetSortingOrder(order);
    return true;
}

bool ObjectOperation::GetDynamicIcon(int id1, int id2, int id3) {
    auto* renderer = Resolve<engine::SpriteRenderer>(id1);
    auto* icon = Resolve<engine::SceneObject>(id2);
    auto* node = Resolve<engine::Transform>(id3);
    if (renderer == nullptr || icon == nullptr || node == nullptr) {
        return false;
    }
    engine::Transform* placement = icon->GetTransform();
    // The parent has to be set first, since localPosition is relative to it and keeping the world
    // placement recomputes the local values. The next line then replaces the position, so only
    // rotation and scale remain from the old placement.
    placement->SetParent(node, true);
    placement->localPosition = renderer->GetTransform()->localPosition;
    icon->SetActive(true);
    renderer->SetEnabled(false);
    return true;
}

}  // namespace Optimize
