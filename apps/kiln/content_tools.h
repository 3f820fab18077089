#pragma once
// The content developers' commands.
//   kiln pack SRC OUT [--force]   packs the content folder SRC into the release folder OUT
//   kiln serve DIR [options]      serves the release DIR and a version service until Ctrl-C
// Both return 0 on success and 1 with a message on stderr otherwise.

#include <string>

#include "tools/serve.h"

namespace kiln::app {

int RunPack(const std::string& src, const std::string& out, bool force);

// `config` empty: DIR/serve.json when it exists, else the defaults.
int RunServe(const std::string& dir, const std::string& config, tools::ServeOptions options);

}  // namespace kiln::app
