#include "main_loop.h"

#include "core/game_timer.h"
#include "core/messenger.h"

namespace kiln::app {

void MainLoop::Update() {
    Messenger::Update();
    GameTimer::Instance()->Update();
}

}  // namespace kiln::app
