#include "net/app_frame_hook.h"

#include "core/app_frame.h"
#include "engine/time.h"
#include "net/network_manager.h"

namespace XNet {

void HookIntoAppFrame() {
    AppFrame::SetHook(AppFrame::Hook::Network, [] {
        NetworkManager::Instance()->Update(static_cast<float>(engine::Time::UnscaledDeltaTime()));
    });
}

}  // namespace XNet
