// kiln: the command-line program of the runtime.
//   kiln run [--beats N]   runs the runtime on its built-in demo

#include <CLI/CLI.hpp>

#include "heartbeat_demo.h"

int main(int argc, char** argv) {
    CLI::App app{"Kiln: the native runtime of the slots game"};
    app.require_subcommand(1);

    int beats = 3;
    CLI::App* run = app.add_subcommand("run", "Run the runtime on its built-in demo");
    run->add_option("--beats", beats, "Heartbeats before the demo ends")
        ->check(CLI::Range(1, 3600));

    CLI11_PARSE(app, argc, argv);
    if (run->parsed()) {
        return kiln::app::RunHeartbeatDemo(beats);
    }
    return 0;
}
