// Build settings: the development settings file of the repository, typed look-ups and their
// errors, the built-in defaults, how the file that overrides them is found and merged, and the
// application values taken from it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "engine/application.h"
#include "engine/build_settings.h"
#include "engine/errors.h"
#include "support/files.h"

namespace {

using kiln::test::WriteFile;

namespace fs = std::filesystem;
using engine::BuildSettings;

fs::path TempFolder(const std::string& name) {
    const char* tmp = std::getenv("KILN_TEST_TMP");
    const fs::path folder = fs::path(tmp ? tmp : "/tmp") / "build_settings" / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// Sets environment variables (null: unset) for the life of the object.
class Environment {
public:
    Environment(std::initializer_list<std::pair<const char*, const char*>> values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name);
            m_saved.push_back({name, old != nullptr, old != nullptr ? old : ""});
            value != nullptr ? setenv(name, value, 1) : unsetenv(name);
        }
    }
    ~Environment() {
        for (const Saved& saved : m_saved) {
            saved.set ? setenv(saved.name, saved.value.c_str(), 1) : unsetenv(saved.name);
        }
    }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

private:
    struct Saved {
        const char* name;
        bool set;
        std::string value;
    };
    std::vector<Saved> m_saved;
};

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
        "list": ["x", "y"], "lists": [["1"], [], ["2", "3"]], "mixed": ["x", 1],
        "real": 2.5, "yes": true}})",
                            "settings.json");
    EXPECT_EQ(BuildSettings::GetString("a.text"), "t");
    EXPECT_EQ(BuildSettings::GetInt("a.int"), -3);
    EXPECT_EQ(BuildSettings::GetNumber("a.real"), 2.5);
    EXPECT_EQ(BuildSettings::GetNumber("a.int"), -3.0);
    EXPECT_TRUE(BuildSettings::GetBool("a.yes"));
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
        {[] { BuildSettings::GetInt("a.real"); }, false, "a.real"},
        {[] { BuildSettings::GetNumber("a.text"); }, false, "a.text"},
        {[] { BuildSettings::GetNumber("a.yes"); }, false, "a.yes"},
        {[] { BuildSettings::GetBool("a.int"); }, false, "a.int"},
        {[] { BuildSettings::GetBool("a.absent"); }, true, "a.absent"},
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

// The defaults are compiled in: they do not depend on the working folder, and they are the
// repository's file (which ctest names in $KILN_SETTINGS).
TEST_F(BuildSettingsTest, TheDefaultsAreBuiltInAndAreTheRepositoryFile) {
    const fs::path folder = TempFolder("built-in");
    const fs::path oldCwd = fs::current_path();
    const std::string repositoryFile = std::getenv("KILN_SETTINGS");
    fs::current_path(folder);
    {
        const Environment environment{
            {"KILN_SETTINGS", nullptr}, {"XDG_CONFIG_HOME", nullptr}, {"HOME", folder.c_str()}};
        BuildSettings::LoadDefault();
    }
    fs::current_path(oldCwd);
    EXPECT_EQ(BuildSettings::Path(), "");
    const char* keys[] = {"application.version", "content.developmentUrl", "statistics.serverUrl",
                          "services.aiHelp.appKey"};
    std::vector<std::string> builtIn;
    for (const char* key : keys) {
        builtIn.push_back(BuildSettings::GetString(key));
    }
    EXPECT_EQ(BuildSettings::GetStringLists("versionService.defaultHotDomains").size(), 4u);
    try {
        BuildSettings::GetString("absent");
        ADD_FAILURE() << "no error";
    } catch (const engine::KeyNotFoundError& e) {
        EXPECT_NE(std::string(e.what()).find("built-in"), std::string::npos) << e.what();
    }
    BuildSettings::Load(repositoryFile);
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        EXPECT_EQ(BuildSettings::GetString(keys[i]), builtIn[i]) << keys[i];
    }
}

TEST_F(BuildSettingsTest, TheFirstFileOfOptionEnvironmentAndUserFolderOverridesTheDefaults) {
    const fs::path folder = TempFolder("find");
    WriteFile(folder / "option.json", R"({"from": "option"})");
    WriteFile(folder / "env.json", R"({"from": "environment"})");
    WriteFile(folder / "xdg" / "kiln" / "kiln-settings.json", R"({"from": "xdg"})");
    WriteFile(folder / "home" / ".config" / "kiln" / "kiln-settings.json", R"({"from": "home"})");
    const std::string option = (folder / "option.json").string();
    const std::string env = (folder / "env.json").string();
    const std::string xdg = (folder / "xdg").string();
    const std::string home = (folder / "home").string();
    const std::string emptyHome = (folder / "nobody").string();

    struct Case {
        const char* name;
        std::string option;
        const char* env;
        const char* xdg;
        const char* home;
        const char* from;  // null: the defaults alone
    };
    const std::vector<Case> cases = {
        {"option first", option, env.c_str(), xdg.c_str(), home.c_str(), "option"},
        {"then KILN_SETTINGS", "", env.c_str(), xdg.c_str(), home.c_str(), "environment"},
        {"empty KILN_SETTINGS is unset", "", "", xdg.c_str(), home.c_str(), "xdg"},
        {"then XDG_CONFIG_HOME", "", nullptr, xdg.c_str(), home.c_str(), "xdg"},
        {"then ~/.config", "", nullptr, nullptr, home.c_str(), "home"},
        {"a relative XDG_CONFIG_HOME is ignored", "", nullptr, "xdg", home.c_str(), "home"},
        {"no user file", "", nullptr, nullptr, emptyHome.c_str(), nullptr},
        {"no home either", "", nullptr, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Environment environment{
            {"KILN_SETTINGS", c.env}, {"XDG_CONFIG_HOME", c.xdg}, {"HOME", c.home}};
        BuildSettings::LoadDefault(c.option);
        if (c.from != nullptr) {
            EXPECT_EQ(BuildSettings::GetString("from"), c.from);
            EXPECT_NE(BuildSettings::Path(), "");
        } else {
            EXPECT_FALSE(BuildSettings::HasKey("from"));
            EXPECT_EQ(BuildSettings::Path(), "");
        }
        // Over the defaults.
        EXPECT_TRUE(BuildSettings::HasKey("versionService.defaultHotDomains"));
        BuildSettings::Clear();
    }
    // Without an explicit load, the first look-up loads the same way.
    const Environment environment{
        {"KILN_SETTINGS", env.c_str()}, {"XDG_CONFIG_HOME", nullptr}, {"HOME", nullptr}};
    EXPECT_EQ(BuildSettings::GetString("from"), "environment");
    EXPECT_EQ(BuildSettings::Path(), env);
}

// A file overrides only what it holds: objects merge, other values replace, null removes.
TEST_F(BuildSettingsTest, AFileOverridesOnlyTheKeysItHolds) {
    const fs::path folder = TempFolder("merge");
    const std::string defaultsFile = std::getenv("KILN_SETTINGS");
    BuildSettings::Load(defaultsFile);
    const std::string version = BuildSettings::GetString("application.version");
    const std::string thinking = BuildSettings::GetString("services.thinkingAnalytics.projectId");

    WriteFile(folder / "part.json", R"({"content": {"developmentUrl": "http://other/"},
        "application": {"packageIdentifier": "dev.kiln.other"},
        "versionService": {"defaultHotDomains": [["a:1"]]},
        "services": {"bugly": null}})");
    BuildSettings::Load((folder / "part.json").string());
    EXPECT_EQ(BuildSettings::GetString("content.developmentUrl"), "http://other/");
    EXPECT_EQ(BuildSettings::GetString("application.packageIdentifier"), "dev.kiln.other");
    EXPECT_EQ(BuildSettings::GetString("application.version"), version);
    EXPECT_EQ(BuildSettings::GetStringLists("versionService.defaultHotDomains"),
              (std::vector<std::vector<std::string>>{{"a:1"}}));
    EXPECT_FALSE(BuildSettings::HasKey("services.bugly.appId"));
    EXPECT_EQ(BuildSettings::GetString("services.thinkingAnalytics.projectId"), thinking);
    try {
        BuildSettings::GetString("services.bugly.appId");
        ADD_FAILURE() << "no error";
    } catch (const engine::KeyNotFoundError& e) {
        EXPECT_NE(std::string(e.what()).find("part.json"), std::string::npos) << e.what();
    }
}

// A file that does not serve is an error naming the file, where it was named and the fix.
TEST_F(BuildSettingsTest, BadFilesNameTheFileAndTheFix) {
    const fs::path folder = TempFolder("bad");
    WriteFile(folder / "broken.json", R"({"from": )");
    WriteFile(folder / "list.json", R"(["not", "an", "object"])");
    WriteFile(folder / "xdg" / "kiln" / "kiln-settings.json", R"({"a": 1,})");
    fs::create_directories(folder / "folder.json");
    const std::string absent = (folder / "absent.json").string();
    const std::string xdg = (folder / "xdg").string();

    struct Case {
        const char* name;
        std::string option;
        const char* env;
        std::vector<std::string> parts;  // in the message
        bool format;                     // FormatError, else Error
    };
    const std::vector<Case> cases = {
        {"missing option file", absent, nullptr, {absent, "--settings", "No such file"}, false},
        {"missing environment file",
         "",
         absent.c_str(),
         {absent, "KILN_SETTINGS", "unset it"},
         false},
        {"a folder", (folder / "folder.json").string(), nullptr, {"folder.json", "folder"}, false},
        {"broken JSON",
         (folder / "broken.json").string(),
         nullptr,
         {"broken.json", "not valid JSON", "line 1"},
         true},
        {"not an object", (folder / "list.json").string(), nullptr, {"list.json", "object"}, true},
        {"broken user file", "", nullptr, {"kiln-settings.json", "remove it"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Environment environment{{"KILN_SETTINGS", c.env}, {"XDG_CONFIG_HOME", xdg.c_str()}};
        try {
            BuildSettings::LoadDefault(c.option);
            ADD_FAILURE() << "no error";
        } catch (const engine::Error& e) {
            EXPECT_EQ(dynamic_cast<const engine::FormatError*>(&e) != nullptr, c.format)
                << e.what();
            for (const std::string& part : c.parts) {
                EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
            }
        }
    }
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
