#pragma once
// CanvasScaler: sets its canvas's scale factor each frame (and when enabled). With
// ConstantPixelSize the factor is `scaleFactor`; with ScaleWithScreenSize it follows the
// screen (Screen) against the reference resolution:
//   MatchWidthOrHeight  2 ^ lerp(log2(screen w / ref w), log2(screen h / ref h), match)
//   Expand              the smaller of the two ratios (the whole reference area fits)
//   Shrink              the larger of the two ratios (the reference area fills the screen)
// A screen with an empty side gives 1. On a root canvas that is not WorldSpace it also sizes
// the canvas's rectangle to the screen divided by the factor.

#include "engine/behaviour.h"
#include "engine/math.h"

namespace engine {

class CanvasScaler : public Copyable<CanvasScaler, Behaviour> {
public:
    enum class ScaleMode { ConstantPixelSize = 0, ScaleWithScreenSize = 1 };
    enum class ScreenMatchMode { MatchWidthOrHeight = 0, Expand = 1, Shrink = 2 };

    ScaleMode uiScaleMode = ScaleMode::ConstantPixelSize;
    ScreenMatchMode screenMatchMode = ScreenMatchMode::MatchWidthOrHeight;
    float scaleFactor = 1.0f;
    float referencePixelsPerUnit = 100.0f;

    Vector2 GetReferenceResolution() const { return m_referenceResolution; }
    // Both sides must be positive (else ArgumentError).
    void SetReferenceResolution(Vector2 resolution);
    float GetMatchWidthOrHeight() const { return m_match; }
    void SetMatchWidthOrHeight(float match);  // clamped to [0, 1]

    // The factor for the current screen size.
    float ComputeScaleFactor() const;
    // Applies the factor to the canvas (and the root canvas's rectangle).
    void Handle();

protected:
    void OnEnable() override { Handle(); }
    void Update() override { Handle(); }

private:
    Vector2 m_referenceResolution{800.0f, 600.0f};
    float m_match = 0.0f;
};

}  // namespace engine
