// kiln: the command-line program of the runtime.
//   kiln [--settings FILE] run [--beats N]      runs the runtime on its built-in demo
//   kiln [--settings FILE] lua FILE [ARGS...]   runs a Lua file with the runtime's script API
//   kiln [--settings FILE] gameserver [OPTIONS] runs a game-server simulator on loopback
//   kiln api [--markdown [FILE]] [--luals DIR]  writes the script API reference
//   kiln pack SRC OUT [--force]                 packs a content folder into a release
//   kiln serve DIR [--config FILE] [--host H] [--port N] [--latency-ms MS] [--fail-rate R]
//              [--seed S]                       serves a release and a version service
// The build settings come from --settings, else $KILN_SETTINGS, else config/kiln-settings.json.

#include <CLI/CLI.hpp>
#include <cstdint>
#include <iostream>

#include "engine/build_settings.h"

#include "api_command.h"
#include "content_tools.h"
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
    std::string packSrc;
    std::string packOut;
    bool packForce = false;
    CLI::App* pack = app.add_subcommand("pack", "Pack a content folder into a release");
    pack->add_option("src", packSrc, "The content folder (package folders and packages.json)")
        ->required();
    pack->add_option("out", packOut, "The release folder (absent or empty)")->required();
    pack->add_flag("--force", packForce, "Empty the release folder first");

    std::string serveDir;
    std::string serveConfig;
    kiln::tools::ServeOptions serveOptions;
    std::uint32_t seed = 0;
    CLI::App* serve = app.add_subcommand("serve", "Serve a release and a version service");
    serve->add_option("dir", serveDir, "The release folder")->required();
    serve->add_option("--config", serveConfig, "The configuration (default: DIR/serve.json)");
    serve->add_option("--host", serveOptions.host, "The address to listen on")
        ->capture_default_str();
    serve->add_option("--port", serveOptions.port, "The port; 0 picks a free one")
        ->check(CLI::Range(0, 65535))
        ->capture_default_str();
    serve->add_option("--latency-ms", serveOptions.latencyMs, "Delay before every answer")
        ->check(CLI::Range(0, 600000));
    serve
        ->add_option("--fail-rate", serveOptions.failRate,
                     "Share of requests answered with 503, 0..1")
        ->check(CLI::Range(0.0, 1.0));
    CLI::Option* seedOption =
        serve->add_option("--seed", seed, "Seed of the failure draws, for repeatable runs");

    // `kiln api` parses its own arguments.
    CLI::App* api = app.add_subcommand("api", "Write the script API reference (Markdown, LuaLS)");
    api->set_help_flag();
    api->allow_extras();
    api->prefix_command();

    CLI11_PARSE(app, argc, argv);
    if (api->parsed()) {
        return kiln::app::RunApiCommand(api->remaining());
    }
    if (pack->parsed()) {
        return kiln::app::RunPack(packSrc, packOut, packForce);
    }
    if (serve->parsed()) {
        if (seedOption->count() > 0) {
            serveOptions.seed = seed;
        }
        return kiln::app::RunServe(serveDir, serveConfig, serveOptions);
    }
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
