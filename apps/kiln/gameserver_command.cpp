#include "gameserver_command.h"

#include <chrono>
#include <iostream>
#include <sstream>
#include <string>

#include "net/testing/game_server_simulator.h"

namespace kiln::app {

namespace {

bool ParseSwitch(const std::string& word, bool& value) {
    if (word == "on") {
        value = true;
        return true;
    }
    if (word == "off") {
        value = false;
        return true;
    }
    return false;
}

}  // namespace

int RunGameServer(const GameServerOptions& options) {
    XNet::testing::GameServerSimulator server(options.port);
    server.SetVerbose(!options.quiet);
    server.SetDelay(std::chrono::milliseconds(options.delayMs));
    server.SetDrop(options.drop);
    server.SetRefuse(options.refuse);
    std::cout << "gameserver listening on " << XNet::testing::GameServerSimulator::Address << ":"
              << server.Port() << " (heartbeat command "
              << XNet::testing::GameServerSimulator::HeartbeatCmd << ")" << std::endl;

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        bool flag = false;
        std::string word;
        if (command.empty()) {
            continue;
        }
        if (command == "quit") {
            break;
        }
        if (command == "delay") {
            int ms = 0;
            if (in >> ms && ms >= 0) {
                server.SetDelay(std::chrono::milliseconds(ms));
                continue;
            }
        } else if (command == "drop") {
            if (in >> word && ParseSwitch(word, flag)) {
                server.SetDrop(flag);
                continue;
            }
        } else if (command == "refuse") {
            if (in >> word && ParseSwitch(word, flag)) {
                server.SetRefuse(flag);
                continue;
            }
        } else if (command == "cut") {
            server.CloseMidFrame();
            continue;
        } else if (command == "push") {
            int cmd = 0;
            if (in >> cmd && cmd >= 0 && cmd <= 0xFFFF) {
                std::string text;
                std::getline(in >> std::ws, text);
                server.Push(static_cast<std::uint16_t>(cmd), text);
                continue;
            }
        } else if (command == "close") {
            server.CloseAll();
            continue;
        } else if (command == "status") {
            std::cout << "accepted " << server.Accepted() << ", open " << server.OpenSessions()
                      << ", requests " << server.Received().size() << std::endl;
            continue;
        }
        std::cout << "commands: delay MS | drop on|off | cut | refuse on|off | push CMD [TEXT] | "
                     "close | status | quit"
                  << std::endl;
    }
    return 0;
}

}  // namespace kiln::app
