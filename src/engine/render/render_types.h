#pragma once
// The registrations of the render layer's components (names, bases, stored fields), so that
// templates and scripts can name them. Safe to call more than once; main thread.

namespace engine {

void RegisterRenderTypes();

}  // namespace engine
