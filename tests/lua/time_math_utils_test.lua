-- TimeUtils and MathUtils from scripts. Also run with TZ=Asia/Shanghai (tests/CMakeLists.txt).
local check = require("check")

local zones = {UTC = 0, ["Asia/Shanghai"] = 8}
local expected = zones[os.getenv("TZ") or ""]
local offset = TimeUtils.ZoneOffset()
if expected then
    check.equal(offset, expected, "zone offset")
end

-- GetTimeStamp() - GetUnixTime() is the UTC offset in seconds minus 28800, up to rounding.
local difference = TimeUtils.GetTimeStamp() - TimeUtils.GetUnixTime()
local wanted = math.floor(offset * 3600 + 0.5) - 28800
check.truthy(difference >= wanted and difference <= wanted + 2,
    "time stamp leads Unix time by " .. difference .. ", expected " .. wanted)

-- Local texts of a time in milliseconds.
local hour = string.format("%02d", math.floor(offset))
check.equal(TimeUtils.GetTimeStr(0, "yyyy-MM-dd HH:mm:ss"), "1970-01-01 " .. hour .. ":00:00",
    "epoch text")
check.equal(TimeUtils.GetTimeStr(1709211909045 - math.floor(offset * 3600000),
    "ddd, dd MMM yyyy hh:mm:ss.fff tt"), "Thu, 29 Feb 2024 01:05:09.045 PM", "tokens")
local date = TimeUtils.GetDateTime(0)
check.equal(date.Hour, math.floor(offset), "GetDateTime hour")
check.equal(date.DayOfWeek, 4, "GetDateTime day of week")
check.equal(date:ToString("yyyy/M/d"), "1970/1/1", "DateTime text")
check.truthy(TimeUtils.GetCurrentTime():match("^%d%d:%d%d$"), "short time text")

-- Date texts count seconds without a time-zone conversion, in any zone.
local stamps = {
    {"1999-12-31 23:59:59", 946684799},
    {"1999/12/31 23:59:59", 946684799},
    {"1999-12-31T23:59:59", 946684799},
    {"2024-02-29", 1709164800},
    {"1999-12-31 23:59:59.5", 946684800},
}
for _, case in ipairs(stamps) do
    check.equal(TimeUtils.GetTimeStampByStr(case[1]), case[2], case[1])
end
for _, text in ipairs({"1999-12-31 23:59:59Z", "2023-02-29", "12/31/1999", ""}) do
    check.raises("is not a date and time", TimeUtils.GetTimeStampByStr, text)
end

-- Colours packed into an int and back.
check.equal(MathUtils.ColorToInt(Color(1, 1, 1, 1)), -1, "opaque white")
check.equal(MathUtils.ColorToInt(Color(1, 0, 0, 1)), 0xFF0000FF - (1 << 32), "opaque red")
check.equal(MathUtils.ColorToInt(Color(0, 0.5, 0, 0)), 0x00800000, "half green")
local white = MathUtils.IntToColor(-1)
for _, channel in ipairs({white.r, white.g, white.b, white.a}) do
    check.truthy(math.abs(channel - 1) < 1e-6, "IntToColor(-1) channel " .. channel)
end
check.equal(MathUtils.ColorToInt(MathUtils.IntToColor(0x12345678)), 0x12345678, "round trip")
