-- Env, KilnSetting and AssetConfigHandle from scripts. The content server is a folder of the
-- persistent store, read through file:// addresses.
local check = require("check")

-- Env: the rotation, the server code and the paths.
local lists = Env.defaultHotDomains
check.equal(#lists, 4, "four address lists")
Env.hotDomainIndex = 0
for _, expected in ipairs({1, 2, 3, 4, 1}) do
    check.list(Env.defaultHotDomain, lists[expected], "list " .. expected)
end
check.equal(Env.hotDomainIndex, 5, "rotation counter")
Env.hotDomainIndex = math.maxinteger >> 32  -- the largest int, 3 modulo 4
check.list(Env.defaultHotDomain, lists[4], "list at the largest counter")
check.list(Env.defaultHotDomain, lists[1], "the list after it")
check.equal(Env.hotDomainIndex, 1, "rotation counter past the largest int")
check.raises("number 4294967296 does not fit int", function() Env.hotDomainIndex = 2^32 end)
check.equal(Env.hotDomainIndex, 1, "counter kept")
Env.ServerVersion = "1.2.3-1a"
check.equal(Env.ServerCode, 26, "server code")
Env.ServerVersion = nil
check.equal(Env.ServerCode, 0, "no server version")
check.raises("write-only", function() return Env.ServerVersion end)
check.raises("hexadecimal", function() Env.ServerVersion = "1.0-zz" end)
check.equal(Env.StorePath:sub(-1), "/", "store path ends with a slash")
check.equal(Env.LocalAssetVersionPath, Env.StorePath .. "assetVersion.txt", "local version path")
check.equal(Env.AppRunModeConfigPath, Env.AppContentPath .. "runmodeconfig.txt", "packaged path")
check.equal(Env.GetWwisePath(true), "Audio/GeneratedSoundBanks", "Wwise base path")
check.equal(Env.GetPlatformName(), "Android", "platform of the build")
-- Nothing from the version service yet.
for _, name in ipairs({"GameServers", "RemoteAddr", "Continent", "Country", "ASN",
    "APPDownloadUrl"}) do
    check.equal(Env[name], nil, "Env." .. name .. " before an answer")
end
local server = HostPoint()
server.Host, server.Port = "127.0.0.1", "9000"
Env.GameServers = {server}
Env.Country = "NZ"
check.equal(Env.GameServers[1].Port, "9000", "game servers")
check.equal(Env.Country, "NZ", "country")
Env.GameServers = nil
check.equal(Env.GameServers, nil, "game servers cleared")
Env.GameServers = {}
check.equal(#Env.GameServers, 0, "no game servers, but a list")

-- KilnSetting: typed values and stored objects.
KilnSetting.Remove("HOTSERVERURL")
check.truthy(Env.RemoteAssetsUrl:find("/android/bundles/$"), "development content address")
KilnSetting.SetInt("five", 5)
check.equal(KilnSetting.GetBool("five", false), true, "GetBool of an integer 5")
check.equal(KilnSetting.GetBool("absent", true), true, "GetBool default")
check.equal(KilnSetting.GetString("absent", "d"), "d", "GetString default")

-- Stored objects: the generic members take the class table of T first. A class of the
-- script's own: any storable Lua value, a table read back as an object of that class.
local Seat = {}
Seat.__index = Seat
function Seat:Label() return "seat " .. self.name end
local object = {name = "seat", chips = {1, 2.5, "three", false}, nested = {deep = {}}, [""] = 0}
KilnSetting.SetObject(Seat, "object", object)
KilnSetting.Save()
local back = KilnSetting.GetObject(Seat, "object", nil)
check.equal(back.name, "seat", "object text")
check.equal(back:Label(), "seat seat", "read back as a Seat")
check.equal(getmetatable(back.chips), nil, "nested tables are plain")
check.list(back.chips, {1, 2.5, "three", false}, "object list")
check.equal(math.type(back.chips[1]), "integer", "integers stay integers")
check.equal(type(back.nested.deep), "table", "nested table")
check.equal(back[""], 0, "empty key")
check.equal(KilnSetting.GetObject(Seat, "absent", "fallback"), "fallback", "GetObject default")
KilnSetting.SetObject(Seat, "nothing", nil)
check.equal(KilnSetting.GetObject(Seat, "nothing", 1), nil, "a stored nil")
check.raises("cannot store a function", KilnSetting.SetObject, Seat, "f", function() end)
check.raises("keys 1 to n", KilnSetting.SetObject, Seat, "mixed", {1, x = 2})
check.raises("keys 1 to n", KilnSetting.SetObject, Seat, "holes", {1, nil, 3})
local cyclic = {}
cyclic.self = cyclic
check.raises("nested too deeply", KilnSetting.SetObject, Seat, "cyclic", cyclic)
KilnSetting.SetString("broken", "zz")
check.raises("Base64", KilnSetting.GetObject, Seat, "broken", nil)
check.raises("the class table T is missing", KilnSetting.GetObject, nil, "object", nil)
check.raises("the class table T is missing", KilnSetting.SetObject, nil, "object", 1)
check.raises("GetObject", KilnSetting.GetObject, "object", nil)  -- T first, always

-- A class of the host: its objects in their stored form, read back as new objects.
local point = HostPoint()
point.Host = "10.0.0.1"
KilnSetting.SetObject(HostPoint, "point", point)
local stored = KilnSetting.GetObject(HostPoint, "point", nil)
check.equal(stored.Host, "10.0.0.1", "record text")
check.equal(stored.Port, nil, "a null text stays null")
check.truthy(rawequal(stored, point) == false, "a new object")
check.equal(KilnSetting.GetObject(HostPoint, "absent", "d"), "d", "default of a host class")
local versions = AssetGameVersions()
versions.assetGameVersions = {AssetGameVersion("mainshell", "1.2")}
versions.assetGameVersions[1].depGame = {"fonts"}
KilnSetting.SetObject(AssetGameVersions, "versions", versions)
local read = KilnSetting.GetObject(AssetGameVersions, "versions", nil).assetGameVersions[1]
check.equal(read.version, "1.2", "nested record")
check.list(read.depGame, {"fonts"}, "nested array")
check.raises("HostPoint expected, got table", KilnSetting.SetObject, HostPoint, "point", {})
check.raises("HostPoint expected, got AssetGameVersions", KilnSetting.SetObject, HostPoint,
    "point", versions)
check.raises("objects of AssetUpdaterDownloadInfo cannot be stored", KilnSetting.SetObject,
    AssetUpdaterDownloadInfo, "progress", AssetUpdaterDownloadInfo())
check.raises("a value of another type", KilnSetting.GetObject, HostPoint, "object", nil)
KilnSetting.Remove("point")
KilnSetting.Remove("versions")

-- AssetConfigHandle: a run-mode configuration from the store, then the current lists from a
-- content folder.
FileUtil.CreateFolderForFile(Env.LocalRunModeConfigPath)
FileUtil.CoverFile(Env.LocalRunModeConfigPath,
    '{"channel": "lua", "hotHost": "version.test:1", "hotPort": 7}')
local configured = false
AssetConfigHandle.ReadRunModeConfig(function() configured = true end)
check.truthy(configured, "the stored configuration is read in the task's first step")
FileUtil.DeleteFile(Env.LocalRunModeConfigPath)
check.equal(AssetConfigHandle.RunModeConfig.channel, "lua", "configuration")
check.equal(Env.HotHost, "version.test:1", "host from the configuration")
check.equal(Env.HotPort, 7, "port from the configuration")

-- Without a stored content address the file list completes at once, without a list.
local listed = false
AssetConfigHandle.ReadRemoteFileList(function() listed = true end)
check.truthy(listed, "no content address: at once")
check.equal(AssetConfigHandle.RemoteFileRoot, nil, "no current file list")

local remote = Env.StorePath .. "config-remote/"
FileUtil.CreateFolder(remote, true)
FileUtil.CoverFile(remote .. "assetVersion.txt", [[{"assetGameVersions": [
    {"gameName": "A", "version": "1.0", "depGame": ["B"]},
    {"gameName": "B", "version": "1.0", "depGame": ["C", "A"]},
    {"gameName": "C", "version": "1.0"}]}]])
local md5 = Util.MD5String("body")
FileUtil.CoverFile(remote .. "assetList.txt", string.format([[{"assetNodes": [
    {"gameName": "A", "assetFiles": [{"fileName": "config-files/a", "md5": "%s", "size": 4}]},
    {"gameName": "B", "assetFiles": [{"fileName": "config-files/b", "md5": "%s", "size": 4}]},
    {"gameName": "C", "assetFiles": [{"fileName": "../c", "md5": "%s", "size": 4}]}]}]],
    md5, md5, md5))
KilnSetting.SetString("HOTSERVERURL", "file://" .. remote)
local done = {}
AssetConfigHandle.ReadRemoteVersion(function() done.version = true end)
AssetConfigHandle.ReadRemoteFileList(function() done.files = true end)
check.truthy(check.framesUntil(function() return done.version and done.files end), "remote reads")
check.equal(AssetConfigHandle.GetRemoteVersion("C").version, "1.0", "remote version")
-- A reaches itself through B: it is listed among its own dependencies too.
check.list(AssetConfigHandle.GetAllDependentGames("A", {}), {"B", "C", "A"}, "dependencies")
check.list(AssetConfigHandle.GetAllDependentGames("A", {"C"}), {"C", "B", "A"}, "ref list")
local names = {}
for _, info in ipairs(AssetConfigHandle.GetRemoteFileListWithDependencies("A", {})) do
    names[#names + 1] = info.fileName
end
check.list(names, {"config-files/b", "../c", "config-files/a", "config-files/a"},
    "files with dependencies")
check.equal(AssetConfigHandle.GetAssetFileInfo("config-files/a").pgkName, "A", "file record")
check.raises("config-files/none", AssetConfigHandle.GetAssetFileInfo, "config-files/none")
check.equal(AssetConfigHandle.RemoteFilesVersion["config-files/b"].size, 4, "file map")

FileUtil.DeleteFolder(Env.StorePath .. "config-files")
check.equal(AssetConfigHandle.IsDownloaded("config-files/a", false), false, "not downloaded")
FileUtil.CreateFolderForFile(Env.StorePath .. "config-files/a")
FileUtil.CoverFile(Env.StorePath .. "config-files/a", "body")
check.equal(AssetConfigHandle.IsDownloaded("config-files/a", false), true, "downloaded")
check.equal(AssetConfigHandle.IsDownloaded("../c", true), false, "a name outside the store")
check.equal(AssetConfigHandle.IsDownloaded("unknown", false), true, "not in the list")

AssetConfigHandle.SetLocalVersion("A", "1.0")
check.equal(AssetConfigHandle.GetLocalVersionInfo("A").version, "1.0", "installed version")
check.equal(AssetConfigHandle.GetRuntimeVersionInfo("A").version, "1.0", "runtime version")
AssetConfigHandle.SetLocalVersion("A", nil)
check.equal(AssetConfigHandle.GetLocalVersionInfo("A"), nil, "installed record removed")

AssetConfigHandle.Clear()
check.equal(AssetConfigHandle.RemoteVersion, nil, "cleared")
check.equal(AssetConfigHandle.IsDownloaded("config-files/b", false), true, "nothing known")
KilnSetting.Remove("HOTSERVERURL")
KilnSetting.Save()
FileUtil.DeleteFolder(remote)
