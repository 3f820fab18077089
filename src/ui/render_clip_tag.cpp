/*
 * Passes a parent change on to the units below, which look up their containers again.
 */
#include "ui/render_clip_tag.h"

#include "engine/scene_object.h"
#include "ui/render_clip_unit.h"

void RenderClipTag::OnTransformParentChanged() {
    for (RenderClipUnit* unit : GetSceneObject()->GetComponentsInChildren<RenderClipUnit>(true)) {
        unit->SetDirty();
    }
}
