#pragma once
// Shared helpers of the content-tool tests: a fresh folder per test under $KILN_TEST_TMP, the
// sample content folder, the shared whole-file reads and writes, and the refused-pack check.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/files.h"
#include "tools/pack.h"

namespace kiln::tools::test {

using kiln::test::ReadFile;
using kiln::test::WriteFile;

inline std::filesystem::path FreshFolder() {
    const char* root = std::getenv("KILN_TEST_TMP");
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::filesystem::path folder = std::filesystem::path(root ? root : "/tmp") / "tools" /
                                   (std::string(info->test_suite_name()) + "." + info->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

inline std::filesystem::path ExampleContent() {
    return std::filesystem::path(KILN_EXAMPLES) / "content";
}

// Packing `src` into `out` fails with a ToolError whose text holds `message`, and writes nothing.
inline void ExpectPackRefused(const std::filesystem::path& src, const std::filesystem::path& out,
                              const std::string& message) {
    try {
        Pack(src, out);
        ADD_FAILURE() << "packed";
    } catch (const ToolError& e) {
        EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace kiln::tools::test
