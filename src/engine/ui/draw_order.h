#pragma once
// The draw order: the ordered list of what a frame draws, front-most last. For each live camera
// in ascending depth, the items it sees (their object's layer is in its culling mask), sorted
// by sorting layer, then sorting order, canvases before renderers at equal places, then
// creation order:
//   - the canvas batches it draws (ScreenSpaceCamera canvases naming it, WorldSpace canvases),
//     each giving its live graphics in hierarchy order (depth first, parents before children,
//     siblings in order; subtrees under an overriding or a disabled nested canvas left out);
//   - its live world renderers; the renderers below a sorting group sort as one item at the
//     group's place, and among themselves by their own places (nested groups likewise).
// Then the overlay batches (ScreenSpaceOverlay, or ScreenSpaceCamera without a live camera),
// sorted the same way. Each renderer carries the clip rectangle in force (Renderer::GetClipRect).
//
// The list is cached: it is computed again only after something that affects it changed (the
// render scene's change count, the scene tree's change count, or the layer of a renderer's or a
// canvas's object). Main thread.

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/component.h"
#include "engine/math.h"

namespace engine {

class Camera;
class Canvas;
class SortingGroup;

struct DrawItem {
    enum class Kind { Graphic = 0, Renderer = 1 };

    Kind kind = Kind::Graphic;
    Component* component = nullptr;        // the Graphic or the Renderer
    Camera* camera = nullptr;              // null: drawn over every camera
    Canvas* canvas = nullptr;              // graphics: the canvas whose batch draws it
    SortingGroup* sortingGroup = nullptr;  // renderers: the nearest group above, if any
    // Graphics: their batch canvas's place; renderers: their own.
    int sortingLayerID = 0;
    int sortingOrder = 0;
    // (x min, y min, x max, y max) in world space.
    std::optional<Vector4> clipRect;
};

class DrawOrder {
public:
    // The list of this frame; valid until the next call.
    static const std::vector<DrawItem>& Get();
    // How many times the list was computed (not taken from the cache).
    static std::uint64_t ComputeCount();
};

}  // namespace engine
