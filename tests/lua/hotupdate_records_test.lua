-- Hot-update records, Util and FileUtil from scripts.
local check = require("check")

-- Records: constructors, fields and shared nested records.
local version = AssetGameVersion("mainshell", "1.0.2")
check.equal(version.gameName, "mainshell", "gameName")
check.equal(version.version, "1.0.2", "version")
check.equal(version.isSplit, false, "isSplit default")
check.equal(version.depGame, nil, "no dependencies until set")
version.depGame = {"common", "fonts"}
check.list(version.depGame, {"common", "fonts"}, "depGame")
local versions = AssetGameVersions()
versions.assetGameVersions = {version, AssetGameVersion()}
check.equal(#versions.assetGameVersions, 2, "two records")
versions.assetGameVersions[1].isPreload = true
check.equal(version.isPreload, true, "records in a list are shared, not copied")

local file = AssetFileInfo()
file.fileName, file.md5, file.size = "games/a.kiln3d", "abc", 5000000000
file.download, file.pgkName, file.isInapp = 10, "slot01", true
local node = AssetFileNode()
node.gameName = "slot01"
node.assetFiles = {file}
local root = AssetFileRoot()
root.assetNodes = {node}
check.equal(root.assetNodes[1].assetFiles[1].size, 5000000000, "int64 size")
check.equal(root.assetNodes[1].assetFiles[1].pgkName, "slot01", "pgkName")

local config = RunModeConfig()
check.equal(config.channel, nil, "channel default")
check.equal(config.hotPort, 0, "hotPort default")
config.hotHost, config.hotPort, config.runTest = "127.0.0.1", 20001, true
check.equal(config.hotPort, 20001, "hotPort")

local request = CTSGameInfo()
request.Channel, request.DeviceType, request.Project = "gp", "Android", "lumora"
check.equal(request.Project, "lumora", "Project")
request.AppVersion, request.ResVersion, request.DeviceID = "1", "2", "3"
request.Host, request.PackageName = "h:80", "com.x"
check.equal(request.PackageName, "com.x", "PackageName")

local point = HostPoint()
point.Host, point.Port = "10.0.0.1", "9000"
local answer = AssetGameRoot()
check.equal(answer.Code, 0, "Code default")
check.equal(answer.ServerAddrs, nil, "no servers")
answer.ServerAddrs = {point}
answer.CdnURL, answer.UpdateType, answer.ServerVersion = "http://cdn/", 1, "1.2.3-1a"
check.equal(answer.ServerAddrs[1].Port, "9000", "ServerAddrs")
answer.AppURL, answer.forceUpdateMsg, answer.RemoteAddr = "a", "b", "c"
answer.Continent, answer.Country, answer.ASN = "d", "e", "f"
check.equal(answer.ASN, "f", "ASN")

local progress = AssetUpdaterDownloadInfo()
check.equal(progress.total, 1, "total after construction")
check.equal(progress.Progress, 0, "nothing downloaded")
progress.total, progress.downloaded, progress.gameName = 4, 1, "slot01"
check.equal(progress.Progress, 0.25, "a quarter")
progress.downloaded = 9
check.equal(progress.Progress, 1, "capped at 1")
progress.total = 0
check.equal(progress.Progress, 0, "no total")

-- Texts and arrays are nil until set; an empty value stays empty, and nil makes them nil again.
local nullMembers = {
    {AssetFileInfo, {"fileName", "md5", "pgkName"}},
    {AssetFileNode, {"gameName", "assetFiles"}},
    {AssetFileRoot, {"assetNodes"}},
    {AssetGameVersion, {"gameName", "version", "depGame"}},
    {AssetGameVersions, {"assetGameVersions"}},
    {RunModeConfig, {"channel", "hotHost"}},
    {CTSGameInfo, {"Channel", "DeviceType", "AppVersion", "ResVersion", "DeviceID", "Host",
        "Project", "PackageName"}},
    {HostPoint, {"Host", "Port"}},
    {AssetGameRoot, {"CdnURL", "AppURL", "forceUpdateMsg", "ServerAddrs", "ServerVersion",
        "RemoteAddr", "Continent", "Country", "ASN"}},
    {AssetUpdaterDownloadInfo, {"gameName"}},
}
local arrays = {assetFiles = true, assetNodes = true, depGame = true, assetGameVersions = true,
    ServerAddrs = true}
for _, entry in ipairs(nullMembers) do
    local record = entry[1]()
    for _, name in ipairs(entry[2]) do
        check.equal(record[name], nil, tostring(record) .. "." .. name .. " starts nil")
        if arrays[name] then
            record[name] = {}
            check.equal(type(record[name]), "table", name .. " set to an empty array")
            check.equal(#record[name], 0, name .. " stays empty")
        else
            record[name] = ""
            check.equal(record[name], "", name .. " set to an empty text")
            record[name] = "x"
            check.equal(record[name], "x", name .. " set")
        end
        record[name] = nil
        check.equal(record[name], nil, name .. " set back to nil")
    end
end
check.equal(AssetGameVersion("a", "1").depGame, nil, "the two-text constructor leaves depGame")

-- Util.
check.equal(Util.MD5String(""), "", "MD5String of empty text")
check.equal(Util.MD5String(nil), "", "MD5String of nil")
check.equal(Util.MD5String("abc"), "900150983cd24fb0d6963f7d28e17f72", "MD5String")
check.equal(Util.FixPathEndWithSlash("a"), "a/", "FixPathEndWithSlash")
check.equal(Util.FixPathEndWithSlash(nil), "", "FixPathEndWithSlash of nil")
check.equal(Util.FixPathEndWith("x.txt", ".txt"), "x.txt", "FixPathEndWith")
check.equal(Util.ReplacePathSlash("a\\b"), "a/b", "ReplacePathSlash")
check.equal(Util.FormatByteSize(2560), "2KB", "FormatByteSize")
check.equal(Util.BytesToHexStr(Util.HexToBytes("0aFf")), "0aff", "hex round trip")
check.equal(Util.HexToBytes("0aff"), "\10\255", "bytes are a string")
check.equal(Util.BytesToHexStr(nil), "", "BytesToHexStr of nil")
check.equal(Util.CharToValue("F"), 15, "CharToValue of a text")
check.equal(Util.CharToValue(string.byte("b")), 11, "CharToValue of a code")
check.equal(Util.Reverse("abc"), "cba", "Reverse")
check.raises("str is IsNullOrEmpty！", Util.Reverse, "")
check.raises("str is IsNullOrEmpty！", Util.Reverse, nil)
check.equal(Util.IsValidUrl("http://x"), true, "IsValidUrl")
check.equal(Util.IsValidUrl("https://x"), false, "only http")
check.equal(Util.Approximately(1.0, 1.00005), true, "Approximately")
local start, length = Util.NormalizationPosition(10, -3)
check.equal(start, 7, "start from the end")
check.equal(length, 3, "length to the end")
start, length = Util.NormalizationPosition(10, 2, -3)
check.equal(length, 5, "negative length")
check.truthy(Util.Uuid():match("^%x+%-%x+%-4%x+%-%x+%-%x+$"), "Uuid form")
check.equal(math.type(Util.MakeSeed()), "integer", "MakeSeed")
local a, b = Util.MakeRandom(7), Util.MakeRandom(7)
check.equal(a:Next(100), b:Next(100), "same seed, same numbers")
check.truthy(Util.MakeRandom():NextDouble() < 1, "NextDouble")
local picked
Util.DoMethod(false, function() picked = "a" end, function() picked = "b" end)
check.equal(picked, "b", "DoMethod")

local heard
Messenger.AddListener("RecordsTestEvent", function() heard = true end)
Util.Broadcast("RecordsTestEvent")
kiln.frame(1)
check.equal(heard, true, "Util.Broadcast queues the event")

local layered = SceneObject("layered")
local child = SceneObject("child")
child.parent = layered
Util.SetLayerByName(layered, "UI")
check.equal(child.layer, 5, "SetLayerByName reaches children")
Util.SetLayer(layered, 2)
check.equal(child.layer, 2, "SetLayer")

-- FileUtil, in the store.
local ok, path = FileUtil.TryGetStoreFilePath("records/a.txt")
check.truthy(ok, "a safe name")
check.equal(FileUtil.TryGetStoreFilePath("../a.txt"), false, "a name out of the store")
FileUtil.DeleteFolder(path:match("^(.*)/"))
FileUtil.CreateFolderForFile(path)
FileUtil.WriteFileCover(path, {"x", "y"})
check.equal(FileUtil.ReadFile(path, false), "x\ny\n", "WriteFileCover lines")
FileUtil.WriteFileFromEnd(path, "z")
check.equal(FileUtil.ReadFileWithByte(path), "x\ny\nz", "ReadFileWithByte")
check.equal(Util.MD5File(path), Util.MD5String("x\ny\nz"), "MD5File")
check.raises("md5file() fail, error:", Util.MD5File, path .. ".missing")
check.equal(FileUtil.ReadFile(path .. ".missing", false), nil, "missing file reads as nil")
local writer = FileUtil.CreateFile(path .. ".w")
writer:WriteLine("w")
writer:Close()
check.equal(FileUtil.CreateFile(path .. ".w"), nil, "CreateFile of an existing file")
local texts = {}
FileUtil.ReadOutFile(path .. ".w", function(text) texts[#texts + 1] = text end)
FileUtil.ShearOutFile(path .. ".w", path .. ".copy")
kiln.frame(1)
check.list(texts, {"w\n"}, "ReadOutFile")
check.equal(FileUtil.ReadFile(path .. ".copy", false), "w\n", "ShearOutFile")
local found = FileUtil.GetFilePaths(path:match("^(.*)/"), "*.w")
check.list(found, {path .. ".w"}, "GetFilePaths")
check.equal(FileUtil.GetFileName(path), "a", "GetFileName")
FileUtil.RenameFile(path .. ".copy", path .. ".moved", false)
check.equal(FileUtil.DeleteFile(path .. ".moved"), true, "DeleteFile")
check.equal(FileUtil.DeleteFile(path .. ".moved"), false, "already gone")
check.equal(FileUtil.GetAllFileSize(path:match("^(.*)/")), 0, "small files are 0 KB")
FileUtil.DeleteFolder(path:match("^(.*)/"))
check.equal(FileUtil.CreateFolder(path:match("^(.*)/")), path:match("^(.*)/"), "CreateFolder")
check.equal(FileUtil.CreateFolder(path:match("^(.*)/")), nil, "exists")
FileUtil.DeleteFolder(path:match("^(.*)/"))
