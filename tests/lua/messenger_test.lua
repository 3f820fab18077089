-- The event bus from scripts: sending, listening, the script-side "Broadcast" and Util.Broadcast.
local check = require("check")

-- Listening and queued delivery.
local calls = 0
local function listener() calls = calls + 1 end
Messenger.AddListener("Spin", listener)
Messenger.Broadcast("Spin")
Messenger.Broadcast("Spin")
check.equal(calls, 0, "calls before the frame")
kiln.frame(1)
check.equal(calls, 2, "calls after the frame")
Messenger.ForceBroadcast("Spin")
check.equal(calls, 3, "forced delivery")
Messenger.RemoveListener("Spin", listener)
Messenger.ForceBroadcast("Spin")
check.equal(calls, 3, "after removal")

-- Every delivery reaches the global Broadcast while the scripts run, with its arguments.
local seen = {}
function Broadcast(eventType, ...)
    seen[#seen + 1] = table.concat({eventType, ...}, ",")
end
Global.IS_INITLUA = true
Messenger.Broadcast("Win", 250, "coins")
Messenger.ForceBroadcast("Jackpot", 1, 2.5, "x")
kiln.frame(1)
check.list(seen, {"Jackpot,1,2.5,x", "Win,250,coins"}, "script deliveries")

-- Util.Broadcast: one to three arguments are passed on, none or more than three give none.
seen = {}
Util.Broadcast("A")
Util.Broadcast("B", 1)
Util.Broadcast("C", 1, 2, 3)
Util.Broadcast("D", 1, 2, 3, 4)
kiln.frame(1)
check.list(seen, {"A", "B,1", "C,1,2,3", "D"}, "Util.Broadcast")

-- A listener that raises: the error reaches the sender of a forced delivery.
Messenger.AddListener("Bad", function() error("listener failed") end)
check.raises("listener failed", Messenger.ForceBroadcast, "Bad")

-- Permanent entries survive Cleanup.
Messenger.AddListener("Keep", listener)
Messenger.AddListener("Drop", listener)
Messenger.MarkAsPermanent("Keep")
Messenger.Cleanup()
check.list(Messenger.permanentMessages, {"Keep"}, "permanent messages")
calls = 0
Messenger.ForceBroadcast("Keep")
Messenger.ForceBroadcast("Drop")
check.equal(calls, 1, "only the permanent listener remains")
check.truthy(Messenger.CreateBroadcastSignatureException("E"):find("different signature", 1, true),
             "signature exception text")
Global.IS_INITLUA = false

-- The registration and removal checks, as scripts call them with their listeners.
local function nop() end
Messenger.OnListenerAdding("Checked", nop)  -- a new event type gets a null entry
check.raises("current listener is null", Messenger.OnListenerRemoving, "Checked", nop)
Messenger.OnListenerRemoved("Checked")  -- the null entry is dropped
Messenger.OnListenerRemoving("Checked", nop)  -- no entry: nothing to check
Messenger.AddListener("Checked", nop)
Messenger.OnListenerAdding("Checked", nop)
Messenger.OnListenerRemoving("Checked", nop)
Messenger.RemoveListener("Checked", nop)

-- The delivery shapes the bridge builds from script functions.
check.list(MessengerExporter.Types,
           {"BroadcastMethod<int>", "BroadcastMethod<string>", "BroadcastMethod<float>"},
           "MessengerExporter.Types")
