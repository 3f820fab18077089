#include "command_parser.h"

#include <iostream>

namespace kiln::app {

CommandParser::CommandParser(const std::string& command)
    : CLI::App(FindCommand(command)->summary, "kiln " + command) {
    footer(GLOBAL_OPTIONS_HELP);
}

void CommandParser::AddDetails(const std::string& text) {
    description(get_description() + "\n\n" + text);
}

std::optional<int> CommandParser::Parse(const CommandArgs& args) {
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        parse(reversed);
        return std::nullopt;
    } catch (const CLI::CallForHelp&) {
        std::cout << help();
        return 0;
    } catch (const CLI::ParseError& e) {
        // An argument the command does not know explains a missing one too ("pack -x" lacks
        // its SRC because -x is not SRC): name it first.
        const std::vector<std::string> unknown = remaining();
        if (!unknown.empty()) {
            const std::string& word = unknown.front();
            return UsageError(
                get_name(), (word.starts_with('-') ? "unknown option '" : "unexpected argument '") +
                                word + "'");
        }
        return UsageError(get_name(), e.what());
    }
}

}  // namespace kiln::app
