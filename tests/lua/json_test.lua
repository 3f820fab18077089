-- JSON for scripts: the text writer, parsed nodes and the ExtensionMethods records on them.
local check = require("check")

local function near(actual, expected, what)
    check.truthy(math.abs(actual - expected) < 1e-6,
        string.format("%s: expected %s, got %s", what, tostring(expected), tostring(actual)))
end

-- Writing: Lua integers stay integers, floats stay floats, nil is null.
local writer = JsonWriter()
writer:WriteStartObject()
writer:WritePropertyName("list")
writer:WriteStartArray()
for _, value in ipairs({1, 2.0, 0.1, true, "t\"x"}) do
    writer:WriteValue(value)
end
writer:WriteValue(nil)
writer:WriteNull()
writer:WriteEndArray()
writer:WriteEndObject()
check.equal(writer:ToString(), '{"list":[1,2.0,0.1,true,"t\\"x",null,null]}', "written text")
check.equal(tostring(writer), writer:ToString(), "__tostring")

-- Misuse names the fault; the text written so far stays.
local misuse = {
    {"a value where a name is due", function(w) w:WriteStartObject(); w:WriteValue(1) end,
        "a property name is due"},
    {"a name in an array", function(w) w:WriteStartArray(); w:WritePropertyName("a") end,
        "outside an object"},
    {"an end that closes nothing", function(w) w:WriteEndObject() end, "closes no open object"},
    {"a second top-level value", function(w) w:WriteValue(1); w:WriteValue(2) end,
        "after the complete top-level value"},
    {"a table value", function(w) w:WriteValue({}) end, "takes nil, a boolean"},
    {"NaN", function(w) w:WriteValue(0 / 0) end, "no JSON form"},
}
for _, case in ipairs(misuse) do
    check.raises(case[3], case[2], JsonWriter())
end

-- Reading: members by key, elements by index from 0, nil when absent.
local root = JsonNode.Parse('{"name":"kiln","n":3,"f":2.5,"ok":false,"none":null,' ..
    '"list":[10,20,30],"obj":{"b":1,"a":2}}')
check.equal(root.Kind, JsonNode.Kind.Object, "root kind")
check.equal(root.Count, 7, "root count")
check.equal(root:Get("name").AsString, "kiln", "text member")
check.equal(root:Get("n").AsInt, 3, "int member")
check.equal(math.type(root:Get("n").AsInt), "integer", "AsInt is an integer")
check.equal(root:Get("f").AsFloat, 2.5, "float member")
check.equal(root:Get("ok").AsBool, false, "bool member")
check.truthy(root:Get("none").IsNull, "null member")
check.equal(root:Get("missing"), nil, "absent member")
local list = root:Get("list")
check.equal(list.Kind, JsonNode.Kind.Array, "array kind")
check.equal(list:At(0).AsInt, 10, "first element")
check.equal(list:At(2).AsInt, 30, "last element")
check.equal(list:At(3), nil, "past the end")
check.list(root:Get("obj").Keys, {"b", "a"}, "keys in order")
check.equal(tostring(root:Get("obj")), '{"b":1,"a":2}', "node text")

local wrongReads = {
    {"AsInt of a text", function() return root:Get("name").AsInt end, "string where a number"},
    {"AsInt of a float", function() return root:Get("f").AsInt end, "not an integer"},
    {"AsString of null", function() return root:Get("none").AsString end, "null where a string"},
    {"Get on an array", function() return list:Get("x") end, "array where an object"},
    {"At on an object", function() return root:At(0) end, "object where an array"},
}
for _, case in ipairs(wrongReads) do
    check.raises(case[3], case[2])
end
check.raises("line 2, column 4 (offset 7)", JsonNode.Parse, "[1,\n 2 3]")

-- ExtensionMethods: records written as properties and read back, members in their fixed order.
local out = JsonWriter()
out:WriteStartObject()
ExtensionMethods.WriteProperty(out, "s", "text")
ExtensionMethods.WriteProperty(out, "i", 7)
ExtensionMethods.WriteProperty(out, "d", 7.5)
ExtensionMethods.WriteProperty(out, "b", true)
ExtensionMethods.WriteProperty(out, "v", Vector2(1.5, -2))
ExtensionMethods.WriteProperty(out, "vi", Vector2Int(3, 4))
ExtensionMethods.WriteProperty(out, "r", Rect(1, 2, 3, 4))
ExtensionMethods.WriteProperty(out, "c", Color(1, 0.5, 0.25, 1))
out:WriteEndObject()
check.equal(out:ToString(), '{"s":"text","i":7,"d":7.5,"b":true,"v":{"x":1.5,"y":-2.0},' ..
    '"vi":{"x":3,"y":4},"r":{"x":1.0,"y":2.0,"width":3.0,"height":4.0},' ..
    '"c":{"r":1.0,"g":0.5,"b":0.25,"a":1.0}}', "written records")
check.raises("takes a text, a boolean", ExtensionMethods.WriteProperty, JsonWriter(), "t", {})

local records = JsonNode.Parse(out:ToString())
check.equal(ExtensionMethods.Vector2Value(records, "v"), Vector2(1.5, -2), "Vector2Value")
check.equal(ExtensionMethods.RectValue(records, "r"), Rect(1, 2, 3, 4), "RectValue")
local color = ExtensionMethods.ColorValue(records, "c")
near(color.g, 0.5, "ColorValue green")
near(color.b, 0.25, "ColorValue blue")
check.raises('no member "height"', ExtensionMethods.RectValue,
    JsonNode.Parse('{"r":{"x":1,"y":2,"width":3}}'), "r")
check.raises('no member "c"', ExtensionMethods.ColorValue, JsonNode.Parse("{}"), "c")
