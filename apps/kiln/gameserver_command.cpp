#include "gameserver_command.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>

#include "command_parser.h"
#include "net/testing/game_server_simulator.h"

namespace kiln::app {

namespace {

using XNet::testing::GameServerSimulator;

constexpr const char* COMMANDS =
    "delay MS | drop on|off | cut | refuse on|off | push CMD [TEXT] | close | status | quit";

struct GameServerOptions {
    int port = 0;
    int delayMs = 0;
    bool drop = false;
    bool refuse = false;
    bool quiet = false;
};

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

// Runs one command line; false for `quit`.
bool RunCommandLine(GameServerSimulator& server, const std::string& line) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    bool flag = false;
    std::string word;
    if (command.empty()) {
        return true;
    }
    if (command == "quit") {
        return false;
    }
    if (command == "delay") {
        int ms = 0;
        if (in >> ms && ms >= 0) {
            server.SetDelay(std::chrono::milliseconds(ms));
            return true;
        }
    } else if (command == "drop") {
        if (in >> word && ParseSwitch(word, flag)) {
            server.SetDrop(flag);
            return true;
        }
    } else if (command == "refuse") {
        if (in >> word && ParseSwitch(word, flag)) {
            server.SetRefuse(flag);
            return true;
        }
    } else if (command == "cut") {
        server.CloseMidFrame();
        return true;
    } else if (command == "push") {
        int cmd = 0;
        if (in >> cmd && cmd >= 0 && cmd <= 0xFFFF) {
            std::string text;
            std::getline(in >> std::ws, text);
            server.Push(static_cast<std::uint16_t>(cmd), text);
            return true;
        }
    } else if (command == "close") {
        server.CloseAll();
        return true;
    } else if (command == "status") {
        std::cout << "accepted " << server.Accepted() << ", open " << server.OpenSessions()
                  << ", requests " << server.Received().size() << std::endl;
        return true;
    }
    std::cout << "commands: " << COMMANDS << std::endl;
    return true;
}

// Closes the descriptor when the run ends.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

int Fail(const char* what) {
    std::cerr << "kiln gameserver: " << what << ": " << std::strerror(errno) << "\n";
    return 1;
}

int RunGameServer(const GameServerOptions& options) {
    // SIGINT and SIGTERM are read from a signal descriptor beside standard input: block them
    // before the simulator's thread starts, so that it inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    const Descriptor signalInput{signalfd(-1, &stopSignals, SFD_CLOEXEC)};
    const int signals = signalInput.fd;
    if (signals < 0) {
        return Fail("cannot wait for signals");
    }
    // Standard input may not even be open; then nothing is read from the descriptor the server's
    // sockets may get instead.
    bool inputOpen = fcntl(STDIN_FILENO, F_GETFD) != -1;

    GameServerSimulator server(options.port);
    server.SetVerbose(!options.quiet);
    server.SetDelay(std::chrono::milliseconds(options.delayMs));
    server.SetDrop(options.drop);
    server.SetRefuse(options.refuse);
    std::cout << "gameserver listening on " << GameServerSimulator::Address << ":" << server.Port()
              << " (heartbeat command " << GameServerSimulator::HeartbeatCmd << ")" << std::endl;

    std::string pending;  // input after the last complete line
    const auto inputClosed = [&] {
        inputOpen = false;
        std::cout << "gameserver: standard input closed; serving until SIGINT or SIGTERM"
                  << std::endl;
    };
    if (!inputOpen) {
        inputClosed();
    }
    while (true) {
        pollfd waits[2] = {{signals, POLLIN, 0}, {inputOpen ? STDIN_FILENO : -1, POLLIN, 0}};
        if (poll(waits, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Fail("cannot wait for input");
        }
        if ((waits[0].revents & POLLIN) != 0) {
            signalfd_siginfo received{};
            if (read(signals, &received, sizeof received) != sizeof received) {
                return Fail("cannot read the signal");
            }
            std::cout << "gameserver: stopped ("
                      << (received.ssi_signo == SIGINT ? "SIGINT" : "SIGTERM") << ")" << std::endl;
            return 0;
        }
        if (waits[1].revents == 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            // The end of the input ends its last line.
            if (!pending.empty() && !RunCommandLine(server, std::exchange(pending, {}))) {
                return 0;
            }
            inputClosed();
            continue;
        }
        pending.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!RunCommandLine(server, line)) {
                return 0;
            }
        }
    }
}

}  // namespace

int GameServerCommand(const CommandArgs& args) {
    CommandParser parser("gameserver");
    parser.AddDetails(
        std::string("It answers every request with a response carrying its msgid, seq and body,\n"
                    "and reads commands from standard input, one a line:\n  ") +
        COMMANDS +
        "\n`cut` makes the next answer stop half-way and close its connection. It ends at\n"
        "`quit`, SIGINT or SIGTERM; when standard input ends it keeps serving until one of\n"
        "the signals.");
    GameServerOptions options;
    parser.add_option("--port", options.port, "Port (0: any free port)")
        ->check(CLI::Range(0, 65535));
    parser.add_option("--delay", options.delayMs, "Milliseconds before each answer")
        ->check(CLI::Range(0, 3600000));
    parser.add_flag("--drop", options.drop, "Read requests but answer none");
    parser.add_flag("--refuse", options.refuse, "Start without listening (connects refused)");
    parser.add_flag("--quiet", options.quiet, "No line per event");
    if (const auto exitCode = parser.Parse(args)) {
        return *exitCode;
    }
    return RunGameServer(options);
}

}  // namespace kiln::app
