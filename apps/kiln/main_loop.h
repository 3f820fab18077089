#pragma once
// MainLoop: the application's per-frame work until the full application start exists: each
// frame the bus delivers its queue, the game timer ticks (while it runs) and the network registry
// routes received messages and advances its health checkers.

#include "engine/behaviour.h"

namespace kiln::app {

class MainLoop : public engine::Behaviour {
protected:
    void Update() override;
};

}  // namespace kiln::app
