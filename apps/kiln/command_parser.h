#pragma once
// The CLI11 parser of a command: usage lines read "kiln <command> ...", the help ends with the
// global options, and every parse error is a usage error naming the bad argument.

#include <CLI/CLI.hpp>
#include <optional>

#include "command.h"

namespace kiln::app {

class CommandParser : public CLI::App {
public:
    // `command` names an entry of Commands(), whose summary heads the help.
    explicit CommandParser(const std::string& command);

    // Adds a paragraph to the help, after the summary.
    void AddDetails(const std::string& text);

    // Parses `args`: nothing when the command is to run; else the exit code, after printing the
    // help (--help, 0) or the usage error (USAGE_ERROR).
    std::optional<int> Parse(const CommandArgs& args);
};

}  // namespace kiln::app
