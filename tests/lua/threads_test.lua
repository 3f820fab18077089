-- The main-thread dispatcher and worker tasks from scripts.
local check = require("check")

local manager = ThreadManager.Instance
check.truthy(manager.IsMainThread, "scripts run on the main thread")
check.truthy(manager == ThreadManager.Instance, "one dispatcher")

-- A callback handed over on the main thread runs at once.
local ran = false
manager:MainThread(function() ran = true end)
check.truthy(ran, "MainThread runs now on the main thread")

-- A delayed call waits for game time.
local fired = false
manager:DealyCall(0.5, function() fired = true end)
kiln.frame(29)
check.equal(fired, false, "before half a second")
kiln.frame(2)
check.equal(fired, true, "after half a second")

-- The step-wise tasks behind MainThread and DealyCall: nothing runs until one is started, and a
-- task runs once.
local wrapped = 0
local wrapper = manager:ActionWrapper(function() wrapped = wrapped + 1 end)
kiln.frame(2)
check.equal(wrapped, 0, "ActionWrapper waits to be started")
manager:MainThread(wrapper)
check.equal(wrapped, 1, "its first step runs when started")
manager:MainThread(wrapper)
kiln.frame(2)
check.equal(wrapped, 1, "a task runs once")

local late = false
local delayed = manager:DealyCallWarp(0.5, function() late = true end)
kiln.frame(40)
check.equal(late, false, "DealyCallWarp waits to be started")
manager:MainThread(delayed)
kiln.frame(29)
check.equal(late, false, "then half a second of game time")
kiln.frame(2)
check.equal(late, true, "and calls")
manager:MainThread(manager:DealyCallWarp(0, nil))  -- nothing to call, nothing breaks
kiln.frame(1)
check.raises("no overload of 'MainThread'", manager.MainThread, manager, 42)

-- Tables with an Update function join the late-frame pass once.
local updater = {count = 0}
function updater:Update() self.count = self.count + 1 end
manager:AddUpdate(updater)
manager:AddUpdate(updater)
kiln.frame(3)
check.equal(updater.count, 3, "updated once per frame")
manager:RemoveUpdate(updater)
kiln.frame(2)
check.equal(updater.count, 3, "no update after removal")

-- Lua functions never run on a worker thread.
check.raises("cannot run on a worker thread", manager.ChildThread, manager, function() end)
local runner = ThreadRuner()
check.raises("cannot run on a worker thread", runner.Task, runner, function() return 1 end)
runner:Update()

-- A task made by scripts: its setters chain on the same object.
local task = ThreadTask(runner)
check.truthy(task:Delay(2) == task, "Delay returns the task")
check.equal(task.DelayTime, 2, "DelayTime")
check.truthy(task:OnComplete(function() end) == task, "OnComplete returns the task")
check.truthy(task:OnError(function(message) end) == task, "OnError returns the task")
check.truthy(task.runner == runner, "its runner")
task:Cancel()

-- Its work fields: empty, and never a Lua function.
check.equal(task.Task, nil, "no work without a result")
check.equal(task.TaskWithResult, nil, "no work with a result")
check.equal(task.ReturnResult, false, "ReturnResult")
check.raises("ThreadTask.Task: a Lua function cannot run on a worker thread",
             function() task.Task = function() end end)
check.raises("ThreadTask.TaskWithResult: a Lua function cannot run on a worker thread",
             function() task.TaskWithResult = function() return 1 end end)
check.raises("function expected", function() task.Task = 3 end)
task.Task = nil
task.TaskWithResult = nil
check.equal(task.Task, nil, "cleared")
