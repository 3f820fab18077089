#pragma once
// The content developers' commands.
//   kiln pack SRC OUT [--force]   packs the content folder SRC into the release folder OUT
//   kiln serve DIR [options]      serves the release DIR and a version service until Ctrl-C
// Both return 0 on success and 1 with a message on stderr otherwise.

#include "command.h"

namespace kiln::app {

int PackCommand(const CommandArgs& args);
int ServeCommand(const CommandArgs& args);

}  // namespace kiln::app
