-- The game timer from scripts.
local check = require("check")

local timer = GameTimer.Instance
check.equal(GameTimer.METHOD.METHOD_FUN, 1, "METHOD_FUN")
check.equal(GameTimer.METHOD.METHOD_ENTERFRAME, 2, "METHOD_ENTERFRAME")
check.truthy(math.abs(GameTimer.SPEED - 1 / 60) < 1e-6, "SPEED is a frame")

-- An interval timer of three runs, one second apart, with its data.
local got = {}
local id = timer:RegisterTimerEvent(1.0, function(data) got[#got + 1] = data end, 3, "payload")
check.truthy(timer:HasTimerEvent(id), "registered")
kiln.frame(59)
check.equal(#got, 0, "runs before a second")
kiln.frame(1)
check.equal(timer:GetTimerRunCount(id), 1, "runs after a second")
kiln.frame(120)
check.list(got, {"payload", "payload", "payload"}, "data of each run")
kiln.frame(1)
check.equal(timer:HasTimerEvent(id), false, "dropped after the last run")
check.equal(timer:GetTimerRunCount(id), 0, "run count of a dropped timer")

-- An enter-frame timer runs every step until unregistered, also from its own callback.
local steps = 0
local frameTimer
frameTimer = timer:RegisterTimerEvent(0, GameTimer.METHOD.METHOD_ENTERFRAME, function()
    steps = steps + 1
    if steps == 5 then timer:UnregisterTimerEvent(frameTimer) end
end, 0, nil)
kiln.frame(10)
check.equal(steps, 5, "enter-frame steps")

-- A faster clock runs timers sooner.
GameTimer.SPEED = 0.5
local fast = 0
timer:RegisterTimerEvent(1.0, function() fast = fast + 1 end, 1, nil)
kiln.frame(2)
check.equal(fast, 1, "run after two steps of half a second")
GameTimer.SPEED = 1 / 60

-- A callback that raises counts as a run, is caught and logged, and the step goes on: a later
-- timer due in the same steps still runs, and the failing one does not repeat at once.
kiln.errors()
local failed, after = 0, 0
local failing = timer:RegisterTimerEvent(0.5, function() failed = failed + 1 error("timer boom") end, 2, nil)
timer:RegisterTimerEvent(0.5, function() after = after + 1 end, 2, nil)
kiln.frame(30)
check.equal(failed, 1, "failing runs after half a second")
check.equal(after, 1, "the later timer ran in the same step")
check.equal(timer:GetTimerRunCount(failing), 1, "the failed run counts")
kiln.frame(30)
check.equal(failed, 2, "failing runs again half a second later")
check.equal(after, 2, "the later timer ran again")
kiln.frame(1)
check.equal(timer:HasTimerEvent(failing), false, "dropped after its two runs")
local errors, count = kiln.errors()
check.equal(count, 2, "caught errors")
check.truthy(errors[1]:find("timer boom", 1, true), "the caught error's text")

-- TimerNode records.
local node = TimerNode(7, 1.5, GameTimer.METHOD.METHOD_FUN, function() end, "d", 2, 0.5, "info")
check.equal(node.m_eventId, 7, "m_eventId")
check.equal(node.m_curCount, 0, "m_curCount")
check.equal(node.m_isValid, true, "m_isValid")
check.equal(node.m_data, "d", "m_data")
check.equal(node.m_info, "info", "m_info")
node.m_curCount = 1
check.equal(node.m_curCount, 1, "m_curCount set")
check.raises("unknown timer kind 3", timer.RegisterTimerEvent, timer, 1, 3, function() end, 1, nil)
timer:ClearAllEvents()
