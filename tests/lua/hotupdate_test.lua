-- The version-service race, the update manager's request and the updater's steps from scripts.
-- The "servers" are folders of the persistent store, read through file:// addresses.
local check = require("check")

local root = Env.StorePath .. "hotupdate-test/"
FileUtil.DeleteFolder(root)
FileUtil.CreateFolder(root, true)
FileUtil.CoverFile(root .. "answer.txt", "the answer")
local good = "file://" .. root .. "answer.txt"
local missing = "file://" .. root .. "missing.txt"

-- A request made by a script.
local request = HttpRequest.Get(good)
check.equal(request.url, good, "url")
request.timeout = 5
check.equal(request.timeout, 5, "timeout")
check.equal(request.isDone, false, "not sent")
request:SendWebRequest()
check.truthy(check.framesUntil(function() return request.isDone end), "request done")
check.equal(request.responseCode, 200, "a file read")
check.equal(request.text, "the answer", "body")
check.equal(request.isNetworkError, false, "no network error")

-- AddRequest and SendRequest: a failing request and a good one; the good one wins.
local race = RaceHttp()
race:AddRequest(HttpRequest.Get(missing))
race:AddRequest(HttpRequest.Get(good))
check.equal(#race.httpRequestList, 2, "two requests added")
check.equal(race.httpRequestList[2].url, good, "in order")
check.equal(race.KeepWaiting, true, "waiting for the added requests")
check.raises("read-only", function() race.httpRequestList = {} end)
race:SendRequest()
check.truthy(check.framesUntil(function() return not race.KeepWaiting end), "the race ends")
check.equal(race.isSuccess, true, "a winner")
check.equal(race.text, "the answer", "winning text")
check.equal(race.Url, good, "winning address")
check.equal(#race.httpRequestList, 0, "the requests are released")

-- InternalRequest on its own: a failure sets the message and counts; a success wins.
local single = RaceHttp()
single:InternalRequest(HttpRequest.Get(missing))
check.truthy(check.framesUntil(function() return single.finishedCount == 1 end), "failure counted")
check.truthy(single.errMsg:find("[OnHttpResp] url=" .. missing .. ", error=", 1, true),
    "failure message: " .. single.errMsg)
check.equal(single.isSuccess, false, "no winner yet")
single:InternalRequest(HttpRequest.Get(good))
check.truthy(check.framesUntil(function() return single.isSuccess end), "success")
check.equal(single.text, "the answer", "text of the success")
check.equal(single.finishedCount, 2, "both counted")

-- A race that scripts let go of keeps running its request until it ends.
local kept = HttpRequest.Get(good)
do
    local dropped = RaceHttp()
    dropped:InternalRequest(kept)
end
collectgarbage()
collectgarbage()
check.truthy(check.framesUntil(function() return kept.isDone end), "the dropped race's request ends")

-- RequestGameUpdataInfo: nothing while a request is marked running; in run-test mode it
-- announces the check and asks nobody.
local manager = AssetUpdateManager.Instance
local checks = {}
-- The event carries an argument: scripts receive it through their global Broadcast.
function Broadcast(eventType, ...)
    if eventType == "CHECK_HOTSERVER" then checks[#checks + 1] = {...} end
end
Global.IS_INITLUA = true
manager.isRequesting = true
manager:RequestGameUpdataInfo()
kiln.frame(1)
check.equal(#checks, 0, "skipped while isRequesting")
manager.isRequesting = false
Global.IS_EDITOR = true
manager:RequestGameUpdataInfo()
kiln.frame(1)
check.equal(#checks, 1, "CHECK_HOTSERVER broadcast")
check.list(checks[1], {""}, "with the argument \"\"")
check.equal(manager.assetGameRoot, nil, "no answer in run-test mode")

-- The updater's first check: in run-test mode it finishes at once, each time it runs.
local finished = 0
local updater = AssetUpdater("luacheck", function() finished = finished + 1 end)
check.equal(finished, 1, "the constructor runs the first check")
updater:CheckDo()
check.equal(finished, 2, "CheckDo runs it again")
Global.IS_EDITOR = false

-- The current lists on a content "server": luacheck is split, its package holds no files.
local server = root .. "server/"
FileUtil.CreateFolder(server, true)
FileUtil.CoverFile(server .. "assetVersion.txt", [[{"assetGameVersions": [
    {"gameName": "luacheck", "version": "3.1", "isSplit": true}]}]])
FileUtil.CoverFile(server .. "assetList.txt",
    [[{"assetNodes": [{"gameName": "luacheck", "assetFiles": []}]}]])
KilnSetting.SetString("HOTSERVERURL", "file://" .. server)
AssetConfigHandle.Clear()
local listed = false
AssetConfigHandle.ReadRemoteFileList(function() listed = true end)
check.truthy(check.framesUntil(function() return listed end), "current file list read")

-- CheckDo against the current version list: the record's isSplit is taken, and with nothing
-- missing the updater finishes.
updater.isSplit = false
updater:CheckDo()
check.truthy(check.framesUntil(function() return finished == 3 end), "finished after the check")
check.equal(updater.isSplit, true, "isSplit from the current version list")
-- A package the current list does not know: the updater stays free and never finishes.
local unknownFinished = false
local unknown = AssetUpdater("lua-unknown", function() unknownFinished = true end)
kiln.frame(2)
check.equal(unknown.state, AssetUpdater.WorkState.FREE, "unknown package stays FREE")
check.equal(unknownFinished, false, "never finishes")

-- OnUpdate records the current version as installed, in both shapes.
local function installed()
    local info = AssetConfigHandle.GetLocalVersionInfo("luacheck")
    return info and info.version
end
AssetConfigHandle.SetLocalVersion("luacheck", "0.1")
updater:OnUpdate()
check.truthy(check.framesUntil(function() return installed() == "3.1" end), "OnUpdate records the version")
AssetConfigHandle.SetLocalVersion("luacheck", "0.1")
updater:OnUpdate(true)
check.truthy(check.framesUntil(function() return installed() == "3.1" end), "OnUpdate(isOvrride)")
updater:Update(true)
check.truthy(check.framesUntil(function() return finished == 4 end), "Update(isOverride) runs the update")

AssetConfigHandle.SetLocalVersion("luacheck", nil)
AssetConfigHandle.Clear()
KilnSetting.Remove("HOTSERVERURL")
KilnSetting.Save()
manager:Clear()
FileUtil.DeleteFolder(root)
