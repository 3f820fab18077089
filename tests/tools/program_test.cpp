// The `kiln pack` and `kiln serve` commands of the program itself: exit codes, messages, the
// printed addresses and a clean stop on SIGINT and SIGTERM.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "content/asset_records.h"
#include "serve_process.h"
#include "tools_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace kiln::tools::test;

struct ProgramRun {
    int exitCode = -1;
    std::string output;  // stdout and stderr
};

// Runs the program with `args` to its end.
ProgramRun RunProgram(const std::vector<std::string>& args, const fs::path& folder) {
    std::string command = std::string("'") + KILN_PROGRAM + "'";
    for (const auto& arg : args) {
        command += " '" + arg + "'";
    }
    const fs::path log = folder / "program.log";
    const int status = std::system((command + " > '" + log.string() + "' 2>&1").c_str());
    ProgramRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = ReadFile(log);
    return run;
}

TEST(PackProgram, PacksTheSampleContent) {
    const fs::path folder = FreshFolder();
    const ProgramRun run =
        RunProgram({"pack", ExampleContent().string(), (folder / "out").string()}, folder);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("packed 2 packages, 5 files"), std::string::npos) << run.output;
    EXPECT_TRUE(fs::is_regular_file(folder / "out" / "version.kiln3d"));
    // A second pack into the same folder needs --force.
    const ProgramRun again =
        RunProgram({"pack", ExampleContent().string(), (folder / "out").string()}, folder);
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.output.find("--force"), std::string::npos) << again.output;
    EXPECT_EQ(RunProgram({"pack", ExampleContent().string(), (folder / "out").string(), "--force"},
                         folder)
                  .exitCode,
              0);
}

TEST(PackProgram, BadManifestEndsWithItsCause) {
    const fs::path folder = FreshFolder();
    WriteFile(folder / "src" / "packages.json", R"({"packages": [{"gameName": "mainshell"}]})");
    fs::create_directories(folder / "src" / "mainshell");
    const ProgramRun run =
        RunProgram({"pack", (folder / "src").string(), (folder / "out").string()}, folder);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("kiln pack: "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\"version\" is missing"), std::string::npos) << run.output;
}

class ThreadedServeProgram : public ::testing::TestWithParam<int> {};

TEST_P(ThreadedServeProgram, PrintsItsAddressesAndStopsCleanly) {
    const fs::path folder = FreshFolder();
    ASSERT_EQ(RunProgram({"pack", ExampleContent().string(), (folder / "release").string()}, folder)
                  .exitCode,
              0);
    ServeProcess serve({"serve", (folder / "release").string(), "--config",
                        (fs::path(KILN_EXAMPLES) / "serve.json").string(), "--port", "0"});
    ASSERT_TRUE(serve.ReadUntil("press Ctrl-C to stop")) << serve.Output();
    const std::string output = serve.Output();
    const std::string listening = "listening on 127.0.0.1:";
    const std::size_t at = output.find(listening);
    ASSERT_NE(at, std::string::npos) << output;
    const int port = std::atoi(output.c_str() + at + listening.size());
    ASSERT_GT(port, 0);
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    EXPECT_NE(output.find("version service: " + base + "/Backend.QueryVersion"), std::string::npos);
    EXPECT_NE(output.find("content: " + base + "/android/bundles/"), std::string::npos);

    httplib::Client client("127.0.0.1", port);
    const auto answer = client.Post("/Backend.QueryVersion", "{}", "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(RecordJson::FromJson<AssetGameRoot>(answer->body).CdnURL, base + "/android/bundles/");
    const auto file = client.Get("/android/bundles/assetVersion.txt");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->body, ReadFile(folder / "release" / "assetVersion.txt"));

    EXPECT_EQ(serve.Stop(GetParam()), 0) << serve.Output();
    EXPECT_NE(serve.Output().find("GET /android/bundles/assetVersion.txt 200"), std::string::npos)
        << serve.Output();
    EXPECT_NE(serve.Output().find("kiln serve: stopped"), std::string::npos) << serve.Output();
}

INSTANTIATE_TEST_SUITE_P(Signals, ThreadedServeProgram, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) {
                             return std::string(info.param == SIGINT ? "Sigint" : "Sigterm");
                         });

TEST(ThreadedServeProgramErrors, MissingReleaseEndsWithAMessage) {
    const fs::path folder = FreshFolder();
    const ProgramRun run =
        RunProgram({"serve", (folder / "absent").string(), "--port", "0"}, folder);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("kiln serve: "), std::string::npos) << run.output;
}

}  // namespace
