// ReleaseServer against hostile clients on loopback: heads too large or with too many fields,
// bodies too large or framed otherwise than by Content-Length, clients too slow to finish a
// request, many at once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "raw_http.h"
#include "tools/http_server.h"
#include "tools/serve.h"
#include "tools_fixture.h"

namespace {

namespace fs = std::filesystem;
using kiln::tools::ReleaseServer;
using kiln::tools::ServeConfig;
using kiln::tools::ServeOptions;
using namespace kiln::tools::test;

const std::string GET = "GET /android/bundles/ten.bin HTTP/1.1\r\nHost: t\r\n";
const std::string POST = "POST /Backend.QueryVersion HTTP/1.1\r\nHost: t\r\n";

class ThreadedServeLimits : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(m_folder / "ten.bin", "0123456789");
        ServeOptions options;
        options.port = 0;
        options.requestTimeout = std::chrono::milliseconds(300);
        m_server = std::make_unique<ReleaseServer>(m_folder, ServeConfig{}, options);
        m_server->Start();
    }

    // A whole request on a fresh connection is answered with the file.
    void ExpectServed() {
        RawConnection connection(m_server->Port());
        ASSERT_TRUE(connection.Send(GET + "\r\n"));
        const auto answer = connection.Read();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->body, "0123456789");
    }

    fs::path m_folder = FreshFolder();
    std::unique_ptr<ReleaseServer> m_server;
};

std::string Fields(std::size_t count, std::size_t valueSize = 1) {
    std::string fields;
    for (std::size_t i = 0; i < count; ++i) {
        fields += "X-" + std::to_string(i) + ": " + std::string(valueSize, 'v') + "\r\n";
    }
    return fields;
}

TEST_F(ThreadedServeLimits, HeadsAndBodiesPastTheLimitsAreRefusedFromTheHead) {
    struct Case {
        std::string head;
        int status;
    };
    const std::string large = std::to_string(std::uint64_t{1} << 30);
    for (const Case& c : std::vector<Case>{
             {GET + Fields(kiln::tools::MAX_HEADER_LINES - 1) + "\r\n", 200},
             {GET + Fields(kiln::tools::MAX_HEADER_LINES) + "\r\n", 431},
             {GET + Fields(100000) + "\r\n", 431},
             {GET + Fields(1, kiln::tools::MAX_HEAD_BYTES) + "\r\n", 431},
             {POST + "Content-Length: " + large + "\r\n\r\n", 413},
             {POST + "Content-Length: 99999999999999999999999\r\n\r\n", 413},
             {POST + "Content-Length: 1048577\r\n\r\n", 413},
             {POST + "Transfer-Encoding: chunked\r\n\r\n", 411},
             {POST + "Content-Encoding: gzip\r\nContent-Length: 2\r\n\r\n", 415},
             {POST + "Content-Length: 2\r\nContent-Length: 2\r\n\r\n", 400},
             {POST + "Content-Length: -1\r\n\r\n", 400},
         }) {
        const std::string label = c.head.substr(0, 120);
        RawConnection connection(m_server->Port());
        ASSERT_TRUE(connection.Connected()) << label;
        // The head alone: a refusal must not wait for the body.
        connection.Send(c.head);
        const auto answer = connection.Read();
        ASSERT_TRUE(answer) << label;
        EXPECT_EQ(answer->status, c.status) << label;
        if (c.status != 200) {
            EXPECT_EQ(answer->Header("connection"), "close") << label;
            EXPECT_FALSE(connection.Read()) << label;
        }
    }
    ExpectServed();
}

// The server refuses a 1 GiB body from its head and takes only a bounded part of it before
// closing the connection.
TEST_F(ThreadedServeLimits, AHugeBodyIsNotRead) {
    RawConnection connection(m_server->Port());
    ASSERT_TRUE(connection.Send(POST + "Content-Length: 1073741824\r\n\r\n"));
    const auto answer = connection.Read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 413);
    const std::string chunk(1 << 20, 'b');
    std::size_t sent = 0;
    while (sent < (std::size_t{1} << 30) && connection.Send(chunk)) {
        sent += chunk.size();
    }
    std::cout << "bytes of a 1 GiB body sent before the server closed: " << sent << "\n";
    EXPECT_LT(sent, std::size_t{64} << 20);
    ExpectServed();
}

// Clients that never finish their request hold neither the server nor each other: a whole
// request is answered while they wait, and each is dropped once its time is up.
TEST_F(ThreadedServeLimits, SlowClientsDoNotStopOthersAndAreDropped) {
    constexpr int SLOW = 24;
    std::vector<std::unique_ptr<RawConnection>> stalled;
    for (int i = 0; i < SLOW; ++i) {
        stalled.push_back(std::make_unique<RawConnection>(m_server->Port()));
        ASSERT_TRUE(stalled.back()->Send(i % 2 == 0 ? GET : POST + "Content-Length: 9\r\n\r\n{"));
    }
    ExpectServed();
    // A client trickling its head a byte at a time is cut off at the deadline, not served.
    RawConnection trickling(m_server->Port());
    const std::string head = GET + Fields(40) + "\r\n";
    std::size_t sent = 0;
    while (sent < head.size() && trickling.Send(head.substr(sent, 1))) {
        ++sent;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_LT(sent, head.size());
    // Each stalled client is dropped: a head never finished unanswered, a body never finished
    // with 400.
    for (const auto& connection : stalled) {
        if (const auto answer = connection->Read()) {
            EXPECT_EQ(answer->status, 400);
            EXPECT_FALSE(connection->Read());
        }
    }
    ExpectServed();
}

}  // namespace
