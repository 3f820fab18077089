#pragma once
// SafeArea: marks a rectangle meant to keep inside the screen's safe area. When created it
// remembers its own rectangle transform and the nearest enclosing canvas; it changes no layout
// at run time, and its device simulation settings are for editing only.

#include "engine/behaviour.h"
#include "engine/object.h"
#include "engine/rect_transform.h"
#include "engine/ui/canvas.h"

class SafeArea : public engine::Copyable<SafeArea, engine::Behaviour> {
public:
    enum class SimDevice { None = 0, iPhoneX = 1 };

    SimDevice Sim = SimDevice::iPhoneX;
    bool isPortrait = true;

    // What it remembered when created (null before, or when absent).
    engine::RectTransform* GetRectTransform() const { return m_rectTransform.Get(); }
    engine::Canvas* GetCanvas() const { return m_canvas.Get(); }

protected:
    void Awake() override;

private:
    engine::ObjectRef<engine::RectTransform> m_rectTransform;
    engine::ObjectRef<engine::Canvas> m_canvas;
};
