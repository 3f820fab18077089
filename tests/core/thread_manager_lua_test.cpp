// The dispatcher and the worker tasks as scripts see them: tables in the update list, the
// step-wise tasks of ActionWrapper and DealyCallWarp, and the work fields of ThreadTask.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/lua_core.h"
#include "core/thread_manager.h"
#include "core/thread_task.h"
#include "engine/engine.h"
#include "engine/lua_engine.h"
#include "lua/lua_error.h"
#include "lua/vm.h"
#include "lua/vm_core.h"

namespace {

using engine::Engine;

class ThreadManagerLuaTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Reset();
        lua::ExportEngine(vm->State());
        ExportCore(vm->State());
    }
    void TearDown() override {
        vm.reset();
        Engine::Reset();
    }

    std::string ErrorOf(const std::string& chunk) {
        try {
            vm->DoString(chunk);
        } catch (const lua::LuaError& e) {
            return e.what();
        }
        return "no error";
    }

    std::unique_ptr<lua::LuaVm> vm = std::make_unique<lua::LuaVm>();
};

TEST_F(ThreadManagerLuaTest, TablesInTheUpdateListLeaveItWithTheirVm) {
    vm->DoString(R"(
        counted = {n = 0}
        function counted:Update() self.n = self.n + 1 end
        ThreadManager.Instance:AddUpdate(counted)
        ThreadManager.Instance:AddUpdate(counted)
    )");
    Engine::Frame();
    EXPECT_EQ(vm->DoString<int>("return counted.n"), 1);

    const std::weak_ptr<lua::VmCore> core = lua::VmCore::SharedOf(vm->State());
    vm.reset();
    EXPECT_TRUE(core.expired()) << "an adapter outlived its VM";
    Engine::RunFrames(2);  // the pass calls nothing of it (a freed adapter would show under ASan)
}

TEST_F(ThreadManagerLuaTest, ATableListedByAReplacedDispatcherMovesToTheNewOne) {
    vm->DoString(R"(
        counted = {n = 0}
        function counted:Update() self.n = self.n + 1 end
        ThreadManager.Instance:AddUpdate(counted)
    )");
    Engine::Reset();  // the dispatcher goes before the VM
    vm->DoString("ThreadManager.Instance:AddUpdate(counted)");
    Engine::RunFrames(2);
    EXPECT_EQ(vm->DoString<int>("return counted.n"), 2);
    vm->DoString("ThreadManager.Instance:RemoveUpdate(counted)");
    Engine::Frame();
    EXPECT_EQ(vm->DoString<int>("return counted.n"), 2);
}

TEST_F(ThreadManagerLuaTest, ActionWrapperAndDealyCallWarpAreTasksToStart) {
    vm->DoString(R"(
        calls = {}
        local manager = ThreadManager.Instance
        wrapped = manager:ActionWrapper(function() calls[#calls + 1] = 'wrapped' end)
        delayed = manager:DealyCallWarp(0.5, function() calls[#calls + 1] = 'delayed' end)
    )");
    const auto calls = [this] {
        return vm->DoString<std::string>("return table.concat(calls, ' ')");
    };
    Engine::Frame(1.0);
    EXPECT_EQ(calls(), "") << "nothing runs before MainThread starts them";

    vm->DoString(
        "ThreadManager.Instance:MainThread(delayed) ThreadManager.Instance:MainThread(wrapped)");
    EXPECT_EQ(calls(), "wrapped") << "a first step runs when the task starts";
    Engine::Frame(0.25);
    EXPECT_EQ(calls(), "wrapped");
    Engine::Frame(0.25);
    EXPECT_EQ(calls(), "wrapped delayed") << "after half a second of game time";

    vm->DoString("ThreadManager.Instance:MainThread(wrapped)");
    Engine::RunFrames(2);
    EXPECT_EQ(calls(), "wrapped delayed") << "a task runs once";
}

TEST_F(ThreadManagerLuaTest, WorkFieldsShowTheHostsWorkAndRefuseLuaFunctions) {
    auto runner = std::make_shared<ThreadRuner>();
    auto task = std::dynamic_pointer_cast<ThreadTask>(runner->Task([] { return 5; }));
    ASSERT_NE(task, nullptr);
    vm->SetGlobal("task", task);
    EXPECT_TRUE(vm->DoString<bool>(
        "return task.ReturnResult and task.Task == nil and task.TaskWithResult() == 5"));

    const struct {
        const char* chunk;
        const char* error;
    } refused[] = {
        {"task.TaskWithResult = function() return 1 end",
         "ThreadTask.TaskWithResult: a Lua function cannot run on a worker thread"},
        {"task.Task = function() end",
         "ThreadTask.Task: a Lua function cannot run on a worker "
         "thread"},
        {"task.Task = 'work'", "function expected, got string"},
    };
    for (const auto& c : refused) {
        EXPECT_NE(ErrorOf(c.chunk).find(c.error), std::string::npos)
            << c.chunk << " gave: " << ErrorOf(c.chunk);
    }
    EXPECT_TRUE(task->TaskWithResult) << "a refused write changes nothing";

    vm->DoString("task.TaskWithResult = nil");
    EXPECT_FALSE(task->TaskWithResult);
}

}  // namespace
