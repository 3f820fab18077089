// `kiln serve` itself stops on SIGINT and SIGTERM at once while a keep-alive client sits idle on
// a connection, and its memory stays bounded under slow, flooding and downloading clients.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "program_process.h"
#include "raw_http.h"
#include "tools/pack.h"
#include "tools_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace kiln::tools::test;

class ThreadedServeProgramIdleClient : public ::testing::TestWithParam<int> {};

TEST_P(ThreadedServeProgramIdleClient, StopsAtOnce) {
    const fs::path folder = FreshFolder();
    kiln::tools::Pack(ExampleContent(), folder / "release");
    ProgramProcess serve({"serve", (folder / "release").string(), "--port", "0"});
    ASSERT_TRUE(serve.ReadUntil("press Ctrl-C to stop")) << serve.Output();
    const int port = serve.PrintedPort();
    ASSERT_GT(port, 0) << serve.Output();

    const std::string get = "GET /android/bundles/assetVersion.txt HTTP/1.1\r\nHost: t\r\n\r\n";
    RawConnection idle(port);
    ASSERT_TRUE(idle.Connected());
    ASSERT_TRUE(idle.Send(get));
    const auto first = idle.Read();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);

    serve.Signal(GetParam());
    WaitUntilRefused(port);
    // The program is stopping. Had it waited for the idle connection's next request, it would
    // answer this one; it must have closed the connection instead.
    idle.Send(get);
    EXPECT_FALSE(idle.Read());
    EXPECT_EQ(serve.Wait(), 0) << serve.Output();
    EXPECT_NE(serve.Output().find("kiln serve: stopped"), std::string::npos) << serve.Output();
}

INSTANTIATE_TEST_SUITE_P(Signals, ThreadedServeProgramIdleClient,
                         ::testing::Values(SIGINT, SIGTERM), [](const auto& info) {
                             return std::string(info.param == SIGINT ? "Sigint" : "Sigterm");
                         });

// The peak resident memory of process `pid` in KiB ("VmHWM" of its status).
long PeakRssKib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) {
            return std::atol(line.c_str() + 6);
        }
    }
    return -1;
}

TEST(ThreadedServeProgramMemory, StaysBoundedUnderHostileAndLargeRequests) {
    const fs::path folder = FreshFolder();
    fs::create_directories(folder / "release");
    // A 200 MB file, sparse: it costs no disk, and its pages read as zeros.
    constexpr std::uintmax_t BIG = 200'000'000;
    { std::ofstream(folder / "release" / "big.bin"); }
    fs::resize_file(folder / "release" / "big.bin", BIG);
    ProgramProcess serve({"serve", (folder / "release").string(), "--port", "0"});
    ASSERT_TRUE(serve.ReadUntil("press Ctrl-C to stop")) << serve.Output();
    const int port = serve.PrintedPort();
    ASSERT_GT(port, 0) << serve.Output();
    const std::string get = "GET /android/bundles/big.bin HTTP/1.1\r\nHost: t\r\n";
    {
        RawConnection warm(port);
        ASSERT_TRUE(warm.Send(get + "Range: bytes=0-9\r\n\r\n"));
        ASSERT_TRUE(warm.Read());
    }
    const long before = PeakRssKib(serve.Pid());

    // 24 clients that never finish their heads.
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 24; ++i) {
        slow.push_back(std::make_unique<RawConnection>(port));
        ASSERT_TRUE(slow.back()->Send(get));
    }
    // 100,000 header fields, four times at once.
    std::string fields;
    for (int i = 0; i < 100000; ++i) {
        fields += "X-" + std::to_string(i) + ": v\r\n";
    }
    std::vector<std::thread> floods;
    std::vector<int> floodStatus(4, 0);
    for (int i = 0; i < 4; ++i) {
        floods.emplace_back([&, i] {
            RawConnection connection(port);
            connection.Send(get + fields + "\r\n");
            const auto answer = connection.Read();
            floodStatus[i] = answer ? answer->status : -1;
        });
    }
    // A 1 GiB body, refused from its head.
    RawConnection post(port);
    ASSERT_TRUE(
        post.Send("POST /Backend.QueryVersion HTTP/1.1\r\nHost: t\r\n"
                  "Content-Length: 1073741824\r\n\r\n"));
    const auto refused = post.Read();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 413);
    // 100 ranges of the whole file.
    std::string ranges = "bytes=0-";
    for (int i = 1; i < 100; ++i) {
        ranges += ",0-";
    }
    RawConnection ranged(port);
    ASSERT_TRUE(ranged.Send(get + "Range: " + ranges + "\r\n\r\n"));
    const auto rangeAnswer = ranged.Read();
    ASSERT_TRUE(rangeAnswer);
    EXPECT_EQ(rangeAnswer->status, 416);
    // The 200 MB file to four clients at once, read in pieces (not kept) by each.
    std::vector<std::thread> downloads;
    std::vector<std::uintmax_t> received(4, 0);
    for (int i = 0; i < 4; ++i) {
        downloads.emplace_back([&, i] {
            const int fd = ConnectLoopback(port);
            const std::string request = get + "Connection: close\r\n\r\n";
            if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) > 0) {
                std::vector<char> buffer(1 << 16);
                ssize_t got;
                while ((got = recv(fd, buffer.data(), buffer.size(), 0)) > 0) {
                    received[i] += static_cast<std::uintmax_t>(got);
                }
            }
            close(fd);
        });
    }
    for (auto& thread : floods) {
        thread.join();
    }
    for (auto& thread : downloads) {
        thread.join();
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(floodStatus[i], 431) << i;
        EXPECT_GT(received[i], BIG) << i;  // the file and its answer head
    }
    const long after = PeakRssKib(serve.Pid());
    std::cout << "kiln serve peak RSS: " << before << " KiB before, " << after
              << " KiB after the slow, flooding, ranged and downloading clients (growth "
              << after - before << " KiB)\n";
    ASSERT_GT(before, 0);
    EXPECT_LT(after - before, 64 * 1024);
    EXPECT_EQ(serve.Stop(SIGTERM), 0) << serve.Output();
}

}  // namespace
