// The engine log: severities, the global switch, formatting and its sinks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/log.h"
#include "support/files.h"
#include "support/test_log.h"

namespace {

using kiln::test::ReadFile;

using engine::Log;
using engine::LogLevel;
using engine::RingLogSink;

// A private ring added next to the test log for the duration of a test.
class LogTest : public ::testing::Test {
protected:
    // Turns the log on before adding the ring, so that a test does not depend on the state of the
    // global switch.
    void SetUp() override {
        Log::SetEnabled(true);
        Log::AddSink(m_ring);
    }
    // Takes the ring out again and switches the log back on, in case a test stopped while it was
    // off.
    void TearDown() override {
        Log::RemoveSink(m_ring);
        Log::SetEnabled(true);
    }
    // The texts alone, oldest first, for tests that do not look at the severity.
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& entry : m_ring->Entries()) {
            texts.push_back(entry.text);
        }
        return texts;
    }

    // Room for 100 entries is more than the tests reading this ring write, so nothing is pushed
    // out. The threaded test writes more and brings its own ring.
    std::shared_ptr<RingLogSink> m_ring = std::make_shared<RingLogSink>(100);
};

TEST_F(LogTest, FourSeverities) {
    Log::Info("i");
    Log::Warning("w");
    Log::Error("e");
    Log::Exception("x");
    const auto entries = m_ring->Entries();
    // Stops the test on a wrong count, since the loop below indexes four entries.
    ASSERT_EQ(entries.size(), 4u);
    const LogLevel levels[] = {LogLevel::Info, LogLevel::Warning, LogLevel::Error,
                               LogLevel::Exception};
    const char* names[] = {"info", "warning", "error", "exception"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(entries[i].level, levels[i]);
        EXPECT_STREQ(engine::LogLevelName(entries[i].level), names[i]);
    }
}

TEST_F(LogTest, PositionalFormatting) {
    Log::Info("{0} of {1}", 3, "seven");
    Log::Info("{1} before {0}", "b", "a");
    // One argument may fill several places.
    Log::Info("{0}{0}{0}", 'x');
    Log::Info("{0:.2f} s", 1.5);
    // Without arguments the text is not treated as a format, so braces in a plain message survive.
    Log::Info("{0} stays as it is without arguments");
    EXPECT_EQ(Texts(), (std::vector<std::string>{"3 of seven", "a before b", "xxx", "1.50 s",
                                                 "{0} stays as it is without arguments"}));
}

// Lines written while the log is off are lost, not held back: switching it on again brings only
// "kept". Formatted lines and WriteText obey the same switch.
TEST_F(LogTest, SwitchedOffLogDropsLines) {
    Log::SetEnabled(false);
    EXPECT_FALSE(Log::IsEnabled());
    Log::Error("dropped");
    Log::Info("dropped {0}", 1);
    Log::WriteText(LogLevel::Exception, "dropped too");
    Log::SetEnabled(true);
    Log::Info("kept");
    EXPECT_EQ(Texts(), std::vector<std::string>{"kept"});
}

TEST_F(LogTest, RemovedSinkGetsNothingMore) {
    auto other = std::make_shared<RingLogSink>();
    Log::AddSink(other);
    Log::Info("both");
    Log::RemoveSink(other);
    Log::Info("one");
    // The removed ring keeps what it had received before, here "both".
    EXPECT_EQ(other->Entries().size(), 1u);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"both", "one"}));
    EXPECT_TRUE(kiln::test::TestLog().Contains("one"));  // the test log is a sink as well
}

// A full ring drops its oldest entry for each new one. With capacity 3 and 5 writes, 0 and 1 are
// pushed out and 2, 3, 4 remain in order. Capacity 0 is allowed and keeps nothing.
TEST(RingLogSinkTest, KeepsTheLastEntriesUpToItsCapacity) {
    struct Case {
        std::size_t capacity;
        int written;
        std::vector<std::string> kept;
    };
    const std::vector<Case> cases = {
        {3, 2, {"0", "1"}}, {3, 3, {"0", "1", "2"}}, {3, 5, {"2", "3", "4"}}, {1, 4, {"3"}},
        {0, 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capacity);
        RingLogSink ring(c.capacity);
        for (int i = 0; i < c.written; ++i) {
            ring.Write(LogLevel::Info, std::to_string(i));
        }
        std::vector<std::string> kept;
        for (const auto& entry : ring.Entries()) {
            kept.push_back(entry.text);
        }
        EXPECT_EQ(kept, c.kept);
    }
    // Contains looks for part of an entry's text, and Clear empties the ring.
    RingLogSink ring(2);
    ring.Write(LogLevel::Warning, "needle in a haystack");
    EXPECT_TRUE(ring.Contains("needle"));
    EXPECT_FALSE(ring.Contains("thread"));
    ring.Clear();
    EXPECT_TRUE(ring.Entries().empty());
    EXPECT_FALSE(ring.Contains("needle"));
}

// Uses the directory named by the environment variable, or /tmp without it, and creates the "log"
// folder below it if needed.
std::filesystem::path TempDir() {
    const char* root = std::getenv("KILN_TEST_TMP");
    std::filesystem::path dir = std::filesystem::path(root != nullptr ? root : "/tmp") / "log";
    std::filesystem::create_directories(dir);
    return dir;
}

TEST_F(LogTest, FileSinkWritesAndAppendsLines) {
    const auto path = TempDir() / "file_sink.log";
    // The sink appends to an existing file, so lines left from an earlier run would spoil the
    // comparison.
    std::filesystem::remove(path);
    {
        auto file = std::make_shared<engine::FileLogSink>(path.string());
        Log::AddSink(file);
        Log::Info("first {0}", 1);
        Log::Error("second");
        // Flushed per line: readable while the sink is still open.
        EXPECT_EQ(ReadFile(path), "[info] first 1\n[error] second\n");
        Log::RemoveSink(file);
    }
    // A second sink on the same path continues the file instead of emptying it. It is written to
    // directly, without passing through Log.
    engine::FileLogSink again(path.string());
    again.Write(LogLevel::Exception, "third");
    EXPECT_EQ(ReadFile(path), "[info] first 1\n[error] second\n[exception] third\n");
}

TEST(ConsoleLogSinkTest, InformationToStdoutTheRestToStderr) {
    engine::ConsoleLogSink console;
    // Both captures have to begin before the first write. Calling the sink directly keeps other
    // sinks out of the captured output.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    console.Write(LogLevel::Info, "hello");
    console.Write(LogLevel::Warning, "careful");
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "[info] hello\n");
    EXPECT_EQ(err, "[warning] careful\n");
}

class ThreadedLogTest : public LogTest {};

TEST_F(ThreadedLogTest, EveryLineArrivesWhole) {
    constexpr int THREADS = 8;
    constexpr int LINES = 400;
    // Holds all 8 * 400 = 3200 lines, so a missing line means that it was lost, not pushed out.
    auto ring = std::make_shared<RingLogSink>(THREADS * LINES);
    Log::AddSink(ring);
    {
        // The jthreads join when the vector is destroyed at the end of this block, so all lines
        // are written before the sink is removed and read.
        std::vector<std::jthread> threads;
        for (int t = 0; t < THREADS; ++t) {
            // Copies t, because the loop changes it while the thread runs.
            threads.emplace_back([t] {
                for (int n = 0; n < LINES; ++n) {
                    Log::Warning("thread {0} line {1}", t, n);
                }
            });
        }
    }
    Log::RemoveSink(ring);
    const auto entries = ring->Entries();
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(THREADS * LINES));
    // Each thread's lines arrive whole and in the order it wrote them.
    std::vector<int> next(THREADS, 0);
    for (const auto& entry : entries) {
        int t = -1, n = -1;
        ASSERT_EQ(std::sscanf(entry.text.c_str(), "thread %d line %d", &t, &n), 2) << entry.text;
        ASSERT_GE(t, 0);
        ASSERT_LT(t, THREADS);
        // Lines of different threads may mix freely, but each thread's own numbers must count up
        // from 0.
        EXPECT_EQ(n, next[t]++);
        // sscanf ignores what follows the second number, so the full comparison is needed to catch
        // extra text.
        EXPECT_EQ(entry.text, "thread " + std::to_string(t) + " line " + std::to_string(n));
    }
}

}  // namespace
