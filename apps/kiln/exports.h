#pragma once
// Adds every folder's Lua export to the list the Lua environment runs for each new game VM, and
// registers the component types templates can name.

namespace kiln::app {

// The component types of the folders above the engine core, known without any Lua VM (kiln pack
// checks templates against them). The engine's own types register themselves.
void RegisterComponentTypes();
// RegisterComponentTypes, then the exporters.
void InstallExports();

}  // namespace kiln::app
