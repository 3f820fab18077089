#pragma once
// `kiln gameserver [--port N] [--delay MS] [--drop] [--refuse] [--quiet]`: a game-server
// simulator on 127.0.0.1 for trying scripts against a good or a bad server. It answers every
// request with a response carrying its msgid, seq and body, and reads commands from standard
// input, one a line:
//   delay MS | drop on|off | cut | refuse on|off | push CMD [TEXT] | close | status | quit
// `cut` makes the next answer stop half-way and close its connection. Ends at `quit`, SIGINT or
// SIGTERM (exit code 0); when standard input ends it keeps serving until one of the signals.

#include "command.h"

namespace kiln::app {

int GameServerCommand(const CommandArgs& args);

}  // namespace kiln::app
