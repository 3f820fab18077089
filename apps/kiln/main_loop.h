#pragma once
// MainLoop: the application's per-frame work until the full application start exists: each
// frame the bus delivers its queue and the game timer ticks (while it runs).

#include "engine/behaviour.h"

namespace kiln::app {

class MainLoop : public engine::Behaviour {
protected:
    void Update() override;
};

}  // namespace kiln::app
