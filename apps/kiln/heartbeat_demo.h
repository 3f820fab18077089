#pragma once
// The built-in demo of `kiln run`: the engine runs headless at its target frame rate, a
// heartbeat behaviour sends one "Heartbeat" event per second of game time over the bus, a
// listener logs it, and after the last beat the run ends with exit code 0.
//   kiln run [--beats N]

#include "command.h"

namespace kiln::app {

int DemoCommand(const CommandArgs& args);

}  // namespace kiln::app
