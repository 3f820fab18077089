// Build settings: the development settings file of the repository, typed look-ups and their
// errors, how the settings file is found, and the application values taken from it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "engine/application.h"
#include "engine/build_settings.h"
#include "engine/errors.h"

namespace {

namespace fs = std::filesystem;
using engine::BuildSettings;

fs::path TempFolder(const std::string& name) {
    const char* tmp = std::getenv("KILN_TEST_TMP");
    const fs::path folder = fs::path(tmp ? tmp : "/tmp") / "build_settings" / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// Runs `f` with $KILN_SETTINGS set to `value` (unset when null) and the working folder `cwd`.
template <class F>
void WithEnvironment(const char* value, const fs::path& cwd, F&& f) {
    const char* old = std::getenv("KILN_SETTINGS");
    const std::string saved = old ? old : "";
    const fs::path oldCwd = fs::current_path();
    if (value != nullptr) {
        setenv("KILN_SETTINGS", value, 1);
    } else {
        unsetenv("KILN_SETTINGS");
    }
    fs::current_path(cwd);
    try {
        f();
    } catch (...) {
        fs::current_path(oldCwd);
        old ? setenv("KILN_SETTINGS", saved.c_str(), 1) : unsetenv("KILN_SETTINGS");
        throw;
    }
    fs::current_path(oldCwd);
    old ? setenv("KILN_SETTINGS", saved.c_str(), 1) : unsetenv("KILN_SETTINGS");
}

class BuildSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { BuildSettings::Clear(); }
    void TearDown() override { BuildSettings::Clear(); }
};

bool AllOf(const std::string& text, const char* allowed) {
    return !text.empty() && text.find_first_not_of(allowed) == std::string::npos;
}
constexpr const char* DIGITS = "0123456789";
constexpr const char* HEX = "0123456789abcdef";

bool IsIpv4(const std::string& host) {
    int parts = 0;
    std::size_t start = 0;
    for (std::size_t dot = 0; dot != std::string::npos; start = dot + 1, ++parts) {
        dot = host.find('.', start);
        if (!AllOf(host.substr(start, dot == std::string::npos ? dot : dot - start), DIGITS)) {
            return false;
        }
    }
    return parts == 4;
}

// `text` is `prefix` + "_" + `word` + "_" + a tail of `tailLength` characters from `tail`.
bool IsPrefixedId(const std::string& text, const std::string& word, std::size_t tailLength,
                  const char* tail) {
    const std::size_t at = text.find("_" + word + "_");
    return at != std::string::npos && at > 0 && text.size() == at + word.size() + 2 + tailLength &&
           AllOf(text.substr(at + word.size() + 2), tail);
}

bool IsLoopbackHost(const std::string& host) {
    return host.starts_with("127.") || host == "localhost" || host.ends_with(".localhost");
}

// The repository's development file (ctest names it in $KILN_SETTINGS) has the shape the
// runtime reads, and only loopback addresses.
TEST_F(BuildSettingsTest, TheDevelopmentFileHoldsTheVersionServiceListsInOrder) {
    ASSERT_NE(std::getenv("KILN_SETTINGS"), nullptr);
    EXPECT_TRUE(BuildSettings::HasKey("versionService.defaultHotDomains"));  // loads lazily
    EXPECT_EQ(BuildSettings::Path(), std::getenv("KILN_SETTINGS"));

    const auto lists = BuildSettings::GetStringLists("versionService.defaultHotDomains");
    ASSERT_EQ(lists.size(), 4u);
    const std::size_t sizes[] = {7, 6, 7, 6};
    const char* ports[] = {"80", "80", "20001", "20001"};
    std::vector<std::vector<std::string>> hosts(4);
    for (std::size_t i = 0; i < 4; ++i) {
        ASSERT_EQ(lists[i].size(), sizes[i]) << "list " << i + 1;
        for (const std::string& text : lists[i]) {
            const std::size_t colon = text.rfind(':');
            ASSERT_NE(colon, std::string::npos) << text;
            const std::string host = text.substr(0, colon);
            EXPECT_EQ(text.substr(colon + 1), ports[i]) << text;
            // Lists 1 and 3 are host names, 2 and 4 addresses.
            EXPECT_EQ(IsIpv4(host), i % 2 == 1) << text;
            EXPECT_TRUE(IsLoopbackHost(host)) << text;
            hosts[i].push_back(host);
        }
    }
    EXPECT_EQ(hosts[0], hosts[2]);
    EXPECT_EQ(hosts[1], hosts[3]);

    EXPECT_TRUE(BuildSettings::GetString("content.developmentUrl").ends_with("/android/bundles/"));
    EXPECT_TRUE(BuildSettings::GetString("content.developmentUrl").starts_with("http://127."));
    EXPECT_TRUE(BuildSettings::GetString("statistics.serverUrl").ends_with("/"));
    // Placeholders in the shapes of the real values.
    const std::pair<const char*, std::function<bool(const std::string&)>> ids[] = {
        {"services.thinkingAnalytics.projectId",
         [](const std::string& t) { return t.size() == 32 && AllOf(t, HEX); }},
        {"services.bugly.appId",
         [](const std::string& t) { return t.size() == 10 && AllOf(t, DIGITS); }},
        {"services.adjust.appToken",
         [](const std::string& t) {
             return t.size() == 12 && AllOf(t, "abcdefghijklmnopqrstuvwxyz0123456789");
         }},
        {"services.aiHelp.appKey",
         [](const std::string& t) { return t.size() == 48 && IsPrefixedId(t, "app", 32, HEX); }},
        {"services.aiHelp.appId",
         [](const std::string& t) {
             return t.size() == 57 && IsPrefixedId(t, "platform", 36, "0123456789abcdef-");
         }},
    };
    for (const auto& [key, valid] : ids) {
        EXPECT_TRUE(valid(BuildSettings::GetString(key))) << key;
    }
}

TEST_F(BuildSettingsTest, TypedLookUpsNameTheKeyOnError) {
    BuildSettings::LoadText(R"({"a": {"text": "t", "int": -3, "big": 4294967296,
        "list": ["x", "y"], "lists": [["1"], [], ["2", "3"]], "mixed": ["x", 1]}})",
                            "settings.json");
    EXPECT_EQ(BuildSettings::GetString("a.text"), "t");
    EXPECT_EQ(BuildSettings::GetInt("a.int"), -3);
    EXPECT_EQ(BuildSettings::GetStringList("a.list"), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(BuildSettings::GetStringLists("a.lists"),
              (std::vector<std::vector<std::string>>{{"1"}, {}, {"2", "3"}}));
    EXPECT_FALSE(BuildSettings::HasKey("a.text.deeper"));

    struct Case {
        std::function<void()> lookUp;
        bool missing;  // else a wrong type
        const char* key;
    };
    const std::vector<Case> cases = {
        {[] { BuildSettings::GetString("a.absent"); }, true, "a.absent"},
        {[] { BuildSettings::GetString("b.text"); }, true, "b.text"},
        {[] { BuildSettings::GetInt("a.text.deeper"); }, true, "a.text.deeper"},
        {[] { BuildSettings::GetString("a.int"); }, false, "a.int"},
        {[] { BuildSettings::GetInt("a.big"); }, false, "a.big"},
        {[] { BuildSettings::GetInt("a"); }, false, "a"},
        {[] { BuildSettings::GetStringList("a.mixed"); }, false, "a.mixed"},
        {[] { BuildSettings::GetStringLists("a.list"); }, false, "a.list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        try {
            c.lookUp();
            ADD_FAILURE() << "no error";
        } catch (const engine::KeyNotFoundError& e) {
            EXPECT_TRUE(c.missing);
            EXPECT_NE(std::string(e.what()).find(std::string("\"") + c.key + "\""),
                      std::string::npos);
            EXPECT_NE(std::string(e.what()).find("settings.json"), std::string::npos);
        } catch (const engine::FormatError& e) {
            EXPECT_FALSE(c.missing);
            EXPECT_NE(std::string(e.what()).find(std::string("\"") + c.key + "\""),
                      std::string::npos);
        }
    }
}

TEST_F(BuildSettingsTest, TheFileIsFoundByOptionThenEnvironmentThenDefaultPath) {
    const fs::path folder = TempFolder("find");
    const auto write = [](const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    };
    write(folder / "option.json", R"({"from": "option"})");
    write(folder / "env.json", R"({"from": "environment"})");
    write(folder / "config" / "kiln-settings.json", R"({"from": "default"})");
    write(folder / "broken.json", R"({"from": )");
    const std::string env = (folder / "env.json").string();

    WithEnvironment(env.c_str(), folder, [&] {
        BuildSettings::LoadDefault((folder / "option.json").string());
        EXPECT_EQ(BuildSettings::GetString("from"), "option");
        BuildSettings::Clear();
        EXPECT_EQ(BuildSettings::GetString("from"), "environment");  // lazily, on first look-up
    });
    WithEnvironment(nullptr, folder, [&] {
        BuildSettings::Clear();
        EXPECT_EQ(BuildSettings::GetString("from"), "default");
    });
    // Missing files are errors, except the default one.
    const std::string absent = (folder / "absent.json").string();
    WithEnvironment(absent.c_str(), folder, [&] {
        EXPECT_THROW(BuildSettings::LoadDefault(), engine::Error);
        EXPECT_THROW(BuildSettings::LoadDefault(absent), engine::Error);
        EXPECT_THROW(BuildSettings::LoadDefault((folder / "broken.json").string()),
                     engine::FormatError);
    });
    WithEnvironment(nullptr, folder / "config", [&] {
        BuildSettings::Clear();
        EXPECT_FALSE(BuildSettings::HasKey("from"));
        try {
            BuildSettings::GetString("content.developmentUrl");
            ADD_FAILURE() << "no error";
        } catch (const engine::KeyNotFoundError& e) {
            EXPECT_NE(std::string(e.what()).find("no settings file was found"), std::string::npos);
        }
    });
}

TEST_F(BuildSettingsTest, ApplicationInformationComesFromTheSettingsUnlessSet) {
    BuildSettings::LoadText(R"({"application": {"version": "2.3.4",
        "packageIdentifier": "dev.kiln.test", "platform": "Android"}})",
                            "app.json");
    EXPECT_EQ(engine::Application::Version(), "2.3.4");
    EXPECT_EQ(engine::Application::PackageIdentifier(), "dev.kiln.test");
    EXPECT_EQ(engine::Application::PlatformName(), "Android");

    BuildSettings::LoadText(R"({"application": {"version": "2.3.5"}})", "app.json");
    EXPECT_EQ(engine::Application::Version(), "2.3.5");
    EXPECT_EQ(engine::Application::PackageIdentifier(), "");
    EXPECT_EQ(engine::Application::PlatformName(), "Linux");  // what this build is for

    engine::Application::SetVersion("9.9");
    BuildSettings::LoadText(R"({"application": {"version": "1.0"}})", "app.json");
    EXPECT_EQ(engine::Application::Version(), "9.9");
}

}  // namespace
