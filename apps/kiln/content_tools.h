#pragma once
// The content developers' commands.
//   kiln pack SRC OUT [--force] [--sign KEY]   packs the content folder SRC into the release
//                                              folder OUT, signed with the private key KEY
//   kiln keygen OUT               makes a release key pair: OUT (private) and OUT.pub
//   kiln serve DIR [options]      serves the release DIR and a version service until Ctrl-C
// Each returns 0 on success and 1 with a message on stderr otherwise.

#include "command.h"

namespace kiln::app {

int PackCommand(const CommandArgs& args);
int KeygenCommand(const CommandArgs& args);
int ServeCommand(const CommandArgs& args);

}  // namespace kiln::app
