// kiln: the command-line program of the runtime.
//   kiln [--settings FILE] COMMAND [ARGS...]   runs a command (see Commands() in commands.cpp)
//   kiln help COMMAND                          prints the help of a command (as COMMAND --help)
//   kiln --help | --version
// --settings may also follow the command (for lua, only before FILE: what follows FILE is the
// script's). Usage errors exit with 2 and name the bad argument.

#include <iostream>
#include <optional>
#include <string>

#include "command.h"
#include "engine/build_settings.h"

namespace {

using kiln::app::CommandArgs;
using kiln::app::UsageError;

void PrintHelp() {
    std::cout << "kiln " KILN_VERSION
                 ": the native runtime of the slots game\n"
                 "Usage: kiln [--settings FILE] COMMAND [ARGS...]\n"
                 "       kiln help COMMAND\n"
                 "\n"
                 "Commands:\n";
    for (const kiln::app::Command& command : kiln::app::Commands()) {
        const std::string name = command.name;
        std::cout << "  " << name << std::string(name.size() < 12 ? 12 - name.size() : 1, ' ')
                  << command.summary << "\n";
    }
    std::cout
        << "  help        Print the help of a command (the same as COMMAND --help)\n"
           "\n"
           "Options:\n"
           "  -h,--help                   Print this help message and exit\n"
           "  --version                   Print the program's name and version and exit\n"
           "  --settings FILE             Build settings overriding the built-in defaults\n"
           "                              (also after the command; for lua, before FILE)\n"
           "\n"
           "The build settings are the built-in defaults, overridden key by key by the first\n"
           "file of: --settings FILE, $KILN_SETTINGS, $XDG_CONFIG_HOME/kiln/kiln-settings.json\n"
           "(~/.config/kiln/kiln-settings.json without XDG_CONFIG_HOME).\n";
}

// Takes a --settings option at args[at] into `path`: 0 when there is none, else the count of
// arguments it takes, or -1 after a usage error.
int TakeSettings(const CommandArgs& args, std::size_t at, std::string& path,
                 const std::string& where) {
    const std::string& word = args[at];
    std::size_t taken = 0;
    if (word.starts_with("--settings=")) {
        path = word.substr(std::string("--settings=").size());
        taken = 1;
    } else if (word == "--settings" && at + 1 < args.size()) {
        path = args[at + 1];
        taken = 2;
    } else if (word != "--settings") {
        return 0;
    }
    if (taken == 0 || path.empty()) {
        UsageError(where, "option '--settings' needs a FILE");
        return -1;
    }
    return static_cast<int>(taken);
}

// `kiln help [COMMAND]`; `at` indexes "help".
int Help(const CommandArgs& args, std::size_t at) {
    if (at + 1 == args.size()) {
        PrintHelp();
        return 0;
    }
    if (at + 2 < args.size()) {
        return UsageError("kiln help", "unexpected argument '" + args[at + 2] + "'");
    }
    const kiln::app::Command* command = kiln::app::FindCommand(args[at + 1]);
    if (command == nullptr) {
        return UsageError("kiln help", "unknown command '" + args[at + 1] + "'");
    }
    return command->run({"--help"});
}

// The arguments of `command` from args[from] on, with --settings taken out (into `settings`) up
// to "--", and for a command whose operand takes the rest, up to that operand. Nothing after a
// usage error.
std::optional<CommandArgs> OwnArguments(const kiln::app::Command& command, const CommandArgs& args,
                                        std::size_t from, std::string& settings) {
    const std::string where = std::string("kiln ") + command.name;
    CommandArgs own;
    std::size_t at = from;
    for (; at < args.size(); ++at) {
        const std::string& word = args[at];
        const bool operand = word == "-" || !word.starts_with('-');
        if (word == "--" || (command.operandTakesTheRest && operand)) {
            break;
        }
        const int taken = TakeSettings(args, at, settings, where);
        if (taken < 0) {
            return std::nullopt;
        }
        if (taken == 0) {
            own.push_back(word);
        } else {
            at += static_cast<std::size_t>(taken) - 1;
        }
    }
    own.insert(own.end(), args.begin() + static_cast<std::ptrdiff_t>(at), args.end());
    return own;
}

}  // namespace

int main(int argc, char** argv) {
    const CommandArgs args(argv + 1, argv + argc);
    std::string settings;
    std::size_t at = 0;
    while (at < args.size()) {
        const std::string& word = args[at];
        if (word == "--version") {
            std::cout << "kiln " KILN_VERSION "\n";
            return 0;
        }
        if (word == "-h" || word == "--help") {
            PrintHelp();
            return 0;
        }
        const int taken = TakeSettings(args, at, settings, "kiln");
        if (taken < 0) {
            return kiln::app::USAGE_ERROR;
        }
        if (taken == 0 && word.starts_with('-')) {
            return UsageError("kiln", "unknown option '" + word + "'");
        }
        if (taken == 0) {
            break;
        }
        at += static_cast<std::size_t>(taken);
    }
    if (at == args.size()) {
        return UsageError("kiln", "a command is required");
    }
    if (args[at] == "help") {
        return Help(args, at);
    }
    const kiln::app::Command* command = kiln::app::FindCommand(args[at]);
    if (command == nullptr) {
        return UsageError("kiln", "unknown command '" + args[at] + "'");
    }
    const std::optional<CommandArgs> own = OwnArguments(*command, args, at + 1, settings);
    if (!own) {
        return kiln::app::USAGE_ERROR;
    }
    try {
        engine::BuildSettings::LoadDefault(settings);
    } catch (const std::exception& e) {
        std::cerr << "kiln: " << e.what() << "\n";
        return 1;
    }
    return command->run(*own);
}
