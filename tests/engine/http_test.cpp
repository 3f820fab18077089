// HTTP requests against a real server on loopback (cpp-httplib on its own threads) and real
// files: what each outcome reads back as, receive handlers, abort, tasks awaiting requests and
// handlers that change other requests during the pump.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/behaviour.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/http_request.h"
#include "engine/scene_object.h"
#include "engine/task.h"
#include "engine/time.h"
#include "support/frames.h"
#include "support/loopback_server.h"
#include "support/test_log.h"

namespace {

using engine::Engine;
using engine::HttpClient;
using engine::HttpRequest;
using namespace std::chrono_literals;

// /large sends slices of this size and /stream sends chunks of it. 2 MiB in 16 KiB slices makes
// 128 slices, each after a pause of at least 1 ms, so /large takes no less than about 128 ms.
constexpr std::size_t STREAM_CHUNK = 16 * 1024;
constexpr std::size_t LARGE_SIZE = 2 * 1024 * 1024;
// More than three times what one pump may hand over, so a body of this size has to be spread over
// several pumps.
constexpr std::size_t HUGE_SIZE = 3 * HttpClient::PUMP_BUDGET + 12345;

// Whether `bytes`, received from offset `offset` of /huge, are what it sends there.
bool IsHugePart(const std::string& bytes, std::size_t offset = 0) {
    // The period 251 shares no factor with power-of-two block sizes, so a lost or repeated
    // 16384-byte block shifts the pattern by 69 and shows up here. The cast matters where char is
    // signed: byte 200 would otherwise compare as a huge number. An empty string passes, which is
    // why callers check the size separately.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (static_cast<unsigned char>(bytes[i]) != (offset + i) % 251) {
            return false;
        }
    }
    return true;
}

// 1024 bytes that hold every byte value four times, including zero, CR and LF, so a path that
// treats the body as text or as a null-terminated string changes it visibly.
std::string BytePattern() {
    std::string bytes;
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 256; ++i) {
            bytes.push_back(static_cast<char>(i));
        }
    }
    return bytes;
}

// One server shared by the whole suite. Its route handlers run on worker threads while the test
// thread runs frames, so the state both sides touch is atomic. Handlers that last long watch
// m_stopping, which lets the server be torn down without waiting for them to run out.
class TestServer {
public:
    TestServer() {
        // Enough workers that connections kept alive by curl never starve new ones.
        m_server.new_task_queue = [] { return new httplib::ThreadPool(96); };
        m_server.Get("/text", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("hello, kiln", "text/plain");
        });
        m_server.Get("/bytes", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(BytePattern(), "application/octet-stream");
        });
        // Answers with the digits from its own path, so /number/7 reads back as "7". That lets a
        // test tell which response reached which request and build the next address out of an
        // answer.
        m_server.Get(R"(/number/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.matches[1].str(), "text/plain");
        });
        // Joins the test header, the content type and the raw body with '|'. A header that did not
        // arrive leaves its field empty, so one string comparison covers all three parts.
        m_server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.get_header_value("X-Kiln-Test") + "|" +
                                req.get_header_value("Content-Type") + "|" + req.body,
                            "application/octet-stream");
        });
        // A body of known length, sent in slices with pauses.
        m_server.Get("/large", [](const httplib::Request&, httplib::Response& res) {
            // The provider is called again and again with the bytes still to send in `length`, and
            // the smaller of that and one slice is written, so the total cannot exceed the
            // announced length.
            res.set_content_provider(LARGE_SIZE, "application/octet-stream",
                                     [](std::size_t, std::size_t length, httplib::DataSink& sink) {
                                         static const std::string slice(STREAM_CHUNK, 'l');
                                         std::this_thread::sleep_for(1ms);
                                         return sink.write(slice.data(),
                                                           std::min(length, slice.size()));
                                     });
        });
        // A body of known length, larger than one pump may hand over, as fast as it goes:
        // byte i is i % 251.
        m_server.Get("/huge", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(
                HUGE_SIZE, "application/octet-stream",
                [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    // 251 * 1024 bytes is a whole number of periods. The string is built on the
                    // first call, and the language makes that initialisation thread-safe, which
                    // matters because several /huge transfers run on different workers at once.
                    static const std::string pattern = [] {
                        std::string bytes(251 * 1024, '\0');
                        for (std::size_t i = 0; i < bytes.size(); ++i) {
                            bytes[i] = static_cast<char>(i % 251);
                        }
                        return bytes;
                    }();
                    // Starts inside the pattern at the phase that belongs to this offset. At
                    // offset 1000, `at` is 247, so the first byte sent is 247 and at most 256777
                    // bytes follow from there before the next call.
                    const std::size_t at = offset % 251;
                    return sink.write(pattern.data() + at, std::min(length, pattern.size() - at));
                });
        });
        // An error status with a body of its own, so that a test can check the body stays readable
        // beside the error.
        m_server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("no such thing", "text/plain");
        });
        m_server.Get("/redirect", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/text");
        });
        // Answers after about 3 seconds, 300 waits of 10 ms, which leaves room for timeouts and
        // aborts to strike first. Checking m_stopping between the waits keeps shutdown from
        // sitting through the rest.
        m_server.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            for (int i = 0; i < 300 && !m_stopping; ++i) {
                std::this_thread::sleep_for(10ms);
            }
            res.set_content("late", "text/plain");
        });
        // Endless chunks until the client goes away.
        m_server.Get("/stream", [this](const httplib::Request&, httplib::Response& res) {
            // Chunked transfer announces no total length, so the client cannot tell how much is
            // still to come. The last callback runs when the server is done with the response,
            // whichever way it ended, and its count is how tests see that a connection was really
            // dropped.
            res.set_chunked_content_provider(
                "application/octet-stream",
                [this](std::size_t, httplib::DataSink& sink) {
                    static const std::string chunk(STREAM_CHUNK, 'x');
                    if (m_stopping || !sink.is_writable() ||
                        !sink.write(chunk.data(), chunk.size())) {
                        // Returning false ends the response. Without it a worker would go on
                        // producing chunks for a client that has left, or during shutdown.
                        return false;
                    }
                    std::this_thread::sleep_for(1ms);
                    return true;
                },
                [this](bool) { ++m_streamsEnded; });
        });
        // Comes last, so every route is in place before the first connection can arrive.
        m_port = kiln::test::StartLoopbackServer(m_server, m_thread);
    }
    ~TestServer() {
        // Has to be set before the server is stopped: workers inside /slow or /stream look at this
        // flag to finish early.
        m_stopping = true;
        kiln::test::StopLoopbackServer(m_server, m_thread);
    }

    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    int StreamsEnded() const { return m_streamsEnded; }

private:
    httplib::Server m_server;
    // Written by the test thread in the destructor and read by the workers, hence atomic.
    std::atomic<bool> m_stopping{false};
    // Incremented on worker threads and read by the test thread. It only grows and is shared by
    // the suite, so tests compare it with a value taken earlier instead of with a fixed number.
    std::atomic<int> m_streamsEnded{0};
    int m_port = 0;
    std::thread m_thread;
};

// A loopback port nothing listens on.
int ClosedPort() {
    // Binding to port 0 makes the kernel pick a free port, and getsockname then tells which one.
    // The socket never listens and is closed before the number is returned, so a connection
    // attempt finds nobody there.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    // The kernel reports the port in network byte order, while the URL needs it in host order.
    return ntohs(address.sin_port);
}

// Runs frames until `done` holds, at most `seconds` of wall-clock time.
template <class Done>
bool FramesUntil(Done&& done, double seconds = 10) {
    return kiln::test::FramesUntil(done, std::chrono::duration<double>(seconds));
}

// Waits for the end of a request, not for its success: a failed or aborted request is done as
// well, so callers check the outcome afterwards.
bool Finish(const HttpRequest& request, double seconds = 10) {
    return FramesUntil([&] { return request.IsDone(); }, seconds);
}

// Adds nothing to Behaviour. It only gives a test a component on which to start a task.
class Host : public engine::Behaviour {};

// The server lives as long as the suite, while the engine is reset before and after each test, so
// no transfer, handler or log line carries over from one test to the next.
class ThreadedHttpTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The default action of SIGPIPE ends the process, so a single write to a dropped
        // connection would take the whole test run down. When it is ignored, the write merely
        // fails and the route handler can stop.
        std::signal(SIGPIPE, SIG_IGN);  // the server writes to connections the client dropped
        server = new TestServer();
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    // The log is cleared too, so that a search in it finds only what the current test caused.
    void SetUp() override {
        Engine::Reset();
        Engine::Configure(engine::EngineSettings{});
        kiln::test::TestLog().Clear();
    }
    // The locals of the test body are gone by now, yet handlers of a test that stopped early may
    // still refer to them. Reset ends transfers without calling their handlers, so it must come
    // before anything that would run another frame. The count then shows that no transfer stayed
    // behind.
    void TearDown() override {
        Engine::Reset();
        EXPECT_EQ(HttpClient::ActiveCount(), 0u);
    }

    // Counts completions of `request`.
    static std::shared_ptr<int> CountCompletions(HttpRequest& request) {
        // The handler owns a share of the counter, so the counter stays valid even if a failed
        // ASSERT leaves the test while the request is still running.
        auto count = std::make_shared<int>(0);
        request.SetCompletionHandler([count](const HttpRequest&) { ++*count; });
        return count;
    }

    // Writes into an "http" folder below KILN_TEST_TMP, or below /tmp if that is not set. Binary
    // mode keeps the bytes as given, and the temporary stream closes at the end of its statement,
    // so the file is complete before its path is returned.
    static std::string TempFile(const std::string& name, const std::string& content) {
        const char* root = std::getenv("KILN_TEST_TMP");
        std::filesystem::path folder = std::filesystem::path(root ? root : "/tmp") / "http";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / name, std::ios::binary) << content;
        return (folder / name).string();
    }

    static TestServer* server;
};

TestServer* ThreadedHttpTest::server = nullptr;

// Two transfers run side by side, both sent before the first frame. The text one checks every
// reading of a plain success, the other that binary content arrives unchanged.
TEST_F(ThreadedHttpTest, GetBuffersTextAndBytes) {
    HttpRequest text = HttpRequest::Get(server->Url("/text"));
    HttpRequest bytes = HttpRequest::Get(server->Url("/bytes"));
    auto completions = CountCompletions(text);
    text.Send();
    bytes.Send();
    ASSERT_TRUE(Finish(text));
    ASSERT_TRUE(Finish(bytes));

    EXPECT_EQ(text.Status(), 200);
    EXPECT_FALSE(text.IsHttpError());
    EXPECT_FALSE(text.IsNetworkError());
    EXPECT_EQ(text.Error(), "");
    EXPECT_EQ(text.Text(), "hello, kiln");
    EXPECT_EQ(text.DownloadedBytes(), 11u);
    EXPECT_EQ(text.Progress(), 1.0f);
    EXPECT_EQ(*completions, 1);

    const std::string expected = BytePattern();
    // Must be an ASSERT: std::equal below takes no end for the expected data and would read past
    // it if more bytes had arrived.
    ASSERT_EQ(bytes.Bytes().size(), expected.size());
    EXPECT_TRUE(std::equal(bytes.Bytes().begin(), bytes.Bytes().end(),
                           reinterpret_cast<const std::uint8_t*>(expected.data())));
}

TEST_F(ThreadedHttpTest, PostSendsTheRawBodyAndHeaders) {
    std::string large(200 * 1024, '\0');  // binary, and past curl's 100-continue threshold
    for (std::size_t i = 0; i < large.size(); ++i) {
        // 7 is odd, so the low byte of i * 7 runs through all 256 values before it repeats. Zero
        // bytes therefore occur throughout the body and would expose any length taken from a
        // terminator.
        large[i] = static_cast<char>(i * 7);
    }
    struct Case {
        std::string body;
        std::string contentType;
    };
    // A small JSON body, an empty one and a large binary one. The empty body must still travel
    // with its headers, which makes the expected answer "yes|text/plain|".
    for (const Case& c : {Case{R"({"Host":"a:80"})", "application/json"}, Case{"", "text/plain"},
                          Case{large, "application/octet-stream"}}) {
        SCOPED_TRACE(c.body.size());
        HttpRequest request = HttpRequest::Post(server->Url("/echo"), c.body, c.contentType);
        request.SetHeader("X-Kiln-Test", "yes");
        request.Send();
        ASSERT_TRUE(Finish(request));
        EXPECT_EQ(request.Status(), 200);
        EXPECT_EQ(request.Method(), engine::HttpMethod::Post);
        // Compares inside EXPECT_TRUE so that a mismatch does not print 200 KiB of binary data
        // twice.
        EXPECT_TRUE(request.Text() == "yes|" + c.contentType + "|" + c.body);
    }
}

// Separates the two kinds of failure. A server that answered with an error status gives an HTTP
// error and keeps status and body; a request without any answer gives a network error with status
// 0. The redirect is the counterexample: it is followed and ends as an ordinary 200.
TEST_F(ThreadedHttpTest, FailuresReadBackAsHttpOrNetworkErrors) {
    // The suffix is added to the path of a file that was just written, so the folder exists and
    // only the file itself is absent.
    const std::string missingFile = "file://" + TempFile("present.txt", "x") + ".absent";
    struct Case {
        std::string url;
        double timeout;
        long status;
        bool httpError;
        bool networkError;
        // A fragment the error text must contain, where "onnect" fits both "connect" and
        // "Connect". An empty fragment means that no error is expected at all.
        std::string errorPart;
        std::string text;
    };
    const std::vector<Case> cases = {
        {server->Url("/missing"), 0, 404, true, false, "404 Not Found", "no such thing"},
        {"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x", 0, 0, false, true, "onnect",
         ""},
        {server->Url("/slow"), 0.2, 0, false, true, "timed out", ""},
        {missingFile, 0, 0, false, true, "open file", ""},
        {"gopher://127.0.0.1/", 0, 0, false, true, "gopher", ""},
        {server->Url("/redirect"), 0, 200, false, false, "", "hello, kiln"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        HttpRequest request = HttpRequest::Get(c.url);
        request.SetTimeout(c.timeout);
        auto completions = CountCompletions(request);
        request.Send();
        ASSERT_TRUE(Finish(request));
        EXPECT_EQ(request.Status(), c.status);
        EXPECT_EQ(request.IsHttpError(), c.httpError);
        EXPECT_EQ(request.IsNetworkError(), c.networkError);
        // An empty fragment is found in any string, so this check alone would accept an unexpected
        // error. The comparison of the two empty() results below catches that case.
        EXPECT_NE(request.Error().find(c.errorPart), std::string::npos) << request.Error();
        EXPECT_EQ(request.Error().empty(), c.errorPart.empty());
        EXPECT_EQ(request.Text(), c.text);
        // Runs frames for another 50 ms with a condition that never holds, so that a second
        // completion arriving late would still be counted.
        FramesUntil([] { return false; }, 0.05);
        EXPECT_EQ(*completions, 1);
    }
}

TEST_F(ThreadedHttpTest, FileAddressesReadLikeHttp) {
    // The explicit length is needed because of the zero byte in the middle: 8 + 1 + 7 = 16. Built
    // from the literal alone, the string would end after "packaged".
    const std::string content("packaged\0content", 16);
    HttpRequest request = HttpRequest::Get("file://" + TempFile("assetVersion.txt", content));
    request.Send();
    ASSERT_TRUE(Finish(request));
    // A file has no HTTP status of its own, yet a successful read reports 200, so callers can
    // treat both kinds of address alike.
    EXPECT_EQ(request.Status(), 200);
    EXPECT_FALSE(request.IsNetworkError());
    EXPECT_FALSE(request.IsHttpError());
    EXPECT_EQ(request.Text(), content);
    EXPECT_EQ(request.Progress(), 1.0f);
}

TEST_F(ThreadedHttpTest, AbortEndsATransferOnce) {
    const int streamsBefore = server->StreamsEnded();
    HttpRequest request = HttpRequest::Get(server->Url("/stream"));
    std::vector<std::string> seen;
    request.SetCompletionHandler([&](const HttpRequest& r) { seen.push_back(r.Error()); });
    request.Send();
    // Waits for the first bytes so that the abort hits a transfer in the middle of its body, not
    // one that is still connecting.
    ASSERT_TRUE(FramesUntil([&] { return request.DownloadedBytes() > 0; }));
    request.Abort();
    // The second call must change nothing; a repeated completion would appear as a second entry in
    // `seen`.
    request.Abort();

    // No frame runs between the abort and these checks, so the abort must finish the request, call
    // its completion handler and release the transfer before it returns.
    EXPECT_TRUE(request.IsDone());
    EXPECT_TRUE(request.IsNetworkError());
    EXPECT_EQ(request.Error(), "aborted");
    EXPECT_EQ(seen, std::vector<std::string>{"aborted"});
    EXPECT_EQ(HttpClient::ActiveCount(), 0u);
    const std::uint64_t received = request.DownloadedBytes();
    EXPECT_LT(request.Progress(), 1.0f);
    // The connection is really closed: the server's stream ends.
    ASSERT_TRUE(FramesUntil([&] { return server->StreamsEnded() > streamsBefore; }));
    // Frames have run since the abort, so late bytes or a late completion would have changed these
    // values.
    EXPECT_EQ(request.DownloadedBytes(), received);
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(ThreadedHttpTest, AbortBeforeSendingOrAfterTheEnd) {
    HttpRequest unsent = HttpRequest::Get(server->Url("/text"));
    auto unsentCompletions = CountCompletions(unsent);
    unsent.Abort();
    EXPECT_TRUE(unsent.IsDone());
    EXPECT_EQ(unsent.Error(), "aborted");
    EXPECT_EQ(*unsentCompletions, 1);
    // Aborting an unsent request already completes it, and a completed request cannot be sent any
    // more.
    EXPECT_THROW(unsent.Send(), engine::InvalidOperationError);

    HttpRequest finished = HttpRequest::Get(server->Url("/text"));
    auto finishedCompletions = CountCompletions(finished);
    finished.Send();
    ASSERT_TRUE(Finish(finished));
    // Once a request has ended, an abort leaves its result alone and does not call the completion
    // handler again.
    finished.Abort();
    EXPECT_FALSE(finished.IsNetworkError());
    EXPECT_EQ(finished.Text(), "hello, kiln");
    EXPECT_EQ(*finishedCompletions, 1);
}

// A chunk handler takes the place of the buffer: Text stays empty, while the downloaded bytes are
// still counted. Returning false from it ends the transfer as a network error.
TEST_F(ThreadedHttpTest, ChunkHandlerStreamsTheBodyAndMayStopIt) {
    // The whole body, unbuffered.
    HttpRequest whole = HttpRequest::Get(server->Url("/bytes"));
    std::string streamed;
    whole.SetChunkHandler([&](std::span<const std::uint8_t> chunk) {
        streamed.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
        return true;
    });
    whole.Send();
    ASSERT_TRUE(Finish(whole));
    EXPECT_EQ(streamed, BytePattern());
    EXPECT_EQ(whole.Text(), "");
    EXPECT_EQ(whole.DownloadedBytes(), BytePattern().size());
    EXPECT_FALSE(whole.IsNetworkError());

    // An endless body, refused after 100 KiB.
    const int streamsBefore = server->StreamsEnded();
    HttpRequest endless = HttpRequest::Get(server->Url("/stream"));
    std::size_t received = 0;
    int chunksAfterRefusal = 0;
    bool refused = false;
    endless.SetChunkHandler([&](std::span<const std::uint8_t> chunk) {
        // Looks at `refused` before this chunk updates it, so the refusing chunk itself is not
        // counted, only chunks delivered after it.
        chunksAfterRefusal += refused ? 1 : 0;
        received += chunk.size();
        // With chunks of 16384 bytes, six make 98304 and are accepted, and the seventh brings the
        // sum to 114688 and is refused. The refused chunk still counts as downloaded, as the
        // comparison with `received` below requires.
        refused = received >= 100 * 1024;
        return !refused;
    });
    auto completions = CountCompletions(endless);
    endless.Send();
    ASSERT_TRUE(Finish(endless));
    EXPECT_TRUE(endless.IsNetworkError());
    EXPECT_EQ(endless.Error(), "stopped by the receive handler");
    // The status line had arrived before the body was refused, so the status stays 200 even though
    // the request counts as a network error.
    EXPECT_EQ(endless.Status(), 200);
    EXPECT_EQ(endless.DownloadedBytes(), received);
    ASSERT_TRUE(FramesUntil([&] { return server->StreamsEnded() > streamsBefore; }));
    EXPECT_EQ(chunksAfterRefusal, 0);
    EXPECT_EQ(*completions, 1);
}

TEST_F(ThreadedHttpTest, APumpHandsOverAtMostItsBudget) {
    // Three fast transfers, with time between frames for their bytes to pile up.
    std::vector<HttpRequest> requests;
    // Sized up front because each handler keeps a reference to its own element; growing the vector
    // later would move the strings and leave those references dangling.
    std::vector<std::string> bodies(3);
    std::uint64_t thisFrame = 0;
    std::uint64_t largestFrame = 0;
    // Chunk sizes are up to the transport, so the largest one is measured and used as the
    // permitted overshoot of the budget.
    std::size_t largestChunk = 0;
    for (std::string& body : bodies) {
        HttpRequest request = HttpRequest::Get(server->Url("/huge"));
        request.SetChunkHandler([&](std::span<const std::uint8_t> chunk) {
            body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
            thisFrame += chunk.size();
            largestChunk = std::max(largestChunk, chunk.size());
            return true;
        });
        request.Send();
        // The stored copy refers to the same request as the local one, so the transfer can be
        // watched through it after the loop variable is gone.
        requests.push_back(request);
    }
    // The condition is evaluated between frames, which makes it the place to close the books on
    // one frame: it keeps the largest sum, restarts at zero and sleeps while more bytes arrive.
    // Since the end is also noticed here, the last frame is counted too.
    ASSERT_TRUE(FramesUntil([&] {
        largestFrame = std::max(largestFrame, thisFrame);
        thisFrame = 0;
        std::this_thread::sleep_for(10ms);
        return std::all_of(requests.begin(), requests.end(),
                           [](const HttpRequest& r) { return r.IsDone(); });
    }));
    // The chunk that crosses the budget is the last one of its pump.
    EXPECT_LE(largestFrame, HttpClient::PUMP_BUDGET + largestChunk);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_FALSE(requests[i].IsNetworkError()) << requests[i].Error();
        EXPECT_EQ(bodies[i].size(), HUGE_SIZE);
        EXPECT_TRUE(IsHugePart(bodies[i])) << "body " << i << " lost or repeated bytes";
    }
}

TEST_F(ThreadedHttpTest, APausedTransferHandsOverNothingUntilResumed) {
    HttpRequest request = HttpRequest::Get(server->Url("/huge"));
    std::string body;
    bool pause = true;
    request.SetChunkHandler([&](std::span<const std::uint8_t> chunk) {
        body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
        // Pauses on the first chunk only, from inside the handler that is receiving it. That chunk
        // is accepted as usual; the pause concerns what comes after it.
        if (pause) {
            request.PauseReceiving();
            pause = false;
        }
        return true;
    });
    auto completions = CountCompletions(request);
    request.Send();
    ASSERT_TRUE(FramesUntil([&] { return !body.empty(); }));
    const std::size_t held = body.size();
    // Gives the server at least 40 ms and the client 20 pumps. /huge is sent as fast as it goes,
    // so a pause that did not hold would let `body` grow here.
    for (int frame = 0; frame < 20; ++frame) {
        Engine::Frame();
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(body.size(), held);
    EXPECT_FALSE(request.IsDone());
    request.ResumeReceiving();
    ASSERT_TRUE(Finish(request, 30));
    EXPECT_FALSE(request.IsNetworkError()) << request.Error();
    EXPECT_EQ(body.size(), HUGE_SIZE);
    // The size alone could hide one lost stretch and one repeated stretch of equal length. The
    // pattern also shows that the bytes around the pause come in order.
    EXPECT_TRUE(IsHugePart(body));
    EXPECT_EQ(*completions, 1);
}

TEST_F(ThreadedHttpTest, ProgressFollowsTheBodyOfKnownLength) {
    HttpRequest request = HttpRequest::Get(server->Url("/large"));
    std::vector<float> seen;
    request.SetChunkHandler([&](std::span<const std::uint8_t>) {
        // Progress is read inside the handler and already includes the chunk being handed over,
        // which is why the first value is above 0 and the last is exactly 1.
        seen.push_back(request.Progress());
        return true;
    });
    EXPECT_EQ(request.Progress(), 0.0f);
    request.Send();
    ASSERT_TRUE(Finish(request));
    EXPECT_EQ(request.DownloadedBytes(), LARGE_SIZE);
    EXPECT_EQ(request.Progress(), 1.0f);
    ASSERT_GT(seen.size(), 2u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_GT(seen.front(), 0.0f);
    // One 16 KiB slice is less than 1% of the body. A first value of half or more would mean that
    // the body had been collected before it was handed over.
    EXPECT_LT(seen.front(), 0.5f);
    EXPECT_EQ(seen.back(), 1.0f);  // the last chunk completes the known length
}

// Exceptions from handlers must not escape from the frame. One thrown by the chunk handler fails
// the request and its text becomes part of the error; one thrown by the completion handler has no
// request left to fail, so it goes to the log.
TEST_F(ThreadedHttpTest, FailingHandlersAreContained) {
    HttpRequest throwing = HttpRequest::Get(server->Url("/bytes"));
    throwing.SetChunkHandler(
        [](std::span<const std::uint8_t>) -> bool { throw std::runtime_error("disk full"); });
    throwing.SetCompletionHandler(
        [](const HttpRequest&) { throw std::runtime_error("completion broke"); });
    throwing.Send();
    ASSERT_TRUE(Finish(throwing));
    EXPECT_TRUE(throwing.IsNetworkError());
    EXPECT_EQ(throwing.Error(), "receive handler failed: disk full");
    EXPECT_TRUE(kiln::test::TestLog().Contains("completion broke"));
}

TEST_F(ThreadedHttpTest, HandlersMayAbortAndSendRequestsDuringThePump) {
    HttpRequest slow = HttpRequest::Get(server->Url("/slow"));
    auto slowCompletions = CountCompletions(slow);
    // Starts out empty and is filled from inside the chunk handler, so the wait below first tests
    // whether it holds a request.
    HttpRequest followUp;
    HttpRequest stream = HttpRequest::Get(server->Url("/stream"));
    // Inside curl's transfer: abort another request and itself, start a new one.
    stream.SetChunkHandler([&](std::span<const std::uint8_t>) {
        slow.Abort();
        followUp = HttpRequest::Get(server->Url("/number/7"));
        followUp.SetCompletionHandler([&](const HttpRequest& done) {
            // From a completion: a chained request.
            HttpRequest chained = HttpRequest::Get(server->Url("/number/" + done.Text() + "1"));
            // Replaces the handle to the very request whose completion is running. Its text was
            // read before that, to form the next address: "7" followed by "1" asks for /number/71.
            followUp = chained;
            chained.Send();
        });
        followUp.Send();
        // The handler aborts its own request and then returns true. The abort must win: the error
        // reads "aborted", not the text used when a handler refuses a chunk.
        stream.Abort();
        return true;
    });
    auto streamCompletions = CountCompletions(stream);
    slow.Send();
    stream.Send();
    ASSERT_TRUE(
        FramesUntil([&] { return followUp && followUp.IsDone() && followUp.Text() == "71"; }));
    EXPECT_EQ(slow.Error(), "aborted");
    EXPECT_EQ(stream.Error(), "aborted");
    EXPECT_EQ(*slowCompletions, 1);
    EXPECT_EQ(*streamCompletions, 1);
}

TEST_F(ThreadedHttpTest, ManyParallelRequests) {
    // Stays below the 96 workers of the server, so all of these requests can be served at the same
    // time.
    constexpr int COUNT = 64;
    std::vector<HttpRequest> requests;
    int completed = 0;
    for (int i = 0; i < COUNT; ++i) {
        requests.push_back(HttpRequest::Get(server->Url("/number/" + std::to_string(i))));
        requests.back().SetTimeout(20);
        requests.back().SetCompletionHandler([&](const HttpRequest&) { ++completed; });
        requests.back().Send();
    }
    // No frame has run yet, so a request counts as active from the moment it is sent.
    EXPECT_EQ(HttpClient::ActiveCount(), static_cast<std::size_t>(COUNT));
    ASSERT_TRUE(FramesUntil([&] { return completed == COUNT; }, 30));
    // Each answer repeats the number from its address, so a response delivered to the wrong
    // request would be noticed.
    for (int i = 0; i < COUNT; ++i) {
        EXPECT_EQ(requests[i].Text(), std::to_string(i)) << requests[i].Error();
    }
    EXPECT_EQ(HttpClient::ActiveCount(), 0u);
}

// The addresses are taken by value because the coroutine lives on after the call, while the
// caller's strings are temporaries. `trace` is only a pointer, so the vector behind it has to
// outlive the task.
engine::Task FetchTwice(std::string first, std::string second, std::vector<std::string>* trace) {
    HttpRequest request = HttpRequest::Get(first);
    request.SetCompletionHandler([trace](const HttpRequest&) {
        trace->push_back("completed@" + std::to_string(engine::Time::FrameCount()));
    });
    co_await request.Send();
    trace->push_back(request.Text() + "@" + std::to_string(engine::Time::FrameCount()));
    HttpRequest failing = HttpRequest::Get(second);
    failing.SetTimeout(0.1);
    // /slow needs about 3 seconds, so the 0.1 second limit ends it first. Awaiting a failed
    // request resumes the task normally, and the failure is read from the request afterwards.
    co_await failing.Send();
    trace->push_back(failing.Error().empty() ? "no error" : "failed");
}

TEST_F(ThreadedHttpTest, TasksAwaitRequests) {
    Host* host = engine::SceneObject::Create("host")->AddComponent<Host>();
    std::vector<std::string> trace;
    engine::TaskHandle task =
        host->StartTask(FetchTwice(server->Url("/text"), server->Url("/slow"), &trace));
    ASSERT_TRUE(FramesUntil([&] { return task.IsDone(); }));
    ASSERT_EQ(trace.size(), 3u);
    // Resumed in the frame the transfer completed.
    const std::string frame = trace[0].substr(trace[0].find('@'));
    EXPECT_EQ(trace[1], "hello, kiln" + frame);
    EXPECT_EQ(trace[2], "failed");
}

TEST_F(ThreadedHttpTest, ResetEndsTransfersWithoutTheirHandlers) {
    HttpRequest request = HttpRequest::Get(server->Url("/slow"));
    auto completions = CountCompletions(request);
    request.Send();
    // One frame lets the client begin its work, so that Reset meets a transfer under way. /slow
    // cannot have answered yet.
    Engine::Frame();
    Engine::Reset();
    // The handle remains readable after Reset and reports the request as aborted, although its
    // completion handler was not called.
    EXPECT_TRUE(request.IsDone());
    EXPECT_EQ(request.Error(), "aborted");
    EXPECT_EQ(*completions, 0);
    EXPECT_EQ(HttpClient::ActiveCount(), 0u);
}

TEST_F(ThreadedHttpTest, SetUpIsCheckedAndFixedOnceSent) {
    HttpRequest request = HttpRequest::Get(server->Url("/text"));
    EXPECT_THROW(request.SetTimeout(-1), engine::ArgumentError);
    // CR and LF would end this header line and start another one of the value's choosing; in the
    // next check, the colon would end the name too early. Both are refused when set, before
    // anything is sent.
    EXPECT_THROW(request.SetHeader("X-Bad", "a\r\nInjected: 1"), engine::ArgumentError);
    EXPECT_THROW(request.SetHeader("Bad:Name", "a"), engine::ArgumentError);
    request.Send();
    EXPECT_THROW(request.Send(), engine::InvalidOperationError);
    EXPECT_THROW(request.SetBody("x"), engine::InvalidOperationError);
    EXPECT_THROW(request.SetTimeout(1), engine::InvalidOperationError);
    // A default-constructed request refers to no transfer: asking for its status throws, while
    // IsDone simply answers false.
    EXPECT_THROW(HttpRequest().Status(), engine::InvalidOperationError);
    EXPECT_FALSE(HttpRequest().IsDone());
    // The refused calls above must not have disturbed the running request, which still comes to
    // its end.
    ASSERT_TRUE(Finish(request));
}

}  // namespace
