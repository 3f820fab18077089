#pragma once
// The UI hit test: which graphic a screen point hits. Candidates are the draw order's graphics
// (DrawOrder::Get(), topmost last) that are raycast targets, live, and drawn by a canvas whose
// root canvas, or itself, has a live GraphicRaycaster. A graphic is hit when the point lies in
// its RectTransform's world corners seen through its canvas's camera (screen space directly
// for overlay canvases, and for camera canvases without a live camera). The topmost hit wins.
// Main thread.

#include <array>
#include <optional>

#include "engine/math.h"

namespace engine {

class Canvas;
class Graphic;
class RectTransform;

class UiRaycast {
public:
    // The topmost graphic at `screen`, or null.
    static Graphic* Hit(Vector2 screen);
    // `rect`'s world corners (bottom-left, top-left, top-right, bottom-right) on the screen, as
    // the canvas drawing it shows them; nothing when a corner is behind its camera.
    static std::optional<std::array<Vector2, 4>> ScreenCorners(const RectTransform& rect,
                                                               const Canvas* canvas);
    // Whether `point` lies in the convex quadrilateral `corners` (edges included); an empty one
    // holds no point.
    static bool Contains(const std::array<Vector2, 4>& corners, Vector2 point);
};

}  // namespace engine
