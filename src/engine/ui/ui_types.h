#pragma once
// The registrations of the UI canvas's components (and, first, the render layer's), so that
// templates and scripts can name them. Safe to call more than once; main thread.

namespace engine {

void RegisterUiTypes();
// The selectable controls (Selectable, Button, Toggle, Slider, InputField); part of
// RegisterUiTypes.
void RegisterSelectableTypes();

}  // namespace engine
