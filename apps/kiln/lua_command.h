#pragma once
// `kiln lua FILE [ARGS...]`: runs a Lua file (standard input for "-") in a game VM with every
// exported class and the runtime's main loop in place (headless engine, the application frame
// each frame: bus delivery, the started game timer, the network registry), without the boot
// sequence. Every argument after FILE reaches the script verbatim: `arg` is set as the
// standalone Lua interpreter sets it and the chunk gets ARGS as `...`; a UTF-8 byte-order mark
// and a first line starting with '#' are skipped as that interpreter skips them. The table
// `kiln` lets the script drive the engine:
//   kiln.frame(n [, dt])   runs n frames, each of dt seconds (1/60 by default)
//   kiln.exit(code)        ends the program with that exit code (see below)
//   kiln.sleep(seconds)    pauses the program (paces a frame loop to wall-clock time)
//   kiln.errors()          the texts (message and traceback) of the errors the host caught
//                          since the last call, and their count; they then no longer count
//   kiln.gameserver()      a game-server simulator in this process: a table with port, address,
//                          heartbeat (its heartbeat command) and push(cmd, body), drop(on),
//                          delay(ms), cut(), close(), refuse(on), received(), accepted(),
//                          wait_received(n)
// Returns 0 when the file returns, 1 when it raises (message and traceback on stderr) or cannot
// be read. Errors the host caught during the run (in a timer, a listener, a callback) and the
// script did not take with kiln.errors() are printed with their tracebacks and turn an exit
// code of 0 into 1.

#include "command.h"

namespace kiln::app {

int LuaCommand(const CommandArgs& args);

}  // namespace kiln::app
