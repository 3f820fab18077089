#pragma once
// Puts the network registry into the application frame: each frame, after the bus and the game
// timer, NetworkManager.Update runs with the unscaled frame time. Called once while the runtime
// is set up.

namespace XNet {

void HookIntoAppFrame();

}  // namespace XNet
