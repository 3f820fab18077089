/*
 * Climbs from the object itself through its parents to the first active, enabled group; disabled
 * groups are passed over, so an outer one can apply.
 */
#include "engine/render/sorting_group.h"

#include "engine/scene_object.h"

namespace engine {

SortingGroup* SortingGroup::FindNearest(const SceneObject* object) {
    for (; object != nullptr; object = object->GetParent()) {
        for (SortingGroup* group : object->GetComponents<SortingGroup>()) {
            if (group->IsActiveAndEnabled()) {
                return group;
            }
        }
    }
    return nullptr;
}

}  // namespace engine
