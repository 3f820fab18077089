#pragma once
// `kiln gameserver [--port N] [--delay MS] [--drop] [--refuse] [--quiet]`: a game-server
// simulator on 127.0.0.1 for trying scripts against a good or a bad server. It answers every
// request with a response carrying its msgid, seq and body, and reads commands from stdin:
//   delay MS | drop on|off | cut | refuse on|off | push CMD [TEXT] | close | status | quit
// `cut` makes the next answer stop half-way and close its connection. Ends at `quit` or at the
// end of stdin.

namespace kiln::app {

struct GameServerOptions {
    int port = 0;
    int delayMs = 0;
    bool drop = false;
    bool refuse = false;
    bool quiet = false;
};

int RunGameServer(const GameServerOptions& options);

}  // namespace kiln::app
