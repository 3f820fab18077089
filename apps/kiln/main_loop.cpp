#include "main_loop.h"

#include "core/app_frame.h"
#include "engine/behaviour.h"
#include "engine/scene_object.h"
#include "net/app_frame_hook.h"

namespace kiln::app {
namespace {

class MainLoop : public engine::Behaviour {
protected:
    void Update() override { AppFrame::Update(); }
};

}  // namespace

void StartMainLoop() {
    XNet::HookIntoAppFrame();
    engine::SceneObject::Create("KilnMainLoop")->AddComponent<MainLoop>();
}

}  // namespace kiln::app
