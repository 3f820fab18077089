-- The download queue, the updaters and the update manager from scripts.
local check = require("check")

-- Enumerations.
check.equal(LoadState.Init, 0, "LoadState.Init")
check.equal(LoadState.LoadComplete, 3, "LoadState.LoadComplete")
check.equal(LoaderQueue.WorkState.Canceled, 4, "WorkState.Canceled")
check.equal(LoaderQueue.WorkPriority.Height, 1, "WorkPriority.Height")
check.equal(AssetUpdater.WorkState.FINISH, 3, "AssetUpdater.WorkState.FINISH")
check.equal(LoaderQueue.MaxLoadCount, 5, "five transfers at once")
check.equal(Loader.MaxRetryTimes, 3, "three retries")

-- A loader before its first attempt.
local loader = Loader("games/a.kiln3d")
check.equal(loader.uri, "games/a.kiln3d", "uri")
check.equal(loader.Status, LoadState.Init, "Init")
check.equal(loader.isDone, false, "not done")
check.equal(loader.Progress, 0, "no request, no progress")
check.equal(loader.downloadedBytes, 0, "nothing received")
check.equal(loader.error, nil, "no error")
local seen = {}
local function onStatus(status, l)
    check.truthy(l == loader, "the event names its loader")
    seen[#seen + 1] = status
end
local function other(status) seen[#seen + 1] = -status end
loader:add_OnStatusChange(onStatus)
loader:add_OnStatusChange(other)
loader.Status = LoadState.LoadFail
check.list(seen, {LoadState.LoadFail, -LoadState.LoadFail}, "every write of Status is an event")
check.equal(loader.isDone, true, "failed is done")
loader:remove_OnStatusChange(onStatus)
loader.Status = LoadState.Loading
check.list(seen, {LoadState.LoadFail, -LoadState.LoadFail, -LoadState.Loading},
           "the removed function hears nothing, the other still does")
loader:remove_OnStatusChange(onStatus)  -- not subscribed any more: nothing happens
loader:remove_OnStatusChange(other)
loader.Status = LoadState.Init
check.equal(#seen, 3, "no subscriber left")
check.equal(loader.AddStatusChange, nil, "the event is add_OnStatusChange / remove_OnStatusChange")

-- An empty group completes nothing and starts nothing.
local group = LoaderQueue.Load({}, "luagroup")
check.equal(group.name, "luagroup", "group name")
check.equal(group.State, LoaderQueue.WorkState.Wait, "Load leaves the group waiting")
check.equal(group.LoadInfo.gameName, "luagroup", "LoadInfo names the group")
group:Start()
check.equal(LoaderQueue._curLoadCount, 0, "nothing running")

-- A download from a file:// content folder: the group's instance Load, its Completed
-- property and the loader's events.
local remote = Env.StorePath .. "resources-remote/"
FileUtil.CreateFolder(remote, true)
FileUtil.DeleteFolder(Env.StorePath .. "res")
FileUtil.CreateFolderForFile(remote .. "res/a")
FileUtil.CoverFile(remote .. "res/a", "alpha")
FileUtil.CoverFile(remote .. "res/b", "bravo!")
FileUtil.CoverFile(remote .. "assetList.txt", string.format([[{"assetNodes": [
    {"gameName": "res", "assetFiles": [
        {"fileName": "res/a", "md5": "%s", "size": 5},
        {"fileName": "res/b", "md5": "%s", "size": 6}]}]}]],
    Util.MD5String("alpha"), Util.MD5String("bravo!")))
KilnSetting.SetString("HOTSERVERURL", "file://" .. remote)
local listed = false
AssetConfigHandle.ReadRemoteFileList(function() listed = true end)
check.truthy(check.framesUntil(function() return listed end, 600), "current file list read")

local queue = LoaderQueue.Load({}, "luaload")
LoaderQueue.MaxLoadCount = 0  -- nothing starts until the checks below are done
local first = queue:Load("res/a", LoaderQueue.WorkPriority.Low)
local second = queue:Load("res/b", LoaderQueue.WorkPriority.Height)
check.equal(first.uri, "res/a", "Load returns the file's loader")
check.truthy(queue:Load("res/a", LoaderQueue.WorkPriority.Low) == first,
    "one loader per file name until it completes")
check.raises("res/none", function() return queue:Load("res/none", LoaderQueue.WorkPriority.Low) end)
local states = {}
first:add_OnStatusChange(function(status) states[#states + 1] = status end)

check.equal(queue.Completed, nil, "no completion callback yet")
local completedWith = {}
queue.Completed = function(g) completedWith[#completedWith + 1] = g end
check.equal(type(queue.Completed), "function", "Completed reads back as a function")
queue.Completed = nil
check.equal(queue.Completed, nil, "setting nil clears it")
queue.Completed = function(g) completedWith[#completedWith + 1] = g end
local also = 0
queue:AddCompleted(function() also = also + 1 end)

LoaderQueue.MaxLoadCount = 5
queue:Start()
check.truthy(check.framesUntil(function() return #completedWith > 0 end, 600), "the group completes")
check.equal(#completedWith, 1, "Completed runs once")
check.truthy(completedWith[1] == queue, "with the group")
check.equal(also, 1, "an added callback runs too")
check.equal(states[#states], LoadState.LoadComplete, "the loader's last event")
check.equal(FileUtil.ReadFile(Env.StorePath .. "res/a", false), "alpha", "first installed")
check.equal(FileUtil.ReadFile(Env.StorePath .. "res/b", false), "bravo!", "second installed")
check.equal(queue.LoadInfo.downloaded, 11, "all bytes in")
check.equal(queue.LoadInfo.total, 11, "of all bytes")
check.equal(queue.State, LoaderQueue.WorkState.Success, "the group is done")
AssetConfigHandle.Clear()
KilnSetting.Remove("HOTSERVERURL")
FileUtil.DeleteFolder(remote)
FileUtil.DeleteFolder(Env.StorePath .. "res")

-- A race with no request is over at once.
local race = RaceHttp()
check.equal(race.KeepWaiting, false, "nothing to wait for")
check.equal(race.text, "", "no text")
check.equal(race.isSuccess, false, "no winner")

-- The registry: in run-test mode an updater finishes at once.
local manager = AssetUpdateManager.Instance
check.equal(manager:AddUpdater("", nil), nil, "no updater without a name")
Global.IS_EDITOR = true
local finished = 0
local updater = manager:AddUpdater("luaslot", function() finished = finished + 1 end)
check.equal(finished, 1, "finished at once")
check.truthy(updater.IsFinish, "IsFinish")
check.equal(updater.state, AssetUpdater.WorkState.FINISH, "state FINISH")
check.equal(updater.AssetUpdaterDownloadInfo.total, 1, "default progress record")
check.truthy(manager:GetUpdater("luaslot") == updater, "registered")
manager:AddUpdater("luaslot", function() finished = finished + 10 end)
check.equal(finished, 1, "a second AddUpdater calls nothing")
local done = false
manager:GetHotUpdateInfo(function() done = true end)
kiln.frame(3)
check.truthy(done, "the query ends in run-test mode without asking anybody")
check.equal(manager:HasHotupdateInfo(), false, "no answer")
Global.IS_EDITOR = false
manager:Clear()
check.equal(manager:HasUpdater("luaslot"), false, "Clear removes every updater")
check.raises("", function() return manager.UpdateType end)
