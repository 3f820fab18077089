#pragma once
// The application's per-frame loop until the full application start exists: a scene object
// "KilnMainLoop" whose behaviour runs the application frame (core/app_frame.h) every frame,
// with the network registry hooked into it.

namespace kiln::app {

void StartMainLoop();

}  // namespace kiln::app
