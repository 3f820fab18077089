-- Constants, flags, event names and version values from scripts.
local check = require("check")

check.equal(Global.BundleExtName, ".kiln3d", "BundleExtName")
check.equal(Global.MainGameName, "mainshell", "MainGameName")
check.equal(Global.VersionConfigName, "version.kiln3d", "VersionConfigName")
check.equal(Global.FRAMERATE, 60, "FRAMERATE")
check.equal(Global.NET_TIME_OUT, 90, "NET_TIME_OUT")
check.equal(Global.IS_EDITOR, false, "IS_EDITOR")
Global.channel = "test"
check.equal(Global.channel, "test", "channel is writable")

local function count(names)
    local n = 0
    for name, value in pairs(names) do
        if type(value) == "string" then
            check.equal(value, name, "event name")
            n = n + 1
        end
    end
    return n
end
check.equal(count(AssetHotDefine), 20, "AssetHotDefine constants")
check.equal(count(EventsDefine), 64, "EventsDefine constants")
check.equal(AssetHotDefine.OPTIONAL_NEWCLINET, "OPTIONAL_NEWCLINET", "typo kept")

local base = Version.Parse("1.0.9.0")
check.equal(Version("1.0.10"):CompareTo(base), 1, "1.0.10 > 1.0.9.0")
check.equal(Version("1.0.9"):CompareTo(base), -1, "1.0.9 < 1.0.9.0")
check.equal(Version(2, 3).Build, -1, "missing build")
check.equal(Version(1, 2, 3, 4):ToString(), "1.2.3.4", "ToString")
check.raises("1.x", Version.Parse, "1.x")
