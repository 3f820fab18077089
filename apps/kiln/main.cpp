// kiln: the command-line program of the runtime.
//   kiln [--settings FILE] run [--beats N]      runs the runtime on its built-in demo
//   kiln [--settings FILE] lua FILE [ARGS...]   runs a Lua file with the runtime's script API
// The build settings come from --settings, else $KILN_SETTINGS, else config/kiln-settings.json.

#include <CLI/CLI.hpp>
#include <iostream>

#include "engine/build_settings.h"

#include "heartbeat_demo.h"
#include "lua_command.h"

int main(int argc, char** argv) {
    CLI::App app{"Kiln: the native runtime of the slots game"};
    app.require_subcommand(1);
    std::string settings;
    app.add_option("--settings", settings, "The build settings file");

    int beats = 3;
    CLI::App* run = app.add_subcommand("run", "Run the runtime on its built-in demo");
    run->add_option("--beats", beats, "Heartbeats before the demo ends")
        ->check(CLI::Range(1, 3600));

    std::string file;
    std::vector<std::string> scriptArgs;
    CLI::App* lua = app.add_subcommand("lua", "Run a Lua file with the runtime's script API");
    lua->add_option("file", file, "The Lua file")->required();
    lua->add_option("args", scriptArgs, "Arguments for the script (arg and ...)");
    lua->prefix_command();

    CLI11_PARSE(app, argc, argv);
    try {
        engine::BuildSettings::LoadDefault(settings);
    } catch (const std::exception& e) {
        std::cerr << "kiln: " << e.what() << "\n";
        return 1;
    }
    if (run->parsed()) {
        return kiln::app::RunHeartbeatDemo(beats);
    }
    if (lua->parsed()) {
        return kiln::app::RunLuaFile(file, scriptArgs);
    }
    return 0;
}
