/*
 * Exercises FileUtil on real files in a temporary folder tree: name checks, reading, writing,
 * copying, sizes, renaming and searching. Files are mostly prepared and read back with the test
 * support's own ReadFile and WriteFile, so a fault in FileUtil cannot hide itself. Failures show
 * up in three ways, an empty result, a logged message or an exception, and the tests fix which one
 * belongs to which call. The log is shared, so it is cleared before each test. The last two tests
 * start tasks through ThreadManager and run engine frames before judging results that arrive
 * later.
 */
#include "content/file_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/global.h"
#include "core/thread_manager.h"
#include "engine/application.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/http_request.h"
#include "engine/task.h"
#include "support/files.h"
#include "support/frames.h"
#include "support/test_folders.h"
#include "support/test_log.h"

namespace {

using kiln::test::ReadFile;
using kiln::test::WriteFile;

namespace fs = std::filesystem;

class FileUtilTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Tests create files and links under dir / "store" and expect answers below this path, so
        // both must name the same folder. The folders member is constructed before SetUp runs,
        // which makes the path ready here.
        store = engine::Application::PersistentDataPath();
        kiln::test::TestLog().Clear();
    }

    // A trailing slash in the argument survives the join, which the calls taking a folder and a
    // file name separately make use of, as with P("store/") and "read.txt".
    std::string P(const std::string& relative) const { return (dir / relative).string(); }

    kiln::test::TestFolders folders{"file_util"};
    fs::path dir = folders.Dir();
    std::string store;
};

// A name is accepted when it stays inside the store once links are followed. The files need not
// exist: nothing creates "games/slot01/b.kiln3d", and it still passes. Names that mean the store
// itself, such as "." or "a/..", are refused along with absolute paths, backslashes and embedded
// zero bytes.
TEST_F(FileUtilTest, StoreFileNamesFromListsAreCheckedBeforeUse) {
    fs::create_directories(dir / "outside");
    fs::create_directories(dir / "store" / "real");
    fs::create_symlink(dir / "outside", dir / "store" / "escape");
    fs::create_symlink(dir / "store" / "real", dir / "store" / "inner");
    struct Case {
        std::string name;
        bool safe;
    };
    const std::vector<Case> cases = {
        {"a.kiln3d", true},
        {"games/slot01/b.kiln3d", true},
        {"./c.txt", true},
        {"inner/d.txt", true},  // a link that stays inside the store
        {"", false},
        {".", false},
        {"./", false},
        {"/etc/passwd", false},
        {"../x", false},
        {"a/../../x", false},
        {"a/..", false},
        {"a..b", false},  // any ".." is refused
        {"a\\b", false},
        {"..\\x", false},
        {std::string("a\0b", 3), false},
        {"escape/secret", false},  // a link out of the store
        {"escape", false},
    };
    for (const Case& c : cases) {
        // Shows that a refused name leaves the output argument untouched. An accepted one is
        // joined as given, without tidying: "./c.txt" becomes the store path followed by
        // "/./c.txt".
        std::string path = "unchanged";
        EXPECT_EQ(FileUtil::TryGetStoreFilePath(c.name, path), c.safe) << c.name;
        EXPECT_EQ(path, c.safe ? store + "/" + c.name : "unchanged") << c.name;
    }
}

// The flag decides what a missing file means: false logs and returns no value, true creates the
// file and returns an empty text. Callers can thus tell "missing" from "empty" only with false.
TEST_F(FileUtilTest, ReadFileLogsOrCreatesAMissingFile) {
    const std::string path = P("store/read.txt");
    EXPECT_EQ(FileUtil::ReadFile(path, false), std::nullopt);
    EXPECT_TRUE(kiln::test::TestLog().Contains("ReadFile failed: File is not exists:" + path));
    EXPECT_FALSE(fs::exists(path));

    EXPECT_EQ(FileUtil::ReadFile(path, true), "");
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(FileUtil::ReadFile(path, true), "");

    FileUtil::CoverFile(path, "héllo\n");
    EXPECT_EQ(FileUtil::ReadFile(P("store/"), "read.txt", false), "héllo\n");
    EXPECT_EQ(FileUtil::ReadFileWithByte(path),
              (std::vector<std::uint8_t>{'h', 0xc3, 0xa9, 'l', 'l', 'o', '\n'}));
    // The same message was logged by the first read in this test; without clearing, the check
    // below would find that older entry.
    kiln::test::TestLog().Clear();
    EXPECT_EQ(FileUtil::ReadFileWithByte(P("none.bin")), std::nullopt);
    EXPECT_TRUE(kiln::test::TestLog().Contains("ReadFile failed: File is not exists:"));
}

// WriteFileFromEnd creates the file if needed and appends without a line end. WriteFileCover
// replaces the content and ends each string with a newline, so the empty string in the list
// becomes an empty line. CoverFile replaces the content with exactly the given text.
TEST_F(FileUtilTest, WritersCoverAppendAndEndLines) {
    const std::string path = P("w.txt");
    FileUtil::WriteFileFromEnd(path, "a");
    FileUtil::WriteFileFromEnd(path, "b");
    EXPECT_EQ(ReadFile(path), "ab");
    FileUtil::WriteFileLineFromEnd(path, "line");  // truncates, as written
    EXPECT_EQ(ReadFile(path), "line\n");
    FileUtil::WriteFileCover(path, std::vector<std::string>{"x", "", "y"});
    EXPECT_EQ(ReadFile(path), "x\n\ny\n");
    FileUtil::WriteFileCover(path, "one");
    EXPECT_EQ(ReadFile(path), "one\n");
    FileUtil::CoverFile(path, "");
    EXPECT_EQ(ReadFile(path), "");
    // Missing parent folders are not created by the write; CreateFolderForFile is the call that
    // prepares them.
    EXPECT_THROW(FileUtil::CoverFile(P("no/such/folder/f.txt"), "x"), engine::Error);
}

TEST_F(FileUtilTest, CreateFileRefusesAnExistingFile) {
    const std::string path = P("created.txt");
    auto writer = FileUtil::CreateFile(path);
    ASSERT_NE(writer, nullptr);
    writer->Write("a");
    writer->WriteLine("b");
    // Closing comes before the read back, so that the whole text is in the file; after it the
    // writer refuses further text.
    writer->Close();
    EXPECT_THROW(writer->Write("late"), engine::InvalidOperationError);
    EXPECT_EQ(ReadFile(path), "ab\n");
    // An existing file yields a null writer and a log entry, not an exception, so callers must
    // test the pointer. The content stays as it was.
    EXPECT_EQ(FileUtil::CreateFile(path), nullptr);
    EXPECT_TRUE(kiln::test::TestLog().Contains("CreateFile failed: File is exists"));
    EXPECT_EQ(ReadFile(path), "ab\n");
}

TEST_F(FileUtilTest, FoldersAreCreatedReplacedAndDeleted) {
    const std::string folder = P("f");
    EXPECT_EQ(FileUtil::CreateFolder(folder), folder);
    EXPECT_TRUE(fs::is_directory(folder));
    // Without the second argument an existing folder is a refusal, reported by an absent value and
    // a log entry.
    EXPECT_EQ(FileUtil::CreateFolder(folder), std::nullopt);
    EXPECT_TRUE(kiln::test::TestLog().Contains("CreateFolder failed: folder is exists"));

    WriteFile(dir / "f" / "old.txt", "x");
    // Passing the flag at all selects the replacing form: with false as well as true, the existing
    // folder ends up empty. The file is written anew on each pass because the previous pass
    // removed it.
    for (bool isForce : {false, true}) {
        WriteFile(dir / "f" / "old.txt", "x");
        EXPECT_EQ(FileUtil::CreateFolder(folder, isForce), folder);
        EXPECT_TRUE(fs::is_directory(folder));
        EXPECT_TRUE(fs::is_empty(folder)) << isForce;
    }

    // Creates the part before the last slash, g and h together; "file.txt" is taken as a file name
    // and not as a folder.
    FileUtil::CreateFolderForFile(P("g/h/file.txt"));
    EXPECT_TRUE(fs::is_directory(dir / "g" / "h"));
    FileUtil::CreateFolderForFile("");
    FileUtil::CreateFolderForFile("plain.txt");  // no folder part: nothing

    WriteFile(dir / "g" / "h" / "deep.txt", "x");
    FileUtil::DeleteFolder(P("g"));
    EXPECT_FALSE(fs::exists(dir / "g"));
    FileUtil::DeleteFolder(P("g"));  // missing: nothing
}

// CopyFolder merges the whole tree into the destination and overwrites files of the same name.
// CopyFile takes a file or a folder as its source but does not descend into subfolders. They also
// differ on a missing source: CopyFolder creates it, CopyFile throws.
TEST_F(FileUtilTest, CopiesFilesAndFolderTrees) {
    WriteFile(dir / "src" / "a.txt", "A");
    WriteFile(dir / "src" / "sub" / "b.txt", "B");
    WriteFile(dir / "src" / "sub" / "deeper" / "c.txt", "C");
    WriteFile(dir / "dst" / "a.txt", "old");

    FileUtil::CopyFolder(P("src"), P("dst"));
    EXPECT_EQ(ReadFile(dir / "dst" / "a.txt"), "A");
    EXPECT_EQ(ReadFile(dir / "dst" / "sub" / "b.txt"), "B");
    EXPECT_EQ(ReadFile(dir / "dst" / "sub" / "deeper" / "c.txt"), "C");

    // A file source goes into the destination folder under its own name.
    fs::create_directories(dir / "one");
    WriteFile(dir / "one" / "b.txt", "stale");
    FileUtil::CopyFile(P("src/sub/b.txt"), P("one"));
    EXPECT_EQ(ReadFile(dir / "one" / "b.txt"), "B");
    // A folder source copies only its direct files.
    fs::create_directories(dir / "flat");
    FileUtil::CopyFile(P("src/sub"), P("flat"));
    EXPECT_TRUE(fs::exists(dir / "flat" / "b.txt"));
    EXPECT_FALSE(fs::exists(dir / "flat" / "deeper"));

    // A missing source folder is created, as the copy of a folder asks.
    FileUtil::CopyFolder(P("nothing"), P("dst2"));
    EXPECT_TRUE(fs::is_directory(dir / "nothing"));
    EXPECT_TRUE(fs::is_directory(dir / "dst2"));
    EXPECT_THROW(FileUtil::CopyFile(P("missing"), P("dst2")), engine::Error);
}

// Each file is rounded down to whole kilobytes before adding: 1023 bytes give 0, 2047 give 1 and
// 3072 give 3, so the sum is 4. Rounding the total of 6142 bytes instead would give 5.
TEST_F(FileUtilTest, SizesInWholeKilobytesPerFile) {
    WriteFile(dir / "s" / "a.bin", std::string(1023, 'x'));
    WriteFile(dir / "s" / "b.bin", std::string(2047, 'x'));
    WriteFile(dir / "s" / "sub" / "c.bin", std::string(3072, 'x'));
    EXPECT_EQ(FileUtil::GetAllFileSize(P("s")), 0 + 1 + 3);
    EXPECT_EQ(FileUtil::GetAllFileSize(P("missing")), 0);
    EXPECT_EQ(FileUtil::GetFileSize(P("s/"), "sub/c.bin"), 3);
    // A missing folder counts as size 0, while a missing file in an existing folder throws.
    EXPECT_EQ(FileUtil::GetFileSize(P("missing/"), "c.bin"), 0);
    EXPECT_THROW(FileUtil::GetFileSize(P("s/"), "none.bin"), engine::Error);
}

TEST_F(FileUtilTest, DeleteRenameAndFind) {
    WriteFile(dir / "a.txt", "a");
    WriteFile(dir / "b.txt", "b");
    // With false an existing target wins: nothing is moved, and neither an exception nor a return
    // value tells the caller. With true the target is replaced.
    FileUtil::RenameFile(P("a.txt"), P("b.txt"), false);
    EXPECT_EQ(ReadFile(dir / "a.txt"), "a");
    EXPECT_EQ(ReadFile(dir / "b.txt"), "b");
    FileUtil::RenameFile(P("a.txt"), P("b.txt"), true);
    EXPECT_FALSE(fs::exists(dir / "a.txt"));
    EXPECT_EQ(ReadFile(dir / "b.txt"), "a");
    FileUtil::RenameFile(P("b.txt"), P("c.txt"), false);
    EXPECT_EQ(ReadFile(dir / "c.txt"), "a");
    EXPECT_THROW(FileUtil::RenameFile(P("gone.txt"), P("d.txt"), false), engine::Error);

    EXPECT_TRUE(FileUtil::DeleteFile(P("c.txt")));
    EXPECT_FALSE(FileUtil::DeleteFile(P("c.txt")));

    WriteFile(dir / "find" / "x.lua", "");
    WriteFile(dir / "find" / "y.txt", "");
    WriteFile(dir / "find" / "deep" / "z.lua", "");
    WriteFile(dir / "find" / "deep" / "w.luac", "");
    // The pattern must match the whole file name, so "w.luac" is left out, and subfolders are
    // searched too. The comparison includes the order, with deep/z.lua ahead of x.lua.
    EXPECT_EQ(FileUtil::GetFilePaths(P("find/"), "*.lua"),
              (std::vector<std::string>{P("find/deep/z.lua"), P("find/x.lua")}));
    EXPECT_EQ(FileUtil::GetFilePaths(P("find"), "?.txt"),
              (std::vector<std::string>{P("find/y.txt")}));
    // A missing folder gives no value, which differs from an empty list of matches.
    EXPECT_EQ(FileUtil::GetFilePaths(P("missing"), "*"), std::nullopt);

    // The folder part goes first, then everything from the last dot: "c.tar.gz" keeps "c.tar", the
    // dot in "a.b/c" does not count, and ".rc" leaves nothing.
    for (const auto& [path, name] : std::vector<std::pair<std::string, std::string>>{
             {"a/b/c.tar.gz", "c.tar"}, {"c", "c"}, {"a.b/c", "c"}, {".rc", ""}, {"", ""}}) {
        EXPECT_EQ(FileUtil::GetFileName(path), name) << path;
    }
}

// Deletion goes by the end of the name and does not descend: "keep.apk.txt" ends differently, and
// "nested.apk" lies one level down.
TEST_F(FileUtilTest, DeleteApkOnlyTouchesTheStoreTop) {
    WriteFile(dir / "store" / "old.apk", "x");
    WriteFile(dir / "store" / "keep.apk.txt", "x");
    WriteFile(dir / "store" / "sub" / "nested.apk", "x");
    WriteFile(dir / "elsewhere.apk", "x");
    FileUtil::DeleteAPK();
    EXPECT_FALSE(fs::exists(dir / "store" / "old.apk"));
    EXPECT_TRUE(fs::exists(dir / "store" / "keep.apk.txt"));
    EXPECT_TRUE(fs::exists(dir / "store" / "sub" / "nested.apk"));
    EXPECT_TRUE(fs::exists(dir / "elsewhere.apk"));
}

// Adds an engine reset on both sides of a test, since tasks and requests run on engine state that
// is shared between tests. The reset in TearDown happens while the temporary folders still exist,
// because members are destroyed later.
class FileUtilTaskTest : public FileUtilTest {
protected:
    void SetUp() override {
        FileUtilTest::SetUp();
        engine::Engine::Reset();
    }
    void TearDown() override {
        engine::Engine::Reset();
        FileUtilTest::TearDown();
    }
};

// Runs frames until `done` holds, at most a few seconds.
// On the device, packaged files are read through the HTTP request facility; a plain path is
// read as its file:// address (spaces and all).
TEST_F(FileUtilTaskTest, AndroidReadsPackagedFilesThroughHttpRequests) {
    ASSERT_TRUE(Global::KILN_ANDROID);
    WriteFile(dir / "content dir" / "runmodeconfig.txt", "{\"channel\":\"c\"}");
    WriteFile(dir / "store" / "runmodeconfig.txt", "old and longer");
    const std::string source = P("content dir/runmodeconfig.txt");

    std::vector<std::string> texts;
    // The callback keeps a reference to texts and may run in a later frame, so texts has to live
    // until the waiting below is over.
    const Callback<std::string> collect([&](std::string text) { texts.push_back(text); });
    ThreadManager::Instance()->MainThread(
        FileUtil::ShearOutFile(source, P("store/runmodeconfig.txt")));
    ThreadManager::Instance()->MainThread(FileUtil::ReadOutFile(source, collect));
    ThreadManager::Instance()->MainThread(
        FileUtil::ReadOutFile(P("content dir/none.txt"), collect));
    // A missing source writes nothing, leaves the destination alone and logs nothing.
    WriteFile(dir / "store" / "kept.txt", "kept");
    ThreadManager::Instance()->MainThread(
        FileUtil::ShearOutFile(P("content dir/none.txt"), P("store/kept.txt")));
    ThreadManager::Instance()->MainThread(
        FileUtil::ShearOutFile(P("content dir/none.txt"), P("store/none.txt")));

    // Waiting for the text alone is not enough: the requests for missing files deliver nothing, so
    // their effects can be judged only once no request is active.
    ASSERT_TRUE(kiln::test::FramesUntil(
        [&] { return !texts.empty() && engine::HttpClient::ActiveCount() == 0; }));
    // Exactly one entry: the read of the missing file must not call the callback, not even with an
    // empty text.
    EXPECT_EQ(texts, (std::vector<std::string>{"{\"channel\":\"c\"}"}));
    EXPECT_EQ(ReadFile(dir / "store" / "runmodeconfig.txt"), "{\"channel\":\"c\"}");
    EXPECT_EQ(ReadFile(dir / "store" / "kept.txt"), "kept");
    EXPECT_FALSE(fs::exists(dir / "store" / "none.txt"));
    EXPECT_TRUE(kiln::test::TestLog().Entries().empty());
}

// Other platforms copy and read the files directly.
TEST_F(FileUtilTaskTest, OtherPlatformsCopyAndReadPackagedFilesDirectly) {
    Global::KILN_ANDROID = false;
    struct Restore {
        // A destructor puts the global flag back even if the test leaves early; the Android test
        // asserts that it is true.
        ~Restore() { Global::KILN_ANDROID = true; }
    } restore;
    WriteFile(dir / "content" / "runmodeconfig.txt", "{\"channel\":\"c\"}");
    WriteFile(dir / "store" / "runmodeconfig.txt", "old and longer");
    ThreadManager::Instance()->MainThread(
        FileUtil::ShearOutFile(P("content/runmodeconfig.txt"), P("store/runmodeconfig.txt")));
    // Checked without running a frame: on this path the copy is finished by the time MainThread
    // returns.
    EXPECT_EQ(ReadFile(dir / "store" / "runmodeconfig.txt"), "{\"channel\":\"c\"}");

    std::vector<std::string> texts;
    const Callback<std::string> collect([&](std::string text) { texts.push_back(text); });
    ThreadManager::Instance()->MainThread(
        FileUtil::ReadOutFile(P("content/runmodeconfig.txt"), collect));
    ThreadManager::Instance()->MainThread(FileUtil::ReadOutFile(P("content/none.txt"), collect));
    engine::Engine::Frame();
    EXPECT_EQ(texts, (std::vector<std::string>{"{\"channel\":\"c\"}"}));

    // A missing source ends the copying task with a logged error and leaves no file.
    ThreadManager::Instance()->MainThread(
        FileUtil::ShearOutFile(P("content/none.txt"), P("store/none.txt")));
    engine::Engine::Frame();
    EXPECT_FALSE(fs::exists(dir / "store" / "none.txt"));
    // Here the failed copy is logged with its source path, unlike the Android path, where a
    // missing source stays silent.
    EXPECT_TRUE(kiln::test::TestLog().Contains("CopyFile failed: " + P("content/none.txt")));
}

}  // namespace
