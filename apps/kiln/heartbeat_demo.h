#pragma once
// The built-in demo of `kiln run`: the engine runs headless at its target frame rate, a
// heartbeat behaviour sends one "Heartbeat" event per second of game time over the bus, a
// listener logs it, and after the last beat the run ends with exit code 0.

namespace kiln::app {

int RunHeartbeatDemo(int beats);

}  // namespace kiln::app
