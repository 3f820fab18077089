// `kiln serve` itself stops on SIGINT and SIGTERM at once while a keep-alive client sits idle on
// a connection.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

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

}  // namespace
