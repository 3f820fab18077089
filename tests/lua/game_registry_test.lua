-- The game-package registry and the message-box data from scripts: runners, lazy registration
-- from the store, refused names, and running a package with a Lua completion (in run-test mode,
-- where updaters finish when they are made).
local check = require("check")

GamePlayManager.ClearAllGame()
AssetUpdateManager.Instance:Clear()

-- MessageBoxParams: made empty and filled, or with its fields in order.
local pressed = {}
local box = MessageBoxParams()
check.equal(box.type, 0, "type default")
check.equal(box.CancelHandle, nil, "no handler until set")
box.type, box.content = 1, "Oops! Network Error!"
box.SureHandle = function() pressed[#pressed + 1] = "sure" end
box.SureHandle()
local full = MessageBoxParams(7, "two buttons", function() pressed[#pressed + 1] = "cancel" end,
    nil, function() pressed[#pressed + 1] = "close" end)
check.equal(full.type, 7, "type")
check.equal(full.content, "two buttons", "content")
check.equal(full.SureHandle, nil, "a nil handler")
full.CancelHandle()
full.CloseHandle()
check.list(pressed, {"sure", "cancel", "close"}, "handlers called")

-- A runner: its path in the store, its version as a version value.
local store = Env.StorePath
FileUtil.DeleteFolder(store .. "luaslot")
AssetConfigHandle.SetLocalVersion("luaslot", "1.0.9.0")
local runner = GameRunner("luaslot")
check.equal(runner.GameName, "luaslot", "GameName")
check.equal(runner.GamePath, store .. "luaslot", "GamePath")
check.equal(runner.GameVersion:ToString(), "1.0.9.0", "installed version")
check.equal(runner.GameVersion.Build, 9, "a version value")
check.equal(runner:CheckVersion("1.0.10"), true, "1.0.10 is newer")
check.equal(runner:CheckVersion("1.0.9"), false, "1.0.9 is older")
check.raises("invalid version", function() runner:CheckVersion("one") end)
runner:UpdateVersion("1.1")
check.equal(AssetConfigHandle.GetLocalVersionInfo("luaslot").version, "1.1", "recorded")

-- Lazy registration: a folder of the store registers its name.
check.equal(GamePlayManager.ExsitsGame("luaslot"), false, "no folder yet")
FileUtil.CreateFolder(store .. "luaslot/data", true)
FileUtil.CoverFile(store .. "luaslot/data/file.txt", "bytes")
check.equal(GamePlayManager.ExsitsGame("luaslot"), true, "registered from its folder")
check.equal(GamePlayManager.ExsitsGame(""), false, "an empty name")
local registered = GamePlayManager.GetGameRunner("luaslot")
check.equal(registered.GameVersion:ToString(), "1.1", "registered at its version")
check.equal(GamePlayManager.AddGameRunner("luaslot"), registered, "one runner per name")
check.raises("no game runner", function() GamePlayManager.GetGameRunner("nosuch") end)
check.equal(GamePlayManager.IsGameLoading("luaslot"), false, "not loading")
check.equal(GamePlayManager.GetGameLoadProgress("luaslot"), nil, "no progress")

-- Refused names: queries answer false or nil, removal raises.
for _, name in ipairs({"..", "../luaslot", "luaslot/data", "a\\b", ".", "a\0b"}) do
    check.equal(GamePlayManager.ExsitsGame(name), false, "ExsitsGame " .. name)
    check.equal(GamePlayManager.NeedLoadGame(name), false, "NeedLoadGame " .. name)
    check.equal(GamePlayManager.AddGameRunner(name), nil, "AddGameRunner " .. name)
    check.raises("invalid game name", function() GamePlayManager.RemoveGame(name) end)
    check.raises("invalid game name", function() GameRunner(name):UnLoad() end)
end
check.equal(FileUtil.ReadFile(store .. "luaslot/data/file.txt", false), "bytes", "nothing deleted")

-- RunGame with a Lua completion; a second run of the finished package completes next frame.
Global.IS_EDITOR = true
local runs = 0
GamePlayManager.RunGame("luaslot", function() runs = runs + 1 end)
check.equal(runs, 1, "completed when the updater finished")
check.equal(GamePlayManager.CurrentGameName, "luaslot", "current game")
GamePlayManager.CurrentGameName = "mainshell"
GamePlayManager.LoadGame("luaslot", function() runs = runs + 1 end)
check.equal(runs, 1, "not before the next frame")
kiln.frame(1)
check.equal(runs, 2, "completed on the next frame")
check.equal(GamePlayManager.CurrentGameName, "luaslot", "current again")
check.equal(GamePlayManager.NeedLoadGame("luaslot"), false, "nothing to load in run-test mode")
Global.IS_EDITOR = false

-- RemoveGame deletes the folder and the installed record; the list forgets the runner.
check.equal(#GamePlayManager.GetListGame(), 1, "one runner")
GamePlayManager.RemoveGame("luaslot")
check.equal(FileUtil.ReadFile(store .. "luaslot/data/file.txt", false), nil, "folder deleted")
check.equal(AssetConfigHandle.GetLocalVersionInfo("luaslot"), nil, "record removed")
check.equal(#GamePlayManager.GetListGame(), 0, "unregistered")
GamePlayManager.LoadGameRunner()

GamePlayManager.CurrentGameName = "mainshell"
AssetUpdateManager.Instance:Clear()
