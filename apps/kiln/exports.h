#pragma once
// Adds every folder's Lua export to the list the Lua environment runs for each new game VM.

namespace kiln::app {

void InstallExports();

}  // namespace kiln::app
