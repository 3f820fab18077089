#pragma once
// `kiln lua FILE [ARGS...]`: runs a Lua file in a game VM with every exported class and the
// runtime's main loop in place (headless engine, bus delivery and the started game timer each
// frame), without the boot sequence. `arg` is set as the standalone Lua interpreter sets it and
// the file gets ARGS as `...`. The table `kiln` lets the script drive the engine:
//   kiln.frame(n [, dt])   runs n frames, each of dt seconds (1/60 by default)
//   kiln.exit(code)        ends the program with that exit code
//   kiln.sleep(seconds)    pauses the program (paces a frame loop to wall-clock time)
//   kiln.gameserver()      a game-server simulator in this process: a table with port, address,
//                          heartbeat (its heartbeat command) and push(cmd, body), drop(on),
//                          delay(ms), cut(), close(), refuse(on), received(), accepted(),
//                          wait_received(n)
// Returns 0 when the file returns, 1 when it raises (message and traceback on stderr).

#include <string>
#include <vector>

namespace kiln::app {

int RunLuaFile(const std::string& file, const std::vector<std::string>& args);

}  // namespace kiln::app
