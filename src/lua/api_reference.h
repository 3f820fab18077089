#pragma once
// The script API reference written from an ApiRecorder: Markdown for readers, and annotation
// stubs for the Lua language server (LuaLS) so that script editors complete and check the API.
// Classes are grouped by namespace (the global table that holds them: "XNet", or the global
// namespace), classes, members and enumeration entries are sorted, so the same registrations
// always give the same text. Types use the LuaLS type syntax (see LuaTypeName in stack.h).

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "lua/api_recorder.h"

namespace lua {

struct ApiNamespace {
    std::string name;                      // "XNet"; empty for the global namespace
    std::vector<const ApiClass*> classes;  // by path; a nested class follows its outer class
    std::vector<const std::pair<const std::string, ApiEntries>*> enums;  // RegisterEnum's
};

// The namespaces of the recorded API, the global namespace first, then by name.
std::vector<ApiNamespace> GroupByNamespace(const ApiRecorder& api);

// The members of `cls` as scripts use them: sorted by kind, then name (overloads in
// registration order), and a pair of functions `add_E`, `remove_E` of one kind as the event `E`.
std::vector<ApiMember> ScriptMembers(const ApiClass& cls);

// An enumeration's entries by value, then name.
ApiEntries SortedEntries(ApiEntries entries);

// The classes' sections: per namespace a contents line, then per class its base and a table of
// its members (kind and Lua signature).
void WriteMarkdownReference(std::ostream& out, const ApiRecorder& api);

// One stub file per namespace, by file name ("global.lua", "XNet.lua").
std::map<std::string, std::string> LuaLsStubs(const ApiRecorder& api);

}  // namespace lua
