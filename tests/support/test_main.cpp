// Test entry point: GoogleTest with the engine log going to an in-memory ring instead of the
// console, so test output stays readable and tests can assert on log texts.
#include <gtest/gtest.h>

#include "support/test_log.h"

namespace kiln::test {

engine::RingLogSink& TestLog() {
    static auto* ring = new engine::RingLogSink(10000);
    return *ring;
}

void InstallTestLog() {
    struct RingForward : engine::LogSink {
        void Write(engine::LogLevel level, std::string_view text) override {
            TestLog().Write(level, text);
        }
    };
    engine::Log::Reset();
    engine::Log::ClearSinks();
    engine::Log::AddSink(std::make_shared<RingForward>());
}

}  // namespace kiln::test

// ThreadSanitizer reads these suppressions when it starts. Debian's cpp-httplib is a prebuilt,
// uninstrumented library: the sanitizer sees part of its server threads' synchronisation only
// and reports races inside it. Races in our own code are still reported.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libcpp-httplib.so\n";
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    kiln::test::InstallTestLog();
    return RUN_ALL_TESTS();
}
