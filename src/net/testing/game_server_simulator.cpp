/*
 * Runs a scripted loopback server on asio. An accepted socket becomes a Session whose reads feed
 * its codec; a decoded message is recorded, then answered, delayed, cut short or ignored according
 * to the current switches, and the resulting bytes pass through the session's write queue. Once
 * started, the listener and sessions are handled on the strand, which public methods reach by
 * posting work and waiting for it. Counters, records and switches sit under a mutex instead, so
 * test threads read them directly, and a condition variable wakes waiting tests. A separate class
 * on plain sockets keeps a port that leaves connects hanging.
 */
#include "net/testing/game_server_simulator.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/write.hpp>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <iostream>
#include <mutex>
#include <set>
#include <stdexcept>

#include "engine/socket_service.h"
#include "net/message_codec.h"
#include "net/net_message.h"

namespace XNet::testing {

using asio::ip::tcp;

namespace {

// Bounds one read, not one message: 40000 bytes of input need at least three reads, and the
// session's codec joins them.
constexpr std::size_t kReadSize = 16 * 1024;

}  // namespace

// Every handler runs on one strand of the shared socket service, so the sessions need no lock;
// each holds the server, which therefore outlives the last of them.
class GameServerSimulator::Impl : public std::enable_shared_from_this<Impl> {
public:
    // Shared by m_sessions and the handlers in flight, so its buffers outlive a Drop until the
    // last of those handlers has run.
    struct Session : std::enable_shared_from_this<Session> {
        explicit Session(tcp::socket s) : socket(std::move(s)) {}

        tcp::socket socket;
        // Serves both directions of this connection, so calls to it must stay on the strand.
        MessageCodec codec;
        ByteArray readBuffer = NewByteArray(static_cast<int>(kReadSize));
        // The front entry is the one being written; it stays here until its write completes,
        // because asio does not copy the bytes.
        std::deque<ByteArray> writes;
        // Once set it stays set: the connection closes when the queue next runs empty.
        bool closeAfterWrites = false;
        // Cleared before the socket closes, so that late handlers can tell that the session is
        // over.
        bool open = true;
    };

    // Listens at once; accepting starts with Start.
    explicit Impl(int port)
        : m_strand(asio::make_strand(engine::SocketService::Io())), m_acceptor(m_strand) {
        Listen(port);
        // With port 0 the system picks one; the real number is kept so that SetRefuse(false) can
        // bind it again.
        m_port = m_acceptor.local_endpoint().port();
    }

    // Kept out of the constructor because shared_from_this throws until a shared_ptr owns the
    // object.
    void Start() {
        asio::post(m_strand, [self = shared_from_this()] { self->Accept(); });
    }

    // Closes the listener and every connection before it returns; handlers still pending find
    // their sessions closed.
    void Stop() {
        OnStrand([this] {
            asio::error_code ignored;
            m_acceptor.close(ignored);
            for (const auto& session : m_sessions) {
                // Clearing the flag first makes the cancelled handlers' calls to Drop return at
                // once.
                session->open = false;
                session->socket.close(ignored);
            }
            m_sessions.clear();
        });
    }

    // Uses asio's throwing overloads, so a port already taken raises to whoever constructs the
    // server or ends the refusal.
    void Listen(int port) {
        const tcp::endpoint endpoint(asio::ip::make_address(Address),
                                     static_cast<unsigned short>(port));
        m_acceptor.open(endpoint.protocol());
        // Must precede bind: it lets the same port be bound again while old connections linger in
        // TIME_WAIT.
        m_acceptor.set_option(tcp::acceptor::reuse_address(true));
        m_acceptor.bind(endpoint);
        m_acceptor.listen();
    }

    // Keeps one accept pending; its handler starts the next. An error ends the chain, and
    // SetRefuse(false) begins a new one.
    void Accept() {
        // The accepted socket runs its handlers on the acceptor's strand.
        m_acceptor.async_accept(
            [this, self = shared_from_this()](const asio::error_code& ec, tcp::socket socket) {
                if (ec) {
                    return;  // closed for refusing, or shutting down
                }
                asio::error_code ignored;
                // Turns off Nagle's algorithm, so small answers are not held back waiting for an
                // acknowledgement.
                socket.set_option(tcp::no_delay(true), ignored);
                auto session = std::make_shared<Session>(std::move(socket));
                m_sessions.insert(session);
                {
                    // The session set needs no lock on the strand, but test threads read these
                    // counters.
                    std::lock_guard lock(m_lock);
                    ++m_accepted;
                    ++m_open;
                }
                m_changed.notify_all();
                Say("accepted a connection");
                Read(session);
                Accept();
            });
    }

    void Read(const std::shared_ptr<Session>& session) {
        session->socket.async_read_some(
            asio::buffer(*session->readBuffer),
            [this, self = shared_from_this(), session](const asio::error_code& ec, std::size_t n) {
                // The peer's orderly close also arrives here, as an end-of-file error.
                if (ec || n == 0) {
                    Drop(session);
                    return;
                }
                try {
                    session->codec.AddReceiveBuffer(session->readBuffer, 0, static_cast<int>(n));
                    std::shared_ptr<NetMessage> msg;
                    // One read may complete several messages or none, so the codec is emptied
                    // before reading again.
                    while (session->codec.GetMsg(msg)) {
                        OnRequest(session, *msg);
                    }
                } catch (const std::exception& e) {
                    Say(std::string("bad frame stream: ") + e.what());
                    // After a framing error the start of the next message is unknown, so the
                    // connection cannot go on.
                    Drop(session);
                    return;
                }
                // A read that completed just before the session was dropped still gets here; it
                // must not start another on the closed socket.
                if (session->open) {
                    Read(session);
                }
            });
    }

    // Records the request before deciding on the answer, so even dropped requests show up in
    // Received and wake WaitForReceived.
    void OnRequest(const std::shared_ptr<Session>& session, const NetMessage& msg) {
        ReceivedFrame frame;
        frame.msgid = msg.head.msgid;
        frame.seq = msg.head.seq;
        frame.type = msg.head.type;
        frame.version = msg.head.version;
        if (msg.content && msg.ContentLength() > 0) {
            frame.body.assign(msg.content->begin(), msg.content->begin() + msg.ContentLength());
        }
        bool drop = false;
        bool cut = false;
        std::chrono::milliseconds delay{0};
        {
            // Records the frame and copies the switches in one step, so a setter called meanwhile
            // affects later requests, not half of this one.
            std::lock_guard lock(m_lock);
            m_received.push_back(frame);
            drop = m_drop;
            cut = m_closeMidFrame;
            // The cut is used up by one answer, and a dropped request does not consume it: with
            // both switches on, two requests go unanswered, and after SetDrop(false) the next
            // answer is the one cut.
            if (cut && !drop) {
                m_closeMidFrame = false;
            }
            delay = m_delay;
        }
        m_changed.notify_all();
        Say("request msgid " + std::to_string(frame.msgid) + " seq " + std::to_string(frame.seq) +
            " body " + std::to_string(frame.body.size()) + " bytes");
        if (drop) {
            return;
        }
        const std::string body = frame.msgid == HeartbeatCmd ? std::string() : frame.body;
        ByteArray bytes =
            Encode(session->codec, frame.msgid, frame.seq, MessageType::MSG_RESPONSE, body);
        // Keeps the first half of the encoded frame, rounded down: of 41 bytes, 20 are sent.
        if (cut) {
            bytes = NewByteArray(
                std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size() / 2));
        }
        if (delay.count() > 0) {
            // The handler captures its own timer because destroying a timer cancels its wait.
            // Delays run independently, so after a change from 100 ms to 0 a later answer can
            // overtake an earlier one.
            auto timer = std::make_shared<asio::steady_timer>(m_strand, delay);
            timer->async_wait([this, self = shared_from_this(), session, bytes, cut,
                               timer](const asio::error_code&) { Write(session, bytes, cut); });
        } else {
            Write(session, bytes, cut);
        }
    }

    // Shared by answers and pushes; the version field keeps its default value.
    static ByteArray Encode(MessageCodec& codec, std::uint16_t msgid, std::uint64_t seq,
                            MessageType type, const std::string& body) {
        NetMessage reply;
        reply.head.msgid = msgid;
        reply.head.seq = seq;
        reply.head.type = static_cast<std::uint8_t>(type);
        reply.content = NewByteArray(body);
        reply.SetMsgLength();
        return codec.AddSendBuffer(reply)->Bytes;
    }

    // Queues bytes and starts writing if the connection is idle. Runs on the strand only.
    void Write(const std::shared_ptr<Session>& session, ByteArray bytes, bool closeAfter) {
        // A delayed answer may come due after its connection has closed; it is then discarded.
        if (!session->open) {
            return;
        }
        session->writes.push_back(std::move(bytes));
        // Combined with the old value, so an ordinary frame queued after a cut one does not cancel
        // the close.
        session->closeAfterWrites = session->closeAfterWrites || closeAfter;
        // Overlapping async_write calls could mix their bytes. Of three frames queued in a row,
        // the first makes the size 1 and starts writing; the other two wait for WriteNext's
        // handler.
        if (session->writes.size() == 1) {
            WriteNext(session);
        }
    }

    // Needs a non-empty queue. Appending to the deque meanwhile leaves the front entry in place.
    void WriteNext(const std::shared_ptr<Session>& session) {
        asio::async_write(
            session->socket, asio::buffer(*session->writes.front()),
            [this, self = shared_from_this(), session](const asio::error_code& ec, std::size_t) {
                if (ec) {
                    Drop(session);
                    return;
                }
                session->writes.pop_front();
                if (!session->writes.empty()) {
                    WriteNext(session);
                } else if (session->closeAfterWrites) {
                    Say("closing a connection in the middle of a frame");
                    Drop(session);
                }
            });
    }

    // Both a read and a write may fail on the same connection; the open flag lets the first call
    // count and the rest do nothing. Callers pass a pointer of their own, not the set's element,
    // since the erase below destroys that element.
    void Drop(const std::shared_ptr<Session>& session) {
        if (!session->open) {
            return;
        }
        session->open = false;
        asio::error_code ignored;
        session->socket.shutdown(tcp::socket::shutdown_both, ignored);
        session->socket.close(ignored);
        m_sessions.erase(session);
        {
            std::lock_guard lock(m_lock);
            --m_open;
        }
        // Wakes tests that wait for OpenSessionsUnlocked to fall.
        m_changed.notify_all();
        Say("connection closed");
    }

    void Say(const std::string& text) {
        if (m_verbose) {
            std::cout << "[gameserver] " << text << std::endl;
        }
    }

    // Runs `work` on the server's strand and waits for it.
    template <class F>
    void OnStrand(F&& work) {
        // The promise and the lambda's references live on this stack frame, which is sound because
        // the call blocks until the work is done. Called from a strand handler, it would wait for
        // itself forever.
        std::promise<void> done;
        asio::post(m_strand, [&] {
            try {
                work();
                done.set_value();
            } catch (...) {
                // Hands a failure, such as Listen finding its port taken, to the waiting caller
                // instead of the service's thread.
                done.set_exception(std::current_exception());
            }
        });
        done.get_future().get();
    }

    // Declared before the acceptor, which is constructed from it.
    asio::strand<asio::io_context::executor_type> m_strand;
    tcp::acceptor m_acceptor;
    std::set<std::shared_ptr<Session>> m_sessions;  // strand only
    // Set once in the constructor, hence read without a lock.
    int m_port = 0;
    std::atomic<bool> m_verbose{false};

    // Guards the fields below it, which strand handlers and test threads share.
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::vector<ReceivedFrame> m_received;
    int m_accepted = 0;
    int m_open = 0;
    bool m_drop = false;
    bool m_closeMidFrame = false;
    std::chrono::milliseconds m_delay{0};
};

GameServerSimulator::GameServerSimulator(int port) : m_impl(std::make_shared<Impl>(port)) {
    m_impl->Start();
}

// Pending handlers own the Impl too, so it may outlive this object for a moment.
GameServerSimulator::~GameServerSimulator() {
    m_impl->Stop();
}

int GameServerSimulator::Port() const {
    return m_impl->m_port;
}

void GameServerSimulator::SetDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(m_impl->m_lock);
    m_impl->m_delay = delay;
}

void GameServerSimulator::SetDrop(bool drop) {
    std::lock_guard lock(m_impl->m_lock);
    m_impl->m_drop = drop;
}

void GameServerSimulator::CloseMidFrame() {
    std::lock_guard lock(m_impl->m_lock);
    m_impl->m_closeMidFrame = true;
}

// Connections already accepted stay open; only the listener changes.
void GameServerSimulator::SetRefuse(bool refuse) {
    m_impl->OnStrand([this, refuse] {
        Impl& impl = *m_impl;
        if (refuse) {
            asio::error_code ignored;
            // Closing cancels the pending accept, whose handler then returns without starting
            // another.
            impl.m_acceptor.close(ignored);
            impl.Say("refusing connections");
        } else if (!impl.m_acceptor.is_open()) {
            impl.Listen(impl.m_port);
            impl.Accept();
            impl.Say("listening again");
        }
    });
}

// Returns once the frames are queued, not when they have been sent.
void GameServerSimulator::Push(std::uint16_t msgid, const std::string& body) {
    m_impl->OnStrand([this, msgid, &body] {
        for (const auto& session : std::set(m_impl->m_sessions)) {
            m_impl->Write(session,
                          Impl::Encode(session->codec, msgid, 0, MessageType::MSG_PUSH, body),
                          false);
        }
        m_impl->Say("pushed msgid " + std::to_string(msgid));
    });
}

// Skips the codec but uses the same write queue, so the bytes land between frames, not inside one.
void GameServerSimulator::SendRaw(const std::string& bytes) {
    m_impl->OnStrand([this, &bytes] {
        for (const auto& session : std::set(m_impl->m_sessions)) {
            m_impl->Write(session, NewByteArray(bytes), false);
        }
    });
}

void GameServerSimulator::CloseAll() {
    m_impl->OnStrand([this] {
        // Iterates over a copy because Drop erases from the original set.
        for (const auto& session : std::set(m_impl->m_sessions)) {
            m_impl->Drop(session);
        }
    });
}

void GameServerSimulator::SetVerbose(bool verbose) {
    m_impl->m_verbose = verbose;
}

int GameServerSimulator::Accepted() const {
    std::lock_guard lock(m_impl->m_lock);
    return m_impl->m_accepted;
}

int GameServerSimulator::OpenSessions() const {
    std::lock_guard lock(m_impl->m_lock);
    return m_impl->m_open;
}

std::vector<ReceivedFrame> GameServerSimulator::Received() const {
    std::lock_guard lock(m_impl->m_lock);
    return m_impl->m_received;
}

void GameServerSimulator::ClearReceived() {
    std::lock_guard lock(m_impl->m_lock);
    m_impl->m_received.clear();
}

// Takes no lock: WaitFor's condition runs with the non-recursive mutex held, and locking it again
// would deadlock.
std::size_t GameServerSimulator::ReceivedCountUnlocked() const {
    return m_impl->m_received.size();
}

int GameServerSimulator::AcceptedUnlocked() const {
    return m_impl->m_accepted;
}

int GameServerSimulator::OpenSessionsUnlocked() const {
    return m_impl->m_open;
}

// Tests the condition before sleeping and after each wake-up, and returns its last result at the
// deadline. The condition must use the Unlocked reads.
bool GameServerSimulator::WaitFor(const std::function<bool(const GameServerSimulator&)>& condition,
                                  std::chrono::milliseconds deadline) const {
    std::unique_lock lock(m_impl->m_lock);
    return m_impl->m_changed.wait_for(lock, deadline, [&] { return condition(*this); });
}

// Counts requests since the last ClearReceived; more than `count` also satisfies it.
bool GameServerSimulator::WaitForReceived(std::size_t count,
                                          std::chrono::milliseconds deadline) const {
    return WaitFor(
        [count](const GameServerSimulator& s) { return s.ReceivedCountUnlocked() >= count; },
        deadline);
}

// Counts over the server's whole life, closed connections included.
bool GameServerSimulator::WaitForAccepted(int count, std::chrono::milliseconds deadline) const {
    return WaitFor([count](const GameServerSimulator& s) { return s.AcceptedUnlocked() >= count; },
                   deadline);
}

BlackHoleListener::BlackHoleListener() {
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 in the address lets the system choose; getsockname then writes the chosen port back,
    // and the connect below reuses that address.
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(m_listener, 0) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot make a black-hole listener");
    }
    m_port = ntohs(address.sin_port);
    // One completed connection that is never accepted fills the queue: later SYNs are dropped.
    m_filler = ::socket(AF_INET, SOCK_STREAM, 0);
    // The kernel finishes this handshake without an accept call, so the blocking connect returns.
    if (m_filler < 0 ||
        ::connect(m_filler, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("cannot fill the black-hole listener's queue");
    }
}

BlackHoleListener::~BlackHoleListener() {
    if (m_filler >= 0) {
        ::close(m_filler);
    }
    if (m_listener >= 0) {
        ::close(m_listener);
    }
}

}  // namespace XNet::testing
