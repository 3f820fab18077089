#pragma once
// Camera: a view of the world, orthographic (a half-height, `orthographicSize`) or perspective
// (a vertical field of view in degrees), drawing into its viewport (`rect`, fractions of the
// screen) the objects whose layers its culling mask holds. It looks along its transform's +Z
// with +Y up; its transform's scale is ignored. Cameras draw in ascending `depth`.
//
// Screen points are pixels from the bottom-left of the screen (Screen) with z the distance
// in front of the camera, in world units; viewport points are fractions of the viewport.

#include <vector>

#include "engine/behaviour.h"
#include "engine/math.h"
#include "engine/render/geometry.h"
#include "engine/render/render_scene.h"

namespace engine {

class Camera : public Copyable<Camera, Behaviour> {
public:
    bool orthographic = false;
    float orthographicSize = 5.0f;
    float fieldOfView = 60.0f;
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000.0f;

    Rect GetRect() const { return m_rect; }
    void SetRect(Rect rect) { m_rect = rect; }
    int GetCullingMask() const { return m_cullingMask; }
    void SetCullingMask(int mask);
    float GetDepth() const { return m_depth; }
    void SetDepth(float depth);
    // Whether the culling mask holds scene-object layer `layer`.
    bool Sees(int layer) const;

    // The viewport in pixels, and its width over its height (1 for an empty viewport).
    Rect GetPixelRect() const;
    float GetAspect() const;

    Vector3 WorldToViewportPoint(Vector3 world) const;
    Vector3 ViewportToWorldPoint(Vector3 viewport) const;
    Vector3 WorldToScreenPoint(Vector3 world) const;
    Vector3 ScreenToWorldPoint(Vector3 screen) const;
    Vector3 ScreenToViewportPoint(Vector3 screen) const;
    Vector3 ViewportToScreenPoint(Vector3 viewport) const;
    // From the screen point on the near plane: along the view direction (orthographic) or away
    // from the camera's position (perspective).
    Ray ScreenPointToRay(Vector3 screen) const;
    Ray ViewportPointToRay(Vector3 viewport) const;

    // The live cameras in drawing order: ascending depth, then the order they became live.
    static std::vector<Camera*> AllCameras();
    // The first of AllCameras, or null.
    static Camera* GetMain();

    ~Camera() override { LiveList<Camera>::Of().Remove(this); }

protected:
    void OnEnable() override { LiveList<Camera>::Of().Add(this); }
    void OnDisable() override { LiveList<Camera>::Of().Remove(this); }

private:
    // Half the visible width and height at distance `depth` in front of the camera.
    Vector2 HalfExtentAt(float depth) const;

    Rect m_rect{0.0f, 0.0f, 1.0f, 1.0f};
    int m_cullingMask = -1;
    float m_depth = 0.0f;
};

}  // namespace engine
