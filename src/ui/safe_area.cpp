/*
 * Looks up its rectangle and enclosing canvas once, in Awake.
 */
#include "ui/safe_area.h"

#include "engine/scene_object.h"

void SafeArea::Awake() {
    m_rectTransform = GetTransform()->AsRectTransform();
    m_canvas = GetComponentInParent<engine::Canvas>(true);
}
