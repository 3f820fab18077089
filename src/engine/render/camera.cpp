/*
 * Converts points between world, viewport and screen space, builds picking rays and lists the live
 * cameras in order. Viewport space is the hub: world and screen points reach each other through
 * it, and both projection directions share HalfExtentAt so that they mirror each other. The pixel
 * rect is computed from the current screen size at every call, so results follow a resize. Setters
 * for the mask and depth mark the render scene changed only when the value differs.
 */
#include "engine/render/camera.h"

#include <algorithm>
#include <cmath>

#include <glm/trigonometric.hpp>

#include "engine/screen.h"
#include "engine/transform.h"

namespace engine {
namespace {

// Perspective projection of a point this close to the camera's plane uses this distance, so
// that the result stays finite.
constexpr float MIN_DEPTH = 1e-6f;

// `value` / `extent`, 0 for an empty extent.
float Fraction(float value, float extent) {
    return extent != 0.0f ? value / extent : 0.0f;
}

}  // namespace

void Camera::SetCullingMask(int mask) {
    if (mask != m_cullingMask) {
        m_cullingMask = mask;
        RenderScene::MarkChanged();
    }
}

void Camera::SetDepth(float depth) {
    if (depth != m_depth) {
        m_depth = depth;
        RenderScene::MarkChanged();
    }
}

// The range check comes first because shifting by 32 or more, or by a negative count, is
// undefined. The default mask of -1 has all bits set and so holds layers 0 to 31.
bool Camera::Sees(int layer) const {
    return layer >= 0 && layer < 32 && ((static_cast<unsigned>(m_cullingMask) >> layer) & 1u) != 0;
}

Rect Camera::GetPixelRect() const {
    const Vector2 screen(static_cast<float>(Screen::Width()), static_cast<float>(Screen::Height()));
    return {m_rect.x * screen.x, m_rect.y * screen.y, m_rect.width * screen.x,
            m_rect.height * screen.y};
}

float Camera::GetAspect() const {
    const Rect pixels = GetPixelRect();
    return pixels.width > 0.0f && pixels.height > 0.0f ? pixels.width / pixels.height : 1.0f;
}

// Orthographic views ignore `depth`. In perspective, 60 degrees at depth 10 gives a half-height of
// about 5.77, and a negative depth gives negative extents.
Vector2 Camera::HalfExtentAt(float depth) const {
    const float halfHeight =
        orthographic ? orthographicSize : depth * std::tan(glm::radians(fieldOfView) * 0.5f);
    return {halfHeight * GetAspect(), halfHeight};
}

Vector3 Camera::WorldToViewportPoint(Vector3 world) const {
    const Transform& t = *GetTransform();
    // Only rotation and position are undone, which keeps the transform's scale out of the result.
    const Vector3 local = glm::inverse(t.GetRotation()) * (world - t.GetPosition());
    float depth = local.z;
    if (!orthographic && std::abs(depth) < MIN_DEPTH) {
        // Keeps the sign, so a point just behind the camera's plane is still projected as behind
        // it.
        depth = std::copysign(MIN_DEPTH, depth);
    }
    const Vector2 half = HalfExtentAt(depth);
    // With half extents (10, 5), local x 5 gives 0.5 + 5 / 20 = 0.75. The z returned is the true
    // signed distance, not the adjusted `depth`.
    return {0.5f + Fraction(local.x, 2.0f * half.x), 0.5f + Fraction(local.y, 2.0f * half.y),
            local.z};
}

// In perspective a z of 0 collapses the extents, so every viewport point then lands on the
// camera's position.
Vector3 Camera::ViewportToWorldPoint(Vector3 viewport) const {
    const Vector2 half = HalfExtentAt(viewport.z);
    const Vector3 local((viewport.x - 0.5f) * 2.0f * half.x, (viewport.y - 0.5f) * 2.0f * half.y,
                        viewport.z);
    const Transform& t = *GetTransform();
    return t.GetPosition() + t.GetRotation() * local;
}

Vector3 Camera::ViewportToScreenPoint(Vector3 viewport) const {
    const Rect pixels = GetPixelRect();
    return {pixels.x + viewport.x * pixels.width, pixels.y + viewport.y * pixels.height,
            viewport.z};
}

Vector3 Camera::ScreenToViewportPoint(Vector3 screen) const {
    const Rect pixels = GetPixelRect();
    return {Fraction(screen.x - pixels.x, pixels.width),
            Fraction(screen.y - pixels.y, pixels.height), screen.z};
}

Vector3 Camera::WorldToScreenPoint(Vector3 world) const {
    return ViewportToScreenPoint(WorldToViewportPoint(world));
}

Vector3 Camera::ScreenToWorldPoint(Vector3 screen) const {
    return ViewportToWorldPoint(ScreenToViewportPoint(screen));
}

// The Ray constructor normalises the direction, so distances along the ray count from the near
// plane, not from the camera. In perspective a near distance of 0 would leave the direction zero.
Ray Camera::ViewportPointToRay(Vector3 viewport) const {
    const Vector3 origin = ViewportToWorldPoint({viewport.x, viewport.y, nearClipPlane});
    const Transform& t = *GetTransform();
    const Vector3 direction =
        orthographic ? t.GetRotation() * Vector3(0.0f, 0.0f, 1.0f) : origin - t.GetPosition();
    return {origin, direction};
}

Ray Camera::ScreenPointToRay(Vector3 screen) const {
    return ViewportPointToRay(ScreenToViewportPoint(screen));
}

std::vector<Camera*> Camera::AllCameras() {
    std::vector<Camera*> cameras = LiveList<Camera>::Of().Items();
    // Sorts a copy, leaving the live list in its own order; the stable sort is what lets that
    // order decide between equal depths.
    std::stable_sort(cameras.begin(), cameras.end(),
                     [](const Camera* a, const Camera* b) { return a->m_depth < b->m_depth; });
    return cameras;
}

Camera* Camera::GetMain() {
    const std::vector<Camera*> cameras = AllCameras();
    return cameras.empty() ? nullptr : cameras.front();
}

}  // namespace engine
