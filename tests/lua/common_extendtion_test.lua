-- CommonExtendtion from scripts: dictionaries are Lua tables.
local check = require("check")

-- CommonExtendtion.Foreach visits a snapshot in pairs order, while the action changes the table.
local dic = {a = 1, b = 2, c = 3}
local expected = {}
for key, value in pairs(dic) do expected[#expected + 1] = key .. "=" .. value end
local seen = {}
CommonExtendtion.Foreach(dic, function(key, value)
    seen[#seen + 1] = key .. "=" .. value
    dic.a, dic.b, dic.c = nil, nil, nil
    dic.d = 4
end)
check.list(seen, expected, "Foreach snapshot")
check.equal(dic.d, 4, "the action's change stays")
CommonExtendtion.Foreach(nil, function() error("not called") end)
CommonExtendtion.Foreach({}, function() error("not called") end)
CommonExtendtion.Foreach({1}, nil)

-- GetValue: nil for a nil or empty table or a nil key, a missing key raises.
local values = {x = "ex", [1] = "one"}
check.equal(CommonExtendtion.GetValue(values, "x"), "ex", "GetValue")
check.equal(CommonExtendtion.GetValue(values, 1), "one", "GetValue by number")
check.equal(CommonExtendtion.GetValue({}, "x"), nil, "GetValue of an empty table")
check.equal(CommonExtendtion.GetValue(nil, "x"), nil, "GetValue of nil")
check.equal(CommonExtendtion.GetValue(values, nil), nil, "GetValue of a nil key")
check.raises("The given key 'y' was not present in the dictionary.", CommonExtendtion.GetValue, values, "y")

-- GetValues and SetValue.
check.equal(CommonExtendtion.GetValues({}), nil, "GetValues of an empty table")
local list = CommonExtendtion.GetValues({"p", "q"})
check.list(list, {"p", "q"}, "GetValues")
local target = {}
local key = {}
CommonExtendtion.SetValue(target, key, "first")
CommonExtendtion.SetValue(target, key, "second")
check.equal(target[key], "second", "SetValue replaces")
CommonExtendtion.SetValue(target, key, nil)
check.equal(next(target), nil, "SetValue of nil removes")
check.raises("(Parameter 'key')", CommonExtendtion.SetValue, target, nil, 1)
check.raises("(Parameter 'dic')", CommonExtendtion.SetValue, nil, 1, 1)
