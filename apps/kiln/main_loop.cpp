#include "main_loop.h"

#include "core/game_timer.h"
#include "core/messenger.h"
#include "engine/time.h"
#include "net/network_manager.h"

namespace kiln::app {

void MainLoop::Update() {
    Messenger::Update();
    GameTimer::Instance()->Update();
    XNet::NetworkManager::Instance()->Update(static_cast<float>(engine::Time::UnscaledDeltaTime()));
}

}  // namespace kiln::app
