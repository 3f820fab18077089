#include "script/lua_manager.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "core/global.h"
#include "core/messenger.h"
#include "engine/application.h"
#include "engine/engine.h"
#include "lua/vm.h"
#include "script/editor_lua_vm.h"
#include "support/files.h"
#include "support/test_log.h"

namespace fs = std::filesystem;
using kiln::test::WriteFile;

namespace {

// Writes a package with the given entries, replacing any file at `path` in one rename.
void WritePackage(const fs::path& path, const std::map<std::string, std::string>& entries) {
    fs::create_directories(path.parent_path());
    const fs::path temporary = path.string() + ".tmp";
    int error = 0;
    zip_t* archive = zip_open(temporary.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const auto& [name, text] : entries) {
        zip_source_t* source = zip_source_buffer(archive, text.data(), text.size(), 0);
        ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE), 0);
    }
    ASSERT_EQ(zip_close(archive), 0);
    fs::rename(temporary, path);
}

class LuaManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Engine::Reset();
        root = fs::path(std::getenv("KILN_TEST_TMP")) /
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(root);
        engine::Application::SetPersistentDataPath((root / "store").string());
        engine::Application::SetContentPath((root / "content").string());
        Global::IS_EDITOR = false;
        Global::IS_INITLUA = false;
        kiln::test::TestLog().Clear();
        manager = LuaManager::Instance();
    }
    void TearDown() override {
        manager->Reset();
        Global::IS_EDITOR = false;
    }

    fs::path Store() const { return root / "store"; }
    fs::path Package() const { return root / "content" / LuaManager::ScriptPackage; }
    std::string Global(const char* name) { return manager->luaEnv()->GetGlobal<std::string>(name); }

    fs::path root;
    LuaManager* manager = nullptr;
};

TEST_F(LuaManagerTest, RunTestModePrefersLooseFilesAndFallsBackToThePackage) {
    WriteFile(Store() / "Main.lua", "From = 'loose'");
    WritePackage(Package(), {{"Main.lua", "From = 'package'"}, {"Other.lua", "Other = 'package'"}});
    struct Case {
        bool runTest;
        const char* expected;
    };
    for (const Case c : {Case{true, "loose"}, Case{false, "package"}}) {
        Global::IS_EDITOR = c.runTest;
        manager->Reset();
        manager->Initialize();
        manager->StartMain();
        manager->Require("Other");
        EXPECT_EQ(Global("From"), c.expected) << "run-test mode " << c.runTest;
        EXPECT_EQ(Global("Other"), "package");
    }
}

TEST_F(LuaManagerTest, ThePackageIsOpenedOncePerVmAndReleasedByReset) {
    WritePackage(Package(), {{"A.lua", "A = 'first'"}, {"B.lua", "B = 'first'"}});
    manager->Initialize();
    manager->Require("A");
    // A new package on disk is not seen while the VM keeps the one it opened.
    WritePackage(Package(), {{"A.lua", "A = 'second'"}, {"B.lua", "B = 'second'"}});
    manager->Require("B");
    EXPECT_EQ(Global("B"), "first");

    manager->Reset();
    manager->Initialize();
    manager->Require("B");
    EXPECT_EQ(Global("B"), "second");
}

TEST_F(LuaManagerTest, MissingModulesAndScriptErrorsAreLogged) {
    manager->Initialize();
    manager->Require("Nowhere");
    manager->DoString("error('from a chunk')");
    const auto entries = kiln::test::TestLog().Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].level, engine::LogLevel::Error);
    EXPECT_EQ(entries[0].text.rfind("Vessa exception : ", 0), 0u);
    EXPECT_NE(entries[0].text.find("module 'Nowhere' not found"), std::string::npos);
    EXPECT_NE(entries[1].text.find("[string \"chunk\"]:1: from a chunk\n stack traceback:"),
              std::string::npos)
        << entries[1].text;
}

TEST_F(LuaManagerTest, InitializeMakesOneVmUntilReset) {
    manager->Initialize();
    manager->DoString("Marker = 'kept'");
    manager->Initialize();
    EXPECT_EQ(Global("Marker"), "kept");
    manager->Reset();
    EXPECT_EQ(manager->luaEnv(), nullptr);
    EXPECT_FALSE(Global::IS_INITLUA);
    manager->Initialize();
    EXPECT_EQ(Global("Marker"), "");  // a fresh VM
}

TEST_F(LuaManagerTest, TicksAndApplicationEventsReachTheScriptsOnlyWhileTheyRun) {
    WriteFile(Store() / "Main.lua", R"(
        Seen = ''
        function LateUpdate() Seen = Seen .. 'L' end
        function OnApplicationFocus(f) Seen = Seen .. (f and 'F' or 'f') end
        function OnApplicationPause(p) Seen = Seen .. (p and 'P' or 'p') end
        function OnApplicationQuit() Seen = Seen .. 'Q' end
    )");
    Global::IS_EDITOR = true;
    manager->Initialize();
    engine::Engine::SendApplicationFocus(true);  // before StartMain: not sent
    manager->StartMain();
    engine::Engine::RunFrames(2);  // no "Update" global: no call and no failure
    engine::Engine::SendApplicationFocus(false);
    engine::Engine::SendApplicationPause(true);
    engine::Engine::SendApplicationQuit();
    EXPECT_EQ(Global("Seen"), "LLfPQ");
    EXPECT_TRUE(kiln::test::TestLog().Entries().empty());
}

TEST_F(LuaManagerTest, BusEventsReachTheScriptsGlobalBroadcast) {
    WriteFile(Store() / "Main.lua", R"(
        Seen = ''
        function Broadcast(type, a, b) Seen = Seen .. type .. tostring(a) .. tostring(b) .. ';' end
    )");
    Global::IS_EDITOR = true;
    manager->Initialize();
    Messenger::ForceBroadcast("Early", 1);  // before StartMain: host listeners only
    manager->StartMain();
    Messenger::ForceBroadcast("Win", 5, std::string("x"));
    Messenger::ForceBroadcast("Plain");
    EXPECT_EQ(Global("Seen"), "Win5x;Plainnilnil;");
}

TEST_F(LuaManagerTest, GetTableByPathReturnsTheTableTheModuleFunctionMakes) {
    WriteFile(Store() / "Table.lua", "return function() return {answer = 42} end");
    WriteFile(Store() / "Number.lua", "return function() return 42 end");
    Global::IS_EDITOR = true;
    manager->Initialize();
    EXPECT_EQ(manager->GetTableByPath("Table").Get<int>("answer"), 42);
    EXPECT_TRUE(manager->GetTableByPath("Number").IsNil());
    // The path is a module name, never code.
    EXPECT_THROW(manager->GetTableByPath("x') os.exit(3) --"), lua::LuaError);
}

TEST_F(LuaManagerTest, EditorVmLoadsDefinitionsAndAsksForTheMachineListOnce) {
    const fs::path source = root / "source" / "";
    Global::LUA_BASE_PATH() = source.string();
    for (const std::string& name : EditorLuaVM::m_editorNeedLoadLuaFiles) {
        WriteFile(source / (name + ".lua"), "Loaded = (Loaded or '') .. '+'");
    }
    WriteFile(source / "Engine/Runtime/Define/FeatureTypeDefine.lua",
              "return function() return {kind = 'feature'} end");
    WriteFile(source / "Common/CommonInit.lua", R"(
        Loaded = '+'
        Asked = 0
        function GetMachineUIList() Asked = Asked + 1 return {'SlotA', 'SlotB'} end
    )");
    LuaUtilForHost::InitEditor(true);
    EditorLuaVM* editor = EditorLuaVM::Instance();
    EXPECT_EQ(editor->LuaEnv()->GetGlobal<std::string>("Loaded"), "++++");
    EXPECT_EQ(editor->GetMachineUIList(), (std::vector<std::string>{"SlotA", "SlotB"}));
    EXPECT_EQ(editor->GetMachineUIList()->size(), 2u);
    EXPECT_EQ(editor->LuaEnv()->GetGlobal<int>("Asked"), 1);
    EXPECT_EQ(LuaUtilForHost::RunLuaFile("Engine/Runtime/Define/FeatureTypeDefine")
                  .Get<std::string>("kind"),
              "feature");
    // The list is cached until the next Init, which asks the new VM again.
    editor->Destroy();
    EXPECT_EQ(editor->GetMachineUIList()->size(), 2u);
    editor->Init();
    EXPECT_EQ(editor->LuaEnv()->GetGlobal<int>("Asked"), 0);
    EXPECT_EQ(editor->GetMachineUIList()->size(), 2u);
    EXPECT_EQ(editor->LuaEnv()->GetGlobal<int>("Asked"), 1);
}

}  // namespace

namespace {

// The host shapes scripts' functions are turned into: the bus deliveries and the tick forwarder.
TEST(LuaCallbackShapesTest, LuaFunctionsBecomeEveryRegisteredShape) {
    lua::LuaVm vm;
    vm.DoString(R"(
        Seen = ''
        function Record(...) Seen = Seen .. table.concat({...}, ',') .. ';' end
    )");
    vm.GetGlobal<Messenger::BroadcastMethod<int>>("Record")("A", 1);
    vm.GetGlobal<Messenger::BroadcastMethod<std::string>>("Record")("B", "two");
    vm.GetGlobal<Messenger::BroadcastMethod<float>>("Record")("C", 0.5f);
    vm.GetGlobal<std::function<void()>>("Record")();
    vm.GetGlobal<std::function<void(float)>>("Record")(1.5f);
    vm.GetGlobal<std::function<void(float, float)>>("Record")(2.0f, 0.25f);
    vm.GetGlobal<Callback<int, std::string, double>>("Record")(3, "x", 4.5);
    EXPECT_EQ(vm.GetGlobal<std::string>("Seen"), "A,1;B,two;C,0.5;;1.5;2.0,0.25;3,x,4.5;");
}

}  // namespace

namespace {

// The bus outlives a restart; listeners of the closed VM then do nothing.
TEST(LuaRestartTest, ListenersOfAClosedVmDoNothing) {
    auto vm = std::make_unique<lua::LuaVm>();
    vm->DoString("Heard = 0");
    auto listener = vm->DoString<Callback<>>("return function() Heard = Heard + 1 end");
    Messenger::AddListener("AfterRestart", listener);
    Messenger::ForceBroadcast("AfterRestart");
    EXPECT_EQ(vm->GetGlobal<int>("Heard"), 1);
    vm.reset();
    EXPECT_NO_THROW(Messenger::ForceBroadcast("AfterRestart"));
    Messenger::RemoveListener("AfterRestart", listener);
}

}  // namespace
