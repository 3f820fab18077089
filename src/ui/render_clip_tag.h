#pragma once
// RenderClipTag: marks a direct child of a RenderClipUnit. When the child moves to another
// parent, every unit in its subtree (inactive ones included) is rebuilt, since its container may
// have changed.

#include "engine/behaviour.h"

class RenderClipTag : public engine::Copyable<RenderClipTag, engine::Behaviour> {
protected:
    void OnTransformParentChanged() override;
};
