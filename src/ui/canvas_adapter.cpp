/*
 * Writes one log line, at warning level, from Awake; later changes of the screen are not logged.
 */
#include "ui/canvas_adapter.h"

#include "engine/log.h"
#include "engine/screen.h"

void CanvasAdapter::Awake() {
    using engine::Screen;
    const engine::Rect safeArea = Screen::SafeArea();
    engine::Log::Warning("[CanvasAdapter]: [width,height] --> Screen=[{0},{1}] safeArea=[{2},{3}]",
                         Screen::Width(), Screen::Height(), safeArea.width, safeArea.height);
}
