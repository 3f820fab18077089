-- The main module of the script tests: defines the globals the runtime calls.
MainLoaded = true
Ticks = {update = 0, late = 0, fixed = 0, events = {}}

function Update(deltaTime, unscaledDeltaTime)
    Ticks.update = Ticks.update + 1
    Ticks.lastDelta = deltaTime
end
function LateUpdate() Ticks.late = Ticks.late + 1 end
function FixedUpdate(step) Ticks.fixed = Ticks.fixed + 1 end
function Broadcast(eventType, ...)
    Ticks.events[#Ticks.events + 1] = table.concat({eventType, ...}, " ")
end
function OnApplicationQuit() end
function OnApplicationFocus(hasFocus) end
function OnApplicationPause(paused) end
