#pragma once
// AppFrame: the application's per-frame order, run once per frame by the component that drives
// the application. Each frame, in this order: the bus delivers the events queued since the last
// frame, the game timer ticks (while it runs), then the hooks of the folders above core run, in
// the order of Hook: the network registry (NetworkManager.Update with the unscaled frame time),
// then the platform facade. Core cannot call those folders (they build on it), so each sets its
// hook once while the runtime is set up. An error of one step is logged and recorded
// (engine/caught_errors.h), and the steps after it still run. Main thread only.

#include <functional>

class AppFrame {
public:
    // The hooks of the folders above core, in the order they run.
    enum class Hook { Network, Platform };

    // Sets the hook of `slot`, replacing the one set before; an empty function clears it.
    static void SetHook(Hook slot, std::function<void()> update);
    static void Update();
};
