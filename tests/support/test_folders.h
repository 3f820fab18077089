#pragma once
// A fresh folder per test, $KILN_TEST_TMP/<area>/<suite>/<test>, with "store" and "content" in
// it, set as the application's persistent and content folders for the life of this object; the
// previous folders come back at its end.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/application.h"

namespace kiln::test {

class TestFolders {
public:
    explicit TestFolders(const std::string& area)
        : m_oldStore(engine::Application::PersistentDataPath()),
          m_oldContent(engine::Application::ContentPath()) {
        const char* root = std::getenv("KILN_TEST_TMP");
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = std::filesystem::path(root != nullptr ? root : "/tmp/kiln-test") / area /
                info->test_suite_name() / info->name();
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir / "store");
        std::filesystem::create_directories(m_dir / "content");
        engine::Application::SetPersistentDataPath((m_dir / "store").string());
        engine::Application::SetContentPath((m_dir / "content").string());
    }
    ~TestFolders() {
        engine::Application::SetPersistentDataPath(m_oldStore);
        engine::Application::SetContentPath(m_oldContent);
    }
    TestFolders(const TestFolders&) = delete;
    TestFolders& operator=(const TestFolders&) = delete;

    const std::filesystem::path& Dir() const { return m_dir; }

private:
    std::filesystem::path m_dir;
    std::string m_oldStore;
    std::string m_oldContent;
};

}  // namespace kiln::test
