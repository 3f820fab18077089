// kiln: the command-line program of the runtime.
//   kiln [--settings FILE] run [--beats N]      runs the runtime on its built-in demo
//   kiln [--settings FILE] lua FILE [ARGS...]   runs a Lua file with the runtime's script API
//   kiln [--settings FILE] gameserver [OPTIONS] runs a game-server simulator on loopback
// The build settings come from --settings, else $KILN_SETTINGS, else config/kiln-settings.json.

#include <CLI/CLI.hpp>
#include <iostream>

#include "engine/build_settings.h"

#include "gameserver_command.h"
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

    kiln::app::GameServerOptions server;
    CLI::App* gameserver =
        app.add_subcommand("gameserver", "Run a game-server simulator on 127.0.0.1");
    gameserver->add_option("--port", server.port, "Port (0: any free port)")
        ->check(CLI::Range(0, 65535));
    gameserver->add_option("--delay", server.delayMs, "Milliseconds before each answer")
        ->check(CLI::Range(0, 3600000));
    gameserver->add_flag("--drop", server.drop, "Read requests but answer none");
    gameserver->add_flag("--refuse", server.refuse, "Start without listening (connects refused)");
    gameserver->add_flag("--quiet", server.quiet, "No line per event");

    CLI11_PARSE(app, argc, argv);
    try {
        engine::BuildSettings::LoadDefault(settings);
    } catch (const std::exception& e) {
        std::cerr << "kiln: " << e.what() << "\n";
        return 1;
    }
    if (gameserver->parsed()) {
        return kiln::app::RunGameServer(server);
    }
    if (run->parsed()) {
        return kiln::app::RunHeartbeatDemo(beats);
    }
    if (lua->parsed()) {
        return kiln::app::RunLuaFile(file, scriptArgs);
    }
    return 0;
}
