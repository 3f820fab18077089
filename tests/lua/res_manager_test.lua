-- ResManager from scripts, on packages kiln pack made from tests/lua/assets into the store.
local check = require("check")

check.equal(Lumora.GAME.Mainshell, 0, "GAME.Mainshell")
check.equal(Lumora.GAME.Brisal, 1, "GAME.Brisal")
local node = Lumora.GameplayAsset()
node.gameName = "brisal"
node.pathArrStr = {"brisal/UI/Reel.prefab"}
local setting = Lumora.GameAssetSetting()
setting.gameplayAsset.gameplayNodes = {node}
check.equal(setting.gameplayAsset.gameplayNodes[1].pathArrStr[1], "brisal/UI/Reel.prefab", "records")
local manual = Lumora.ManualDependAsset()
manual.AttachedGame = Lumora.GAME.Brisal
check.equal(manual.AttachedGame, 1, "AttachedGame")

local ready = false
ResManager.Instance:Initalize(function() ready = true end, function(message) error(message) end)
check.truthy(ready, "initialised")
-- The singleton fills the type table when it is made.
check.equal(ResManager.typeDict[".prefab"], "TemplateAsset", "typeDict .prefab")
check.equal(ResManager.typeDict[".png"], "Sprite", "typeDict .png")

-- Synchronous loads, by path and by type (a class table).
local text = ResManager.Load("mainshell/UI/Boot/Hello.txt")
check.equal(text.text, "hello boot", "text")
check.equal(text.name, "Hello", "asset name")
check.truthy(ResManager.Load("mainshell/UI/Boot/Hello.txt", TextAsset) == text, "same object")
check.equal(ResManager.Load("mainshell/UI/Boot/Hello.txt", Sprite), nil, "not a sprite")
check.equal(ResManager.Load("mainshell/UI/Boot/Missing.txt"), nil, "missing")
check.raises("not an asset type", ResManager.Load, "mainshell/UI/Boot/Hello.txt", LoaderQueue)

local sprite = ResManager.Load("mainshell/UI/Common/Atlas.png", Sprite)
check.equal(sprite.width, 4, "sprite width")
check.equal(sprite.height, 3, "sprite height")
check.list(sprite.pivot, {0, 1}, "pivot from the sidecar")
check.list(sprite.border, {1, 1, 1, 0}, "nine-slice borders")
local material = ResManager.Load("mainshell/UI/Common/Clip.mat", Material)
check.equal(material.shaderName, "UI/Clip", "material shader")
check.equal(material:GetFloat("_ClipWeight"), 0.5, "float property")
check.list(material:GetVector("_Color"), {1, 0, 0, 1}, "vector property")
check.equal(material:GetFloat("_Missing"), nil, "absent property")

-- Asynchronous loads: at once when loaded, else in a later frame.
local calls = {}
ResManager.LoadAsync("mainshell/UI/Boot/Hello.txt", function(url, object, extra)
    calls[#calls + 1] = url .. ":" .. object.text .. ":" .. extra
end, "now")
check.list(calls, {"mainshell/UI/Boot/Hello.txt:hello boot:now"}, "loaded: called back at once")
local template
ResManager.LoadAsync("mainshell/UI/Boot/BootLoading.prefab", function(url, object) template = object end)
check.equal(template, nil, "not loaded yet")
kiln.frame(1)
check.equal(template.text, '{"name": "BootLoading", "active": false}', "template text")

-- A group load with a path named twice calls back once, one entry per path.
local groups = 0
local results
ResManager.LoadAssetAsyncByGroup({"mainshell/UI/Boot/Hello.txt", "mainshell/UI/Common/Clip.mat",
                                  "mainshell/UI/Boot/Hello.txt"}, function(urls, loaded, extra)
    groups = groups + 1
    results = loaded
    check.equal(#urls, 3, "the paths as given")
    check.equal(extra, 42, "extra")
end, 42)
kiln.frame(2)
check.equal(groups, 1, "one group callback")
check.truthy(results["mainshell/UI/Boot/Hello.txt"] == text, "group text")
check.truthy(results["mainshell/UI/Common/Clip.mat"] == material, "group material")

-- Spawning a template saved inactive gives an active instance named like the template.
local spawned
ResManager.Spawn("mainshell/UI/Boot/BootLoading.prefab", function(instance) spawned = instance end)
check.equal(spawned.name, "BootLoading", "spawned: the template was loaded")
check.truthy(spawned.activeSelf, "spawned active")
ResManager.Despawn(spawned)
ResManager.Despawn(spawned)
kiln.frame(1)
check.truthy(IsNull(spawned), "despawned")

-- Unloaded assets read as null through their handles.
ResManager.Unload("mainshell/UI/Boot/Hello.txt")
check.truthy(IsNull(text), "unloaded text")
check.equal(IsNull(sprite), false, "sprite still loaded")
ResManager.UnloadAll()
check.truthy(IsNull(sprite), "UnloadAll")
check.truthy(IsNull(material), "UnloadAll")
