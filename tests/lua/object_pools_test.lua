-- Optimize.ObjectPools from scripts: types are class tables, ids follow the type number.
local check = require("check")
local pools = Optimize.ObjectPools.Instance
local MAX = Optimize.ObjectPools.MAX_OBJECTS

check.equal(MAX, 16777216, "MAX_OBJECTS")
check.equal(Optimize.ObjectPools.Instance, pools, "one instance")

pools:RegisterType(SceneObject)
pools:RegisterType(Transform)
pools:RegisterType(SceneObject) -- again: keeps its number

local a, b = SceneObject("PoolA"), SceneObject("PoolB")
check.equal(pools:RegisterObject(SceneObject, a), 0, "first of the first type")
check.equal(pools:RegisterObject(SceneObject, b), 1, "next of the first type")
check.equal(pools:RegisterObject(Transform, a.transform), MAX, "first of the second type")

-- No id for nil or a destroyed object, and none consumed.
local gone = SceneObject("Gone")
Object.DestroyImmediate(gone)
check.equal(pools:RegisterObject(SceneObject, nil), -1, "nil")
check.equal(pools:RegisterObject(SceneObject, gone), -1, "destroyed")
check.equal(pools:RegisterObject(SceneObject, b), 2, "the id after nil and destroyed")

-- Bad arguments raise.
check.raises("not registered", function() pools:RegisterObject(Behaviour, a) end)
check.raises("takes an engine object", function() pools:RegisterObject(SceneObject, 7) end)
check.raises("takes an engine object", function() pools:RegisterObject(SceneObject, "PoolA") end)

-- Clear keeps the types and their next ids.
pools:Clear()
check.equal(pools:RegisterObject(SceneObject, a), 3, "after Clear")
check.equal(pools:RegisterObject(Transform, b.transform), MAX + 1, "after Clear, second type")

-- A type is a class table.
check.raises("bad argument", function() pools:RegisterType("SceneObject") end)
check.raises("bad argument", function() pools:RegisterType({}) end)
