#pragma once
// EventSystem: the input event system. The current one is the first live event system; with
// none live (all switched off through `enabled`), no pointer or keyboard event reaches the UI.
// It also keeps the selected object.

#include "engine/behaviour.h"
#include "engine/render/render_scene.h"
#include "engine/scene_object.h"

namespace engine {

class EventSystem : public Copyable<EventSystem, Behaviour> {
public:
    bool sendNavigationEvents = true;
    int pixelDragThreshold = 10;

    SceneObject* GetCurrentSelectedGameObject() const { return m_selected.Get(); }
    void SetSelectedGameObject(SceneObject* selected) { m_selected = selected; }

    // The current event system, or null when none is live.
    static EventSystem* GetCurrent();

    ~EventSystem() override { LiveList<EventSystem>::Of().Remove(this); }

protected:
    void OnEnable() override { LiveList<EventSystem>::Of().Add(this); }
    void OnDisable() override { LiveList<EventSystem>::Of().Remove(this); }

private:
    ObjectRef<SceneObject> m_selected;
};

}  // namespace engine
