/*
 * Derives a scale factor from the screen size and writes it to the canvas on the same object.
 * Handle runs on enable and again on each Update, so a resized screen is picked up by polling.
 * ComputeScaleFactor only reads state; Handle does the writing.
 */
#include "engine/ui/canvas_scaler.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/errors.h"
#include "engine/rect_transform.h"
#include "engine/scene_object.h"
#include "engine/screen.h"
#include "engine/ui/canvas.h"

namespace engine {

void CanvasScaler::SetReferenceResolution(Vector2 resolution) {
    // Written as a negated test so that NaN sides are refused too; the sides are divisors later.
    if (!(resolution.x > 0.0f && resolution.y > 0.0f)) {
        throw ArgumentError("reference resolution " + std::to_string(resolution.x) + " x " +
                            std::to_string(resolution.y) + " needs two positive sides");
    }
    m_referenceResolution = resolution;
}

void CanvasScaler::SetMatchWidthOrHeight(float match) {
    m_match = std::clamp(match, 0.0f, 1.0f);
}

float CanvasScaler::ComputeScaleFactor() const {
    if (uiScaleMode == ScaleMode::ConstantPixelSize) {
        return scaleFactor;
    }
    const Vector2 screen(static_cast<float>(Screen::Width()), static_cast<float>(Screen::Height()));
    const Vector2 ratio = screen / m_referenceResolution;
    switch (screenMatchMode) {
        case ScreenMatchMode::Expand:
            return std::min(ratio.x, ratio.y);
        case ScreenMatchMode::Shrink:
            return std::max(ratio.x, ratio.y);
        case ScreenMatchMode::MatchWidthOrHeight:
            break;
    }
    const float logWidth = std::log2(ratio.x);
    const float logHeight = std::log2(ratio.y);
    // Blending logarithms balances doubling against halving: ratios 2 and 0.5 at match 0.5 give 2
    // ^ 0 = 1, where a plain average would give 1.25.
    return std::exp2(logWidth + (logHeight - logWidth) * m_match);
}

void CanvasScaler::Handle() {
    Canvas* canvas = GetComponent<Canvas>();
    if (canvas == nullptr) {
        return;
    }
    const float factor = ComputeScaleFactor();
    canvas->scaleFactor = factor;
    // Nested and world-space canvases get the factor but keep their own rectangle.
    if (canvas->GetRenderMode() == RenderMode::WorldSpace || !canvas->IsRootCanvas()) {
        return;
    }
    if (RectTransform* rect = GetTransform()->AsRectTransform()) {
        const Vector2 size =
            Vector2(static_cast<float>(Screen::Width()), static_cast<float>(Screen::Height())) /
            factor;
        if (rect->GetSizeDelta() != size) {
            rect->SetSizeDelta(size);
        }
    }
}

}  // namespace engine
