/*
 * Resolves a graphic's canvas through Canvas::FindEnabled, starting at its own object.
 */
#include "engine/ui/graphic.h"

#include "engine/scene_object.h"
#include "engine/ui/canvas.h"

namespace engine {

Canvas* Graphic::GetCanvas() const {
    return Canvas::FindEnabled(GetSceneObject());
}

}  // namespace engine
