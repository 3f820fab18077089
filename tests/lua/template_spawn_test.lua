-- Spawning an object template with nested children through ResManager, from packages kiln pack
-- made from tests/lua/assets, and reading the fields the template set.
local check = require("check")

local ready = false
ResManager.Instance:Initalize(function() ready = true end, function(message) error(message) end)
check.truthy(ready, "initialised")

local path = "mainshell/UI/Boot/Window.prefab"
local window
ResManager.Spawn(path, function(instance) window = instance end)
check.equal(window, nil, "spawned when the template has loaded")
kiln.frame(1)
check.equal(window.name, "Window", "named like the template")
check.equal(window.layer, 5, "layer")
check.truthy(window.activeSelf, "active")
check.truthy(window.transform.sizeDelta == Vector2(400, 300), "root sizeDelta")

local panel = window.transform:Find("Panel")
check.equal(panel.gameObject.name, "Panel", "child")
check.truthy(panel.anchorMin == Vector2(0, 0), "anchorMin")
check.truthy(panel.anchorMax == Vector2(1, 1), "anchorMax")
check.truthy(panel.sizeDelta == Vector2(-20, -20), "sizeDelta")
check.equal(panel.rect.width, 380, "stretched with its parent: width")
check.equal(panel.rect.height, 280, "stretched with its parent: height")

local title = window.transform:Find("Panel/Title")
check.truthy(title.pivot == Vector2(0.5, 1), "pivot")
check.truthy(title.anchoredPosition == Vector2(0, 100), "anchoredPosition")
check.truthy(title.sizeDelta == Vector2(200, 40), "nested sizeDelta")

local marker = window.transform:Find("Marker")
check.equal(marker.gameObject.activeSelf, false, "saved inactive")
check.truthy(marker.localPosition == Vector3(1, 2, 3), "localPosition")
check.truthy(marker.localScale == Vector3(2, 2, 2), "localScale")
check.truthy(math.abs(marker.localEulerAngles.z - 90) < 1e-3, "rotation from Euler degrees")

-- Each instance holds the template; the last despawn unloads it.
local second
ResManager.Spawn(path, function(instance) second = instance end)
check.truthy(second ~= nil and second ~= window, "loaded: a second instance at once")
ResManager.Despawn(window)
ResManager.Despawn(second)
kiln.frame(1)
check.truthy(IsNull(window), "despawned")
check.truthy(IsNull(second), "despawned")
