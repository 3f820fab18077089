#pragma once
// CameraScale: on a world camera, widens the orthographic view on screens narrower than the
// design view (DesignWidth × DesignHeigt world units, 16:9) so that the whole design width stays
// visible. It remembers the camera's half-height when created and acts once the application
// starts loading ("StartAppLoading" on the event bus): a camera designed at half-height 5.4
// then shows 19.2 units across; other half-heights scale alike. Screens as wide as the design
// or wider keep the designed half-height, which the camera never goes below. Main thread.

#include "engine/behaviour.h"
#include "engine/object.h"
#include "engine/render/camera.h"

class CameraScale : public engine::Copyable<CameraScale, engine::Behaviour> {
public:
    static constexpr double DesignWidth = 19.2;
    static constexpr double DesignHeigt = 10.8;

    // The half-height that shows as much of the design width on a `width` × `height` pixel
    // screen as half-height `designed` shows on a 16:9 one, and never less than `designed`. A
    // screen with an empty side keeps `designed`.
    static float WidenedHalfHeight(float designed, int width, int height);

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    void OnStartAppLoading();

    float m_orthographicSize = 3.6f;
    engine::ObjectRef<engine::Camera> m_camera;
};
