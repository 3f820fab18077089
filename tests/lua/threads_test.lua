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
check.equal(task.HasTask, false, "no work from scripts")
check.truthy(task.runner == runner, "its runner")
task:Cancel()
