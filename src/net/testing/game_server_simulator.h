#pragma once
// GameServerSimulator: a game server for tests, benchmarks and `kiln gameserver`. It listens on
// loopback, speaks the frame format, answers every request with a response (type 2) carrying
// the request's msgid, seq and body (the heartbeat command gets an empty body), and can push
// messages. It can be told to delay its answers, drop requests, close a connection in the
// middle of an answer, or refuse connections. It runs on the shared socket service, one handler
// at a time; every method is thread-safe (none may be called from the service's threads).
//
// BlackHoleListener: a loopback port whose accept queue is full, so that a connect to it
// neither succeeds nor fails.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace XNet::testing {

struct ReceivedFrame {
    std::uint16_t msgid = 0;
    std::uint64_t seq = 0;
    std::uint8_t type = 0;
    std::uint32_t version = 0;
    std::string body;
};

class GameServerSimulator {
public:
    static constexpr std::uint16_t HeartbeatCmd = 1;
    static constexpr const char* Address = "127.0.0.1";

    // Port 0 takes any free port.
    explicit GameServerSimulator(int port = 0);
    ~GameServerSimulator();
    GameServerSimulator(const GameServerSimulator&) = delete;
    GameServerSimulator& operator=(const GameServerSimulator&) = delete;

    int Port() const;

    // Answers wait this long after their request.
    void SetDelay(std::chrono::milliseconds delay);
    // Requests are read and recorded but not answered.
    void SetDrop(bool drop);
    // The next answer goes out half-written, then its connection closes.
    void CloseMidFrame();
    // Stops listening (connects are refused), or listens again on the same port.
    void SetRefuse(bool refuse);
    // A push (type 3, seq 0) to every open connection.
    void Push(std::uint16_t msgid, const std::string& body);
    // Raw bytes to every open connection (a broken frame stream, for instance).
    void SendRaw(const std::string& bytes);
    // Closes every open connection.
    void CloseAll();
    // Logs one line per event to stdout (for `kiln gameserver`).
    void SetVerbose(bool verbose);

    int Accepted() const;
    int OpenSessions() const;
    std::vector<ReceivedFrame> Received() const;
    void ClearReceived();
    // Waits until `condition` (called under the simulator's lock) holds or the deadline passes.
    bool WaitFor(const std::function<bool(const GameServerSimulator&)>& condition,
                 std::chrono::milliseconds deadline = std::chrono::seconds(20)) const;
    bool WaitForReceived(std::size_t count,
                         std::chrono::milliseconds deadline = std::chrono::seconds(20)) const;
    bool WaitForAccepted(int count,
                         std::chrono::milliseconds deadline = std::chrono::seconds(20)) const;

    // Reads for WaitFor conditions, which already hold the lock.
    std::size_t ReceivedCountUnlocked() const;
    int AcceptedUnlocked() const;
    int OpenSessionsUnlocked() const;

    class Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

class BlackHoleListener {
public:
    BlackHoleListener();
    ~BlackHoleListener();
    BlackHoleListener(const BlackHoleListener&) = delete;
    BlackHoleListener& operator=(const BlackHoleListener&) = delete;

    int Port() const { return m_port; }

private:
    int m_listener = -1;
    int m_filler = -1;
    int m_port = 0;
};

}  // namespace XNet::testing
