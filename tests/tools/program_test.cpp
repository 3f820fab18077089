// The program itself: the command line (global options, help, usage errors), `kiln lua`
// (script arguments, chunk forms, errors caught by the host), where the build settings come
// from, `kiln gameserver` without standard input, and `kiln pack` and `kiln serve`: exit codes,
// messages, the printed addresses and a clean stop on SIGINT and SIGTERM.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "content/asset_records.h"
#include "program_process.h"
#include "tools_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace kiln::tools::test;

// The result of a run that has ended by itself: RunProgram forks, ExecProgram prepares the child,
// and the log file written by the child becomes `output`. Servers that run until a signal go
// through ProgramProcess instead, since RunProgram would wait for them forever. The tests expect
// exit code 0 for success, 1 for a command that failed and 2 for a usage error; 126 and 127 come
// from the child when the program could not be started, and -1 means a signal killed it.
struct ProgramRun {
    int exitCode = -1;
    std::string output;  // stdout and stderr
};

// How the program is started besides its arguments.
struct Start {
    fs::path cwd;  // empty: the tests' own
    // Set, or unset when without a value.
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    // Handed over as a file rather than a pipe, so the program meets the end of input right after
    // the last byte.
    std::optional<std::string> input;  // standard input; none: empty
    // Needs `cwd` to be an absolute path to an empty folder: rmdir runs after the chdir and
    // refuses a folder with entries.
    bool removeCwd = false;            // the working folder is deleted before the program starts
};

// An environment value: none for null.
std::optional<std::string> Maybe(const char* value) {
    // Building a std::string from a null pointer is undefined, so null is sorted out first. Null
    // means "unset the variable", which is not the same as setting it to "".
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// In the child: the working folder, the environment and `in` as standard input, then the
// program with `args`; never returns.
[[noreturn]] void ExecProgram(const std::vector<std::string>& args, const Start& start, int in) {
    // The caller opened `in` before this function changes the folder, so a relative path to the
    // input file is still resolved from the tests' own folder.
    dup2(in, STDIN_FILENO);
    // 126 tells a failed preparation from the 127 of ExecKiln. _exit skips the exit handlers and
    // the buffered output that the child inherited from the test process.
    if (!start.cwd.empty() && chdir(start.cwd.c_str()) != 0) {
        _exit(126);
    }
    // Comes after the chdir, so that the process is already inside the folder when it disappears
    // and the program starts in a working folder without a path.
    if (start.removeCwd && rmdir(start.cwd.c_str()) != 0) {
        _exit(126);
    }
    // Changes only the child's copy of the environment, which execv then passes on. Entries apply
    // in order, so a later one with the same name wins, and variables not listed are inherited.
    for (const auto& [name, value] : start.environment) {
        value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }
    ExecKiln(args);
}

// Runs the program with `args` to its end; `folder` holds its input and output files.
ProgramRun RunProgram(const std::vector<std::string>& args, const fs::path& folder,
                      const Start& start = {}) {
    // Both names are fixed, so runs that share a folder overwrite each other's files. That is fine
    // one after the other, because the log is read into the result before the function returns.
    const fs::path input = folder / "program.in";
    const fs::path log = folder / "program.log";
    WriteFile(input, start.input.value_or(""));
    const pid_t pid = fork();
    if (pid == 0) {
        // O_TRUNC drops the output of an earlier run in the same folder; without it the tail of a
        // longer old log would remain behind a shorter new one.
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Both streams share one open file and so one write position: messages follow each other
        // in the order written instead of overwriting each other.
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        ExecProgram(args, start, open(input.c_str(), O_RDONLY));
    }
    int status = 0;
    // The log is complete only once the child has ended, so the wait must come before ReadFile.
    waitpid(pid, &status, 0);
    ProgramRun run;
    // WEXITSTATUS has a meaning only after a normal exit. A crash gives -1, which no expected exit
    // code matches.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = ReadFile(log);
    return run;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Packs the same content into the same folder three times: the first run succeeds, the second is
// refused with 1 because the folder already holds a release, and the third succeeds with --force.
TEST(PackProgram, PacksTheSampleContent) {
    const fs::path folder = FreshFolder();
    const ProgramRun run =
        RunProgram({"pack", ExampleContent().string(), (folder / "out").string()}, folder);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // The numbers are those of the sample content, so adding a package or a file there changes
    // this line too.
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

// The package's folder exists, so its absence cannot be the cause of the failure. The manifest
// entry has a gameName but no version, and the message has to name that field.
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

// Packs one template twice. Canvas and SpriteRenderer are accepted with their fields, then the
// same file with an unknown component type is refused.
TEST(PackProgram, TemplatesMayNameEveryComponentTypeOfTheRuntime) {
    const fs::path folder = FreshFolder();
    WriteFile(folder / "src" / "packages.json", R"({"packages": [{"gameName": "mainshell",
        "version": "1.0.0", "bundles": [{"name": "ui", "paths": ["UI/**"]}]}]})");
    WriteFile(folder / "src" / "mainshell" / "UI" / "Box.prefab",
              R"({"name": "Box", "components": [
                  {"type": "Canvas", "fields": {"sortingOrder": 3}},
                  {"type": "SpriteRenderer", "fields": {"sortingOrder": 1}}]})");
    const ProgramRun run =
        RunProgram({"pack", (folder / "src").string(), (folder / "out").string()}, folder);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    WriteFile(folder / "src" / "mainshell" / "UI" / "Box.prefab",
              R"({"name": "Box", "components": [{"type": "NoSuchComponent"}]})");
    // The first pack filled the output folder, so --force is needed here: without it the run would
    // also end with 1, but because of the folder and not the component.
    const ProgramRun refused = RunProgram(
        {"pack", (folder / "src").string(), (folder / "out").string(), "--force"}, folder);
    EXPECT_EQ(refused.exitCode, 1);
    // The message gives the file and the JSON path inside it; index 0 is the first and only
    // component of the template.
    EXPECT_NE(refused.output.find("Box.prefab: $.components[0]"), std::string::npos)
        << refused.output;
}

// The parameter is the number of the signal that ends the server, so the whole test runs once for
// each signal.
class ThreadedServeProgram : public ::testing::TestWithParam<int> {};

// Packs a release, serves it, compares the printed addresses with what the server answers over
// HTTP, then stops it with the signal.
TEST_P(ThreadedServeProgram, PrintsItsAddressesAndStopsCleanly) {
    const fs::path folder = FreshFolder();
    ASSERT_EQ(RunProgram({"pack", ExampleContent().string(), (folder / "release").string()}, folder)
                  .exitCode,
              0);
    // Port 0 lets the system choose a free port, so parallel runs do not collide. The real port is
    // known only from the printed line.
    ProgramProcess serve({"serve", (folder / "release").string(), "--config",
                          (fs::path(KILN_EXAMPLES) / "serve.json").string(), "--port", "0"});
    // Blocks until the text arrives or the output ends, so a server that dies early fails here
    // with what it printed. The addresses checked below must come before this text, or in the same
    // read, because `output` is a copy taken at this point.
    ASSERT_TRUE(serve.ReadUntil("press Ctrl-C to stop")) << serve.Output();
    const std::string output = serve.Output();
    const std::string listening = "listening on 127.0.0.1:";
    const std::size_t at = output.find(listening);
    ASSERT_NE(at, std::string::npos) << output;
    // atoi stops at the first character that is not a digit, so whatever follows the port on that
    // line does no harm.
    const int port = std::atoi(output.c_str() + at + listening.size());
    ASSERT_GT(port, 0);
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    EXPECT_NE(output.find("version service: " + base + "/Backend.QueryVersion"), std::string::npos);
    EXPECT_NE(output.find("content: " + base + "/android/bundles/"), std::string::npos);

    httplib::Client client("127.0.0.1", port);
    const auto answer = client.Post("/Backend.QueryVersion", "{}", "application/json");
    ASSERT_TRUE(answer);
    // The address handed to clients has to carry the port chosen at run time, not the 0 from the
    // command line.
    EXPECT_EQ(RecordJson::FromJson<AssetGameRoot>(answer->body).CdnURL, base + "/android/bundles/");
    const auto file = client.Get("/android/bundles/assetVersion.txt");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->body, ReadFile(folder / "release" / "assetVersion.txt"));

    // Stop sends the signal, reads the output to its end and only then collects the exit code. The
    // request log and the farewell checked next are therefore complete in Output().
    EXPECT_EQ(serve.Stop(GetParam()), 0) << serve.Output();
    EXPECT_NE(serve.Output().find("GET /android/bundles/assetVersion.txt 200"), std::string::npos)
        << serve.Output();
    EXPECT_NE(serve.Output().find("kiln serve: stopped"), std::string::npos) << serve.Output();
}

INSTANTIATE_TEST_SUITE_P(Signals, ThreadedServeProgram, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) {
                             // Gives the test instances readable names. The names must be unique
                             // and made of letters, digits and underscores, or googletest rejects
                             // them.
                             return std::string(info.param == SIGINT ? "Sigint" : "Sigterm");
                         });

// RunProgram returns only when the program ends, so a server that started in spite of the absent
// folder would hang this test rather than fail it.
TEST(ThreadedServeProgramErrors, MissingReleaseEndsWithAMessage) {
    const fs::path folder = FreshFolder();
    const ProgramRun run =
        RunProgram({"serve", (folder / "absent").string(), "--port", "0"}, folder);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("kiln serve: "), std::string::npos) << run.output;
}

// ---- The command line

// `kiln lua` runs with its store and content in the test's folder, not the user's.
Start LuaStart(const fs::path& folder) {
    // Callers may append to `environment` or set the other members afterwards. Assigning a new
    // list to `environment` would drop the two variables and with them the separation from the
    // user's data.
    Start start;
    start.environment = {{"KILN_STORE", (folder / "store").string()},
                         {"KILN_CONTENT", (folder / "content").string()}};
    return start;
}

// Each row is a command line and a piece of the message it must cause. The quotes in pieces such
// as "'-x'" are part of the match, so the message has to quote the argument itself.
TEST(Program, UsageErrorsExitWithTwoAndNameTheBadArgument) {
    const fs::path folder = FreshFolder();
    struct Case {
        std::vector<std::string> args;
        const char* named;  // in the message
    };
    // The rows cover errors before the command, in its name and in its own arguments.
    // "--settings=" with nothing after the sign counts as a missing value, just like "--settings"
    // at the end.
    const std::vector<Case> cases = {
        {{"-x"}, "'-x'"},
        {{"frob"}, "'frob'"},
        {{}, "a command is required"},
        {{"--settings"}, "'--settings' needs a FILE"},
        {{"--settings="}, "'--settings' needs a FILE"},
        {{"lua", "--settings"}, "'--settings' needs a FILE"},
        {{"help", "frob"}, "'frob'"},
        {{"help", "lua", "extra"}, "'extra'"},
        {{"lua"}, "FILE is required"},
        {{"lua", "-x", "script.lua"}, "'-x'"},
        {{"pack", "-x"}, "'-x'"},
        {{"pack", "src", "out", "more"}, "'more'"},
        {{"run", "--beats", "0"}, "--beats"},
        {{"gameserver", "--port", "many"}, "--port"},
        {{"serve", "--frob", "dir"}, "'--frob'"},
    };
    for (const Case& c : cases) {
        // Joins the arguments into one trace line, so a failure shows which row it belongs to; the
        // row without arguments gives an empty trace.
        std::string line;
        for (const auto& arg : c.args) {
            line += arg + " ";
        }
        SCOPED_TRACE(line);
        const ProgramRun run = RunProgram(c.args, folder);
        // 2 is kept for usage errors, so a caller can tell a mistyped command line from a command
        // that ran and failed with 1.
        EXPECT_EQ(run.exitCode, 2) << run.output;
        EXPECT_TRUE(Contains(run.output, c.named)) << run.output;
        EXPECT_TRUE(Contains(run.output, "--help")) << run.output;  // where to read more
    }
}

TEST(Program, PrintsItsVersionEvenInADeletedWorkingFolder) {
    const fs::path folder = FreshFolder();
    const fs::path gone = folder / "gone";
    fs::create_directories(gone);
    Start start;
    start.cwd = gone;
    start.removeCwd = true;
    // The same check twice: first in the tests' own folder, then in one that the child deletes
    // before the program starts.
    for (const Start& where : {Start{}, start}) {
        const ProgramRun run = RunProgram({"--version"}, folder, where);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        // An exact comparison of stdout and stderr together, so a warning about the lost folder
        // would fail it as well.
        EXPECT_EQ(run.output, "kiln " KILN_VERSION "\n");
    }
    // Scripts see the folder they can no longer reach as ".".
    start = LuaStart(folder);
    // The run above removed the folder, so it has to be created again before another child can
    // enter and delete it.
    fs::create_directories(gone);
    start.cwd = gone;
    start.removeCwd = true;
    // The script comes through standard input, so no script file has to be found from a folder
    // that is gone.
    start.input = "print(Global.LUA_BASE_PATH)";
    const ProgramRun run = RunProgram({"lua", "-"}, folder, start);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, "./HotResources/LuaScript/\n");
}

// "kiln help X" and "kiln X --help" must print the same text for each command, and "kiln help" the
// same as "kiln --help".
TEST(Program, HelpOfACommandIsItsHelpOption) {
    const fs::path folder = FreshFolder();
    const ProgramRun overview = RunProgram({"--help"}, folder);
    EXPECT_EQ(overview.exitCode, 0);
    EXPECT_EQ(RunProgram({"help"}, folder).output, overview.output);
    for (const char* command : {"run", "lua", "gameserver", "pack", "serve"}) {
        SCOPED_TRACE(command);
        // The two spaces before and the one after match the command as an entry of the list, not
        // the same word inside a sentence.
        EXPECT_TRUE(Contains(overview.output, std::string("  ") + command + " "))
            << overview.output;
        const ProgramRun help = RunProgram({"help", command}, folder);
        EXPECT_EQ(help.exitCode, 0) << help.output;
        EXPECT_TRUE(Contains(help.output, std::string("Usage: kiln ") + command)) << help.output;
        EXPECT_TRUE(Contains(help.output, "--settings FILE")) << help.output;
        const ProgramRun option = RunProgram({command, "--help"}, folder);
        EXPECT_EQ(option.exitCode, 0);
        EXPECT_EQ(option.output, help.output);
    }
    EXPECT_TRUE(Contains(RunProgram({"help", "gameserver"}, folder).output,
                         "reads commands from standard input"));
}

// The script prints its `arg` table and its `...`, each joined by "|".
constexpr const char* PRINT_ARGUMENTS = R"(
local parts = {}
for i = 1, #arg do parts[#parts + 1] = arg[i] end
print("arg " .. #arg .. ": " .. table.concat(parts, "|"))
print("... " .. select("#", ...) .. ": " .. table.concat({...}, "|"))
print("arg[0] " .. arg[0])
)";

// Everything after FILE belongs to the script, even what looks like an option of kiln: "--help"
// prints no help there, and "--settings nowhere.json" does not make kiln look for that file.
TEST(Program, LuaPassesEveryArgumentAfterTheFileVerbatim) {
    const fs::path folder = FreshFolder();
    const fs::path script = folder / "args.lua";
    WriteFile(script, PRINT_ARGUMENTS);
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"plain", "two words"},
        {"-h"},
        {"--help"},
        {"--x", "-"},
        {"--", "-v", ""},
        {"--settings", "nowhere.json", "--version"},
    };
    for (const auto& args : cases) {
        std::string joined;
        for (std::size_t i = 0; i < args.size(); ++i) {
            // Joins in the same way as the script's table.concat, so an empty argument stays
            // visible. For {"--", "-v", ""} this gives "--|-v|", and the expected first line is
            // "arg 3: --|-v|".
            joined += (i > 0 ? "|" : "") + args[i];
        }
        SCOPED_TRACE(joined);
        std::vector<std::string> command{"lua", script.string()};
        command.insert(command.end(), args.begin(), args.end());
        const ProgramRun run = RunProgram(command, folder, LuaStart(folder));
        EXPECT_EQ(run.exitCode, 0) << run.output;
        const std::string count = std::to_string(args.size());
        // `arg` and `...` must agree in count and content, and arg[0] is the script path exactly
        // as given on the command line.
        EXPECT_EQ(run.output, "arg " + count + ": " + joined + "\n... " + count + ": " + joined +
                                  "\narg[0] " + script.string() + "\n");
    }
    // Options before FILE are kiln's: "--" lets a file name start with '-'.
    WriteFile(folder / "-dash.lua", PRINT_ARGUMENTS);
    Start start = LuaStart(folder);
    // The file name has to start with '-' for this check, so it is given relative to the working
    // folder; a full path would start with '/'.
    start.cwd = folder;
    const ProgramRun run = RunProgram({"lua", "--", "-dash.lua", "-h"}, folder, start);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(Contains(run.output, "arg 1: -h\n")) << run.output;
}

TEST(Program, LuaSkipsAByteOrderMarkAndAHashLineAsTheInterpreterDoes) {
    const fs::path folder = FreshFolder();
    struct Case {
        const char* name;
        std::string prefix;
        int line;  // of the print below
    };
    const std::vector<Case> cases = {
        {"nothing", "", 1},
        {"#! line", "#!/usr/bin/env -S kiln lua\n", 2},
        {"byte-order mark", "\xEF\xBB\xBF", 1},
        {"byte-order mark and #! line", "\xEF\xBB\xBF#!/usr/bin/kiln lua\n", 2},
        {"# line", "# any first line\n", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // `prefix` goes in front of the same print each time, so the reported line depends on the
        // prefix alone.
        WriteFile(folder / "script.lua",
                  c.prefix + "print('line ' .. debug.getinfo(1, 'l').currentline)\n");
        const ProgramRun run =
            RunProgram({"lua", (folder / "script.lua").string()}, folder, LuaStart(folder));
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(run.output, "line " + std::to_string(c.line) + "\n");
    }
}

TEST(Program, LuaReadsTheChunkFromStandardInputForADash) {
    const fs::path folder = FreshFolder();
    Start start = LuaStart(folder);
    // Also covers the '#' line on standard input. Only the first "-" stands for standard input;
    // the one after "a" is an ordinary argument of the script.
    start.input = std::string("#!kiln\n") + PRINT_ARGUMENTS;
    ProgramRun run = RunProgram({"lua", "-", "a", "-"}, folder, start);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, "arg 2: a|-\n... 2: a|-\narg[0] -\n");
    start.input = "\nerror('from stdin')";
    run = RunProgram({"lua", "-"}, folder, start);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Contains(run.output, "stdin:2: from stdin")) << run.output;
}

// A folder and an absent file have different causes, and the message must give both the path and
// the cause. The exit code is 1, not 2, since the command line itself is well formed.
TEST(Program, LuaOnAFileItCannotReadEndsWithAMessageNamingIt) {
    const fs::path folder = FreshFolder();
    fs::create_directories(folder / "scripts");
    struct Case {
        fs::path file;
        const char* cause;
    };
    const std::vector<Case> cases = {
        {folder / "scripts", "is a folder"},
        {folder / "absent.lua", "No such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const ProgramRun run = RunProgram({"lua", c.file.string()}, folder, LuaStart(folder));
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_TRUE(Contains(run.output, "kiln lua: ")) << run.output;
        EXPECT_TRUE(Contains(run.output, c.file.string())) << run.output;
        EXPECT_TRUE(Contains(run.output, c.cause)) << run.output;
    }
}

// Errors of the script that the host catches (the call that failed goes no further) make the
// run fail, with their tracebacks, unless the script takes them.
TEST(Program, LuaFailsOnErrorsTheHostCaught) {
    const fs::path folder = FreshFolder();
    // `script` raises an error inside a callback that the host calls, and `error` is the text that
    // must turn up in the program's output.
    struct Case {
        const char* name;
        const char* script;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"timer callback",
         "GameTimer.Instance:RegisterTimerEvent(0, GameTimer.METHOD.METHOD_FUN,\n"
         "    function() error('timer went wrong') end, 1, nil)\n",
         "timer went wrong"},
        {"enter-frame timer",
         "GameTimer.Instance:RegisterTimerEvent(0, GameTimer.METHOD.METHOD_ENTERFRAME,\n"
         "    function() error('every frame') end, 1, nil)\n",
         "every frame"},
        {"bus listener",
         "Messenger.AddListener('Ping', function() error('listener went wrong') end)\n"
         "Messenger.Broadcast('Ping')\n",
         "listener went wrong"},
        {"dispatcher call",
         "ThreadManager.Instance:DealyCall(0, function() error('late call went wrong') end)\n",
         "late call went wrong"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The three frames give the timers and the delayed call the chance to run. The print after
        // them proves that the error ended only the callback and not the script.
        WriteFile(folder / "caught.lua", std::string(c.script) +
                                             "kiln.frame(3)\n"
                                             "print('the script ran to its end')\n");
        ProgramRun run =
            RunProgram({"lua", (folder / "caught.lua").string()}, folder, LuaStart(folder));
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_TRUE(Contains(run.output, "the script ran to its end")) << run.output;
        EXPECT_TRUE(Contains(run.output, "the host caught ")) << run.output;
        EXPECT_TRUE(Contains(run.output, c.error)) << run.output;
        EXPECT_TRUE(Contains(run.output, "stack traceback:")) << run.output;
        EXPECT_TRUE(Contains(run.output, "caught.lua:")) << run.output;  // where it was raised

        // kiln.exit(0) does not hide them.
        WriteFile(folder / "caught.lua", std::string(c.script) + "kiln.frame(3)\nkiln.exit(0)\n");
        run = RunProgram({"lua", (folder / "caught.lua").string()}, folder, LuaStart(folder));
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_TRUE(Contains(run.output, c.error)) << run.output;
    }
}

// The script checks the list itself: a failed assert is an error nobody catches, so it ends the
// run with a code other than 0 and without "taken".
TEST(Program, LuaErrorsHandsTheCaughtErrorsToTheScriptAndClearsThem) {
    const fs::path folder = FreshFolder();
    // Broadcast calls the listener at once, while the timer waits for kiln.frame, so the
    // listener's error comes first in the list. The `failed` flag lets the timer raise only one
    // error however often it fires, which keeps the count at 2.
    WriteFile(folder / "expected.lua", R"(
local function fail(message) error(message) end
local failed = false
GameTimer.Instance:RegisterTimerEvent(0, GameTimer.METHOD.METHOD_FUN, function()
    if not failed then
        failed = true
        fail("expected from the timer")
    end
end, 1, nil)
Messenger.AddListener("Ping", function() fail("expected from the listener") end)
Messenger.Broadcast("Ping")
kiln.frame(2)
local errors, count = kiln.errors()
assert(count == 2 and #errors == 2, "two errors, got " .. count)
assert(errors[1]:find("expected from the listener", 1, true), errors[1])
assert(errors[2]:find("expected from the timer", 1, true), errors[2])
for _, text in ipairs(errors) do
    assert(text:find("stack traceback:", 1, true), "with the traceback: " .. text)
    assert(text:find("in upvalue 'fail'", 1, true), "through fail: " .. text)
end
local again, none = kiln.errors()
assert(#again == 0 and none == 0, "cleared")
print("taken")
)");
    const ProgramRun run =
        RunProgram({"lua", (folder / "expected.lua").string()}, folder, LuaStart(folder));
    // Errors taken through kiln.errors() no longer count against the run, so it ends with 0 and
    // the host does not report them.
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(Contains(run.output, "taken")) << run.output;
    EXPECT_FALSE(Contains(run.output, "the host caught")) << run.output;
}

// The build settings: built in, so any working folder will do; overridden by the first of
// --settings (before or after the command), $KILN_SETTINGS and the user's file.
TEST(Program, SettingsComeFromTheOptionTheEnvironmentOrTheUserFolderOverTheDefaults) {
    const fs::path folder = FreshFolder();
    const auto settingsFile = [&](const fs::path& file, const std::string& url) {
        WriteFile(file, R"({"content": {"developmentUrl": ")" + url + R"("}})");
        return file.string();
    };
    const std::string option = settingsFile(folder / "option.json", "http://option/");
    const std::string env = settingsFile(folder / "env.json", "http://environment/");
    settingsFile(folder / "xdg" / "kiln" / "kiln-settings.json", "http://xdg/");
    settingsFile(folder / "home" / ".config" / "kiln" / "kiln-settings.json", "http://home/");
    const std::string xdg = (folder / "xdg").string();
    const std::string home = (folder / "home").string();
    // This path is not created. As HOME it means a user without a settings file, and at the end of
    // the test it serves as a settings file that cannot be read.
    const std::string nobody = (folder / "nobody").string();
    // print separates its values with tabs, so arguments passed to the script follow the address
    // on the same line.
    WriteFile(folder / "url.lua", "print(Env.RemoteAssetsUrl, ...)");
    const std::string script = (folder / "url.lua").string();
    fs::create_directories(folder / "elsewhere");

    // Null in `env`, `xdg` or `home` means that the variable is unset. The pointers refer to the
    // strings above, which must outlive the table. `printed` is only the start of the expected
    // output.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* env;
        const char* xdg;
        const char* home;
        const char* printed;
    };
    // Where several sources are set, each names a different address, so the printed one shows
    // which source won. With everything set the option wins, then KILN_SETTINGS, then
    // XDG_CONFIG_HOME, and ~/.config is used when the others are unset.
    const std::vector<Case> cases = {
        {"built-in defaults",
         {"lua", script},
         nullptr,
         nullptr,
         nobody.c_str(),
         "http://127.0.0.1:8080/android/bundles/\n"},
        {"--settings before the command",
         {"--settings", option, "lua", script},
         env.c_str(),
         xdg.c_str(),
         home.c_str(),
         "http://option/\n"},
        {"--settings after the command",
         {"lua", "--settings=" + option, script},
         env.c_str(),
         xdg.c_str(),
         home.c_str(),
         "http://option/\n"},
        {"--settings after FILE is the script's",
         {"lua", script, "--settings", option},
         nullptr,
         nullptr,
         nobody.c_str(),
         "http://127.0.0.1:8080/android/bundles/\t--settings\t"},
        {"KILN_SETTINGS",
         {"lua", script},
         env.c_str(),
         xdg.c_str(),
         home.c_str(),
         "http://environment/\n"},
        {"XDG_CONFIG_HOME", {"lua", script}, nullptr, xdg.c_str(), home.c_str(), "http://xdg/\n"},
        {"~/.config", {"lua", script}, nullptr, nullptr, home.c_str(), "http://home/\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start start = LuaStart(folder);
        start.cwd = folder / "elsewhere";
        // Appended to the store and content variables from LuaStart. All three are listed in each
        // case, so nothing from the environment of the person running the tests can decide the
        // result.
        start.environment.insert(start.environment.end(), {{"KILN_SETTINGS", Maybe(c.env)},
                                                           {"XDG_CONFIG_HOME", Maybe(c.xdg)},
                                                           {"HOME", Maybe(c.home)}});
        const ProgramRun run = RunProgram(c.args, folder, start);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        // Only the beginning is compared, because in the case with arguments after FILE the line
        // goes on with the path of the option file.
        EXPECT_TRUE(run.output.starts_with(c.printed)) << run.output;
    }
    // A settings file that does not serve stops the program before the command, naming it.
    const ProgramRun run = RunProgram({"run", "--settings", nobody}, folder);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Contains(run.output, nobody + " (given by --settings)")) << run.output;
}

// The port the program printed after `prefix`, or 0.
int PrintedPort(const std::string& output, const std::string& prefix) {
    const std::size_t at = output.find(prefix);
    return at == std::string::npos ? 0 : std::atoi(output.c_str() + at + prefix.size());
}

// Sends a heartbeat request to 127.0.0.1:`port`; whether a response to it came back.
bool AnswersAHeartbeat(int port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port and the address have to be in network byte order, hence htons and htonl.
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The 19-byte header (length 15, request, version 0, seq 7, command 1) and no body; the
    // answer is the same header as a response.
    const unsigned char heartbeat[19] = {0, 0, 0, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 1};
    unsigned char answer[19];
    std::size_t got = 0;
    // The operands run in order, so nothing is sent without a connection. After any failure `got`
    // stays 0 and the function returns false.
    if (connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        send(socket, heartbeat, sizeof heartbeat, 0) == 19) {
        // TCP keeps no message boundaries, so the 19 bytes may come in several pieces; the loop
        // collects them until the header is full or the connection ends.
        while (got < sizeof answer) {
            const ssize_t n = recv(socket, answer + got, sizeof answer - got, 0);
            if (n <= 0) {
                break;
            }
            got += static_cast<std::size_t>(n);
        }
    }
    close(socket);
    // Byte 4 is the kind of message, 0 in the request and 2 in a response. Byte 16 is the last
    // byte of the sequence number, so the 7 ties the answer to this request.
    return got == sizeof answer && answer[4] == 2 && answer[16] == 7;
}

// `kiln gameserver` without input (a service, a CI step) serves until a signal.
TEST(ThreadedGameServerProgram, KeepsServingWhenStandardInputEndsUntilASignal) {
    for (const int signal : {SIGINT, SIGTERM}) {
        const std::string name = signal == SIGINT ? "SIGINT" : "SIGTERM";
        SCOPED_TRACE(name);
        // ProgramProcess connects standard input to /dev/null, so the server meets the end of its
        // input at once.
        ProgramProcess server({"gameserver", "--port", "0", "--quiet"});
        // Waiting for this message makes sure that the heartbeat below is sent after the input has
        // ended, which is the state under test. The line with the port must have been printed by
        // then.
        ASSERT_TRUE(server.ReadUntil("standard input closed")) << server.Output();
        const int port = PrintedPort(server.Output(), "gameserver listening on 127.0.0.1:");
        ASSERT_GT(port, 0) << server.Output();
        EXPECT_TRUE(AnswersAHeartbeat(port));
        // An exit code of 0 shows that the server handled the signal itself; a process killed by
        // it would give -1.
        EXPECT_EQ(server.Stop(signal), 0) << server.Output();
        EXPECT_TRUE(Contains(server.Output(), "gameserver: stopped (" + name + ")"))
            << server.Output();
    }
}

}  // namespace
