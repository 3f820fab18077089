#pragma once
// The commands of the `kiln` program. A command gets its own arguments (those after its name,
// with the global option --settings taken out) and returns the exit code: 0 on success, 1 with
// a message on stderr when its work fails, USAGE_ERROR with a message naming the bad argument
// when the arguments are wrong. `--help` prints the command's help on stdout and returns 0.

#include <string>
#include <string_view>
#include <vector>

namespace kiln::app {

using CommandArgs = std::vector<std::string>;

struct Command {
    const char* name;
    const char* summary;
    int (*run)(const CommandArgs& args);
    // The command's first operand ends its options: the arguments after it belong to that
    // operand (the script of `kiln lua FILE ARGS...`), --settings among them.
    bool operandTakesTheRest = false;
};

constexpr int USAGE_ERROR = 2;

// Every command, in the order of the program's help.
const std::vector<Command>& Commands();
// The command called `name`, or null.
const Command* FindCommand(std::string_view name);

// Prints "<where>: <message>" and how to get help to stderr; returns USAGE_ERROR. `where` is
// "kiln" or "kiln <command>".
int UsageError(const std::string& where, const std::string& message);

// The help text on the global options, closing every command's help.
extern const char* const GLOBAL_OPTIONS_HELP;

}  // namespace kiln::app
