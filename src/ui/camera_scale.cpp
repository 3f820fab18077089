/*
 * Widens a camera's view on narrow screens: Awake stores the designed half-height and subscribes
 * to the loading event, whose handler computes and sets the new one.
 */
#include "ui/camera_scale.h"

#include <algorithm>

#include "core/callback.h"
#include "core/events_define.h"
#include "core/messenger.h"
#include "engine/scene_object.h"
#include "engine/screen.h"

float CameraScale::WidenedHalfHeight(float designed, int width, int height) {
    if (width <= 0 || height <= 0) {
        return designed;
    }
    // 19.2 / width · height · 0.5 · (designed / 5.4): below 16:9 this is above `designed`.
    const double fit = DesignWidth / width * height * 0.5 * (designed / (DesignHeigt * 0.5));
    // For a designed 5.4, a 1024 × 768 screen gives 7.2, while 1920 × 1080 gives 5.4 again.
    return std::max(designed, static_cast<float>(fit));
}

void CameraScale::Awake() {
    m_camera = GetComponent<engine::Camera>();
    if (m_camera != nullptr) {
        m_orthographicSize = m_camera->orthographicSize;
    }
    Messenger::AddListener(EventsDefine::StartAppLoading,
                           Callback<>::Bind(this, &CameraScale::OnStartAppLoading));
}

void CameraScale::OnDestroy() {
    Messenger::RemoveListener(EventsDefine::StartAppLoading,
                              Callback<>::Bind(this, &CameraScale::OnStartAppLoading));
}

void CameraScale::OnStartAppLoading() {
    engine::Camera* camera = m_camera.Get();
    if (camera == nullptr) {
        return;
    }
    // Computing from the stored half-height, not the camera's current one, keeps repeated events
    // from widening the view again and again.
    camera->orthographicSize =
        WidenedHalfHeight(m_orthographicSize, engine::Screen::Width(), engine::Screen::Height());
}
