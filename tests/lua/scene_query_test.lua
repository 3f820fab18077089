-- Scene queries from scripts: a type is its class table or its registered name.
local check = require("check")

-- QueryRoot
--   QueryA            (updater ua)
--     QueryHidden     inactive (updater uh)
--   QueryB            (updater ub)
local root = SceneObject("QueryRoot")
local a = SceneObject("QueryA")
a.parent = root
local hidden = SceneObject("QueryHidden")
hidden.parent = a
local b = SceneObject("QueryB")
b.parent = root
hidden:SetActive(false)

-- Added by class table or by name; what comes back is an object of its own class.
local ua = a:AddComponent(LuaUpdater)
local uh = hidden:AddComponent("LuaUpdater")
local ub = b:AddComponent(LuaUpdater)
check.truthy(ua.Restart ~= nil, "an added LuaUpdater has its methods")
check.equal(uh.gameObject, hidden, "added to the inactive object")

-- One type, seen by its class table, its name and its bases.
check.equal(a:GetComponent(LuaUpdater), ua, "by class table")
check.equal(a:GetComponent("LuaUpdater"), ua, "by name")
check.equal(a:GetComponent(Behaviour), ua, "by a base class")
check.equal(a:GetComponent("Transform"), a.transform, "the transform by name")
check.equal(ua:GetComponent(Transform), a.transform, "asked of a component")
check.list(a:GetComponents(Component), {a.transform, ua}, "every component in order")
for _, name in ipairs({"NoSuchType", "", "luaupdater"}) do
    check.equal(a:GetComponent(name), nil, "unknown name '" .. name .. "'")
    check.list(a:GetComponents(name), {}, "unknown name '" .. name .. "'")
end

-- Children depth-first in sibling order, inactive objects only when asked.
check.list(root:GetComponentsInChildren(LuaUpdater), {ua, ub}, "active children")
check.list(root:GetComponentsInChildren(LuaUpdater, true), {ua, uh, ub}, "with inactive ones")
check.equal(root:GetComponentInChildren("LuaUpdater"), ua, "first in children")
check.equal(hidden:GetComponentInChildren(LuaUpdater), nil, "an inactive object itself")
check.equal(hidden:GetComponentInChildren(LuaUpdater, true), uh, "asked for inactive ones")
check.equal(ub:GetComponentInChildren(LuaUpdater), ub, "from a component")

-- Parents nearest first.
check.equal(hidden:GetComponentInParent(LuaUpdater), ua, "inactive object passed over")
check.equal(hidden:GetComponentInParent(LuaUpdater, true), uh, "itself when asked")
check.list(hidden:GetComponentsInParent(Transform, true),
           {hidden.transform, a.transform, root.transform}, "the chain up")

-- Objects by name or path, active ones only.
check.equal(SceneObject.Find("QueryB"), b, "by name")
check.equal(SceneObject.Find("QueryRoot/QueryA"), a, "by path")
check.equal(SceneObject.Find("/QueryA"), nil, "QueryA is no root")
check.equal(SceneObject.Find("QueryHidden"), nil, "inactive")

-- Refusals name the fault.
check.raises("no type is registered as 'NoSuchType'", a.AddComponent, a, "NoSuchType")
check.raises("Behaviour is abstract", a.AddComponent, a, Behaviour)
check.raises("HttpRequest is not a component type", a.GetComponent, a, HttpRequest)
check.raises("SceneObject is not a component type", a.AddComponent, a, "SceneObject")
check.raises("class table or type name expected, got number", a.GetComponent, a, 3)
check.raises("bad argument #1 to 'GetComponentsInChildren' (class table or type name expected, got no value)",
             function() return a:GetComponentsInChildren() end)
check.raises("exactly one Transform", a.AddComponent, a, Transform)
check.raises("a Transform cannot be destroyed alone", b.DestroyComponent, b, Transform)

-- Destroying by type waits for the frame's end.
check.equal(b:DestroyComponent(LuaUpdater), true, "one to destroy")
check.equal(b:GetComponent(LuaUpdater), ub, "still there this frame")
kiln.frame(1)
check.equal(b:GetComponent(LuaUpdater), nil, "gone after the frame")
check.equal(b:DestroyComponent("LuaUpdater"), false, "none left")

Object.DestroyImmediate(root)
check.truthy(IsNull(ua), "gone with its tree")
