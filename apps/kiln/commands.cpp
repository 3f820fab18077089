#include <iostream>

#include "api_command.h"
#include "command.h"
#include "content_tools.h"
#include "gameserver_command.h"
#include "heartbeat_demo.h"
#include "lua_command.h"

namespace kiln::app {

const std::vector<Command>& Commands() {
    static const std::vector<Command> commands = {
        {"run", "Run the runtime on its built-in demo", &DemoCommand},
        {"lua", "Run a Lua file with the runtime's script API", &LuaCommand, true},
        {"gameserver", "Run a game-server simulator on 127.0.0.1", &GameServerCommand},
        {"pack", "Pack a content folder into a release", &PackCommand},
        {"keygen", "Make a key pair that signs releases", &KeygenCommand},
        {"serve", "Serve a release and a version service", &ServeCommand},
        {"api", "Write the script API reference (Markdown, Lua language server stubs)",
         &RunApiCommand},
    };
    return commands;
}

const Command* FindCommand(std::string_view name) {
    for (const Command& command : Commands()) {
        if (name == command.name) {
            return &command;
        }
    }
    return nullptr;
}

int UsageError(const std::string& where, const std::string& message) {
    std::cerr << where << ": " << message << "\n";
    if (where == "kiln") {
        std::cerr << "Run 'kiln --help' for the commands and options.\n";
    } else {
        std::cerr << "Run '" << where << " --help' for its usage.\n";
    }
    return USAGE_ERROR;
}

const char* const GLOBAL_OPTIONS_HELP =
    "Global option (before or after the command; for lua, before FILE):\n"
    "  --settings FILE             Build settings overriding the built-in defaults\n";

}  // namespace kiln::app
