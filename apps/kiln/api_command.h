#pragma once
// `kiln api`: writes the script API reference from the binder's registrations, in a VM where
// every folder's exporter has run (the same list as `kiln lua`).
//   kiln api --markdown [FILE]   Markdown, by default docs/script-api.md; `-` for standard output
//   kiln api --luals DIR         annotation stubs for the Lua language server, one file per
//                                namespace
// Both may be given at once. Returns 0 on success, 1 when a file cannot be written, 2 on a
// usage error (naming the bad argument).

#include <string>
#include <vector>

namespace kiln::app {

// `args` are the arguments after `api`.
int RunApiCommand(const std::vector<std::string>& args);

}  // namespace kiln::app
