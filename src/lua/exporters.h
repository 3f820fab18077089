#pragma once
// The list of functions that register the runtime's classes in a new game VM. Each folder of
// the runtime has one (its lua_<folder>.cpp); the program adds them at start, tests add the
// ones they need, and the Lua environment runs them, in the order added, for every VM it makes.

struct lua_State;

namespace lua {

using Exporter = void (*)(lua_State*);

// Adds `exporter` unless it is listed already.
void AddExporter(Exporter exporter);
void RunExporters(lua_State* L);

}  // namespace lua
