#pragma once
// The type registry's entries for images, texts, scrollbars, canvas groups and the UI
// animation player (with their stored fields); called by RegisterUiTypes.

namespace engine {

void RegisterUiGraphicsTypes();

}  // namespace engine
