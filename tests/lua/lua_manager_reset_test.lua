-- LuaManager.Instance:Reset() called by a script, here from a game timer. This file runs in the
-- game VM itself, as the chunk that `kiln lua` calls, so Reset cannot free that VM under it: the
-- manager lets go of the VM at once, the host stops calling into it (its timers fall silent),
-- and its memory is freed once this file's call has returned. The file itself goes on running,
-- and checks the fresh VM that takes its place.
local check = require("check")

local lua = LuaManager.Instance
local timer = GameTimer.Instance
OldVmMark = true

local beats = 0
timer:RegisterTimerEvent(0, GameTimer.METHOD.METHOD_ENTERFRAME, function() beats = beats + 1 end, 0, nil)

local seen
timer:RegisterTimerEvent(0.05, function()
    seen = {hadVm = lua.luaEnv ~= nil}
    lua:Reset()
    seen.vmAfter = lua.luaEnv
    seen.running = Global.IS_INITLUA
    seen.finished = true  -- the timer's own code goes on after the reset
end, 1, nil)

kiln.frame(5)
check.truthy(seen and seen.finished, "the timer ran to its end after Reset")
check.equal(seen.hadVm, true, "a VM before Reset")
check.equal(seen.vmAfter, nil, "no VM after Reset")
check.equal(seen.running, false, "the scripts are marked not running")
local silent = beats
kiln.frame(3)
check.equal(beats, silent, "the host no longer calls into the reset VM")

-- On the next frame the restart path makes a fresh VM.
lua:Initialize()
local fresh = lua.luaEnv
check.truthy(fresh ~= nil, "Initialize makes a new VM")
fresh:DoString("assert(OldVmMark == nil, 'the new VM starts empty')")
lua:StartMain()  -- requires Main.lua beside this file, in the new VM
check.equal(Global.IS_INITLUA, true, "the new VM runs")
kiln.frame(2)
fresh:DoString("assert(Ticks.update == 2, 'the new VM gets the ticks, got ' .. Ticks.update)")
check.equal(OldVmMark, true, "this VM is left as it was until it is freed")
