-- How scripts see host objects: overloads, identity, inheritance, null handles, errors both ways.
local check = require("check")

-- Overloads by arity and by argument type.
check.equal(Version(1, 2):ToString(), "1.2", "two integers")
check.equal(Version(1, 2, 3):ToString(), "1.2.3", "three integers")
check.equal(Version("4.5.6.7"):ToString(), "4.5.6.7", "a text")
check.raises("no overload of 'Version' takes (boolean)", Version, true)

-- One userdata per object: identity and == hold.
local manager = ThreadManager.Instance
check.truthy(rawequal(manager, ThreadManager.Instance), "same userdata")
check.truthy(LuaManager.Instance ~= manager, "different objects differ")

-- Members of base classes reach derived objects.
check.equal(manager.enabled, true, "Behaviour.enabled on ThreadManager")
check.equal(manager.gameObject.name, "ThreadManager", "the singleton's scene object")
check.truthy(manager.gameObject.activeInHierarchy, "scene object active")

-- A destroyed engine object reads as null and refuses member calls.
local object = SceneObject("Doomed")
check.equal(object.name, "Doomed", "new scene object")
check.equal(IsNull(object), false, "live object")
Object.DestroyImmediate(object)
check.truthy(IsNull(object), "destroyed object is null")
check.raises("object destroyed", object.SetActive, object, true)
check.raises("object destroyed", function() return object.name end)

-- Host errors become Lua errors with their message; Lua errors in callbacks come back.
check.raises("bad", Version.Parse, "bad")
local ok, message = pcall(Messenger.ForceBroadcast, "Raise")
check.truthy(ok, "no listener, no error")
Messenger.AddListener("Raise", function() error("from the listener") end)
ok, message = pcall(Messenger.ForceBroadcast, "Raise")
check.equal(ok, false, "error came back")
check.truthy(message:find("from the listener", 1, true), "message kept: " .. tostring(message))

-- Wrong arguments are named.
check.raises("integer expected, got string", GameTimer.Instance.GetTimerRunCount, GameTimer.Instance, "x")
check.raises("GameTimer expected, got table", GameTimer.Instance.GetTimerRunCount, {}, 1)
check.raises("is not a member of GameTimer", function() GameTimer.Instance.Nope = 1 end)
check.raises("read-only", function() ThreadManager.Instance.IsMainThread = false end)

-- 64-bit integers stay exact through the host.
local node = TimerNode(1, 0, 1, function() end, 9007199254740993, 0, 0, "")
check.equal(node.m_data, 9007199254740993, "exact integer")
check.equal(math.type(node.m_data), "integer", "still an integer")
