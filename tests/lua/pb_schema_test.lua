-- pb.load, pb.clear and the type information: pb.type(s), pb.field(s), pb.enum, pb.defaults.
local check = require("check")
local fixture = require("pb_fixture")
local pb = fixture.pb
local same = fixture.same

fixture.reset()

-- Loading: the set's size on success; loading the same files again is fine; anything else
-- fails with a reason and leaves the loaded types alone.
local ok, size = pb.load(fixture.descriptors)
check.equal(ok, true, "reload of the same set")
check.equal(size, #fixture.descriptors, "bytes read")
-- A length-delimited field (lengths below 128), to write small descriptor sets by hand.
local function ld(tag, ...)
    local payload = table.concat({ ... })
    return string.char(tag, #payload) .. payload
end
local function file(name, ...)
    return ld(0x0A, ld(0x0A, name), ...) -- FileDescriptorSet.file { name ... }
end
local loadFailures = {
    { "\255\255\255", "not a binary descriptor set" },
    { file("a.proto", ld(0x1A, "missing.proto")), "a.proto" },
    { file("a.proto", ld(0x1A, "b.proto")) .. file("b.proto", ld(0x1A, "a.proto")), "import cycle" },
    -- message M { optional .NoSuchMsg f = 1; }
    { file("c.proto", ld(0x22, ld(0x0A, "M"), ld(0x12, ld(0x0A, "f"), "\24\1\32\1\40\11", ld(0x32, ".NoSuchMsg")))),
      "NoSuchMsg" },
    { file("common.proto"), "common.proto" },
}
for _, case in ipairs(loadFailures) do
    local loaded, at, message = pb.load(case[1])
    check.equal(loaded, false, "load of " .. case[2])
    check.equal(at, 0, "offset of " .. case[2])
    check.truthy(tostring(message):find(case[2], 1, true), "reason '" .. tostring(message) .. "' names " .. case[2])
end
check.equal(pb.type("kiln.common.Point"), ".kiln.common.Point", "types survive failed loads")
check.raises("bad argument #1", pb.load, nil)

-- pb.type with and without the leading dot; pb.types lists every type once.
local typeCases = {
    { "kiln.test.Everything", { ".kiln.test.Everything", "Everything", "message" } },
    { ".kiln.test.Everything.Inner", { ".kiln.test.Everything.Inner", "Inner", "message" } },
    { "kiln.test.Everything.CountsEntry", { ".kiln.test.Everything.CountsEntry", "CountsEntry", "map" } },
    { ".kiln.legacy.Mode", { ".kiln.legacy.Mode", "Mode", "enum" } },
    { "Everything", {} },
    { "kiln.test.Nope", {} },
}
for _, case in ipairs(typeCases) do
    check.list({ pb.type(case[1]) }, case[2], "pb.type " .. case[1])
end
local listed = {}
for name, basename, kind in pb.types() do
    check.truthy(listed[name] == nil, name .. " listed once")
    listed[name] = { basename, kind }
end
same(listed[".kiln.legacy.Legacy.Extra"], { "Extra", "message" }, "groups are message types")
same(listed[".kiln.test.Color"], { "Color", "enum" }, "enums listed")
local count = 0
for _ in pairs(listed) do
    count = count + 1
end
check.equal(count, 12, "types in the test schemas")

-- pb.field: name, number, type, default, label and oneof; by name or number.
local fieldCases = {
    { "kiln.test.Scalars", "u64", { "u64", 4, "uint64", nil, "optional" } },
    { "kiln.test.Scalars", "color", { "color", 16, ".kiln.test.Color", nil, "optional" } },
    { "kiln.test.Everything", "packed_ints", { "packed_ints", 2, "int32", nil, "packed" } },
    { "kiln.test.Everything", "unpacked_ints", { "unpacked_ints", 6, "int32", nil, "repeated" } },
    { "kiln.test.Everything", "counts", { "counts", 9, ".kiln.test.Everything.CountsEntry", nil, "repeated" } },
    { "kiln.test.Everything", "number", { "number", 13, "int32", nil, "optional", "choice", 0 } },
    { "kiln.test.Everything", "maybe", { "maybe", 15, "int32", nil, "optional" } },
    { "kiln.test.Everything", 536870911, { "last", 536870911, "fixed64", nil, "optional" } },
    { "kiln.legacy.Legacy", "mode", { "mode", 5, ".kiln.legacy.Mode", "FAST", "optional" } },
    { "kiln.legacy.Legacy", "big", { "big", 6, "int64", -9007199254740993, "optional" } },
    { "kiln.legacy.Legacy", "extra", { "extra", 10, ".kiln.legacy.Legacy.Extra", nil, "optional" } },
    { "kiln.legacy.Legacy", "packed", { "packed", 9, "int32", nil, "packed" } },
    { "kiln.legacy.Legacy", "nope", {} },
    { "kiln.legacy.Nope", "id", {} },
}
for _, case in ipairs(fieldCases) do
    local what = "pb.field " .. case[1] .. " " .. case[2]
    local got = table.pack(pb.field(case[1], case[2]))
    check.equal(got.n, #case[3] == 0 and 0 or (case[3][6] and 7 or 5), what .. " count")
    for i = 1, got.n do
        same(got[i], case[3][i], what .. " #" .. i)
    end
end
local names, numbers, labels = {}, {}, {}
for name, number, _, _, label in pb.fields("kiln.legacy.Legacy") do
    names[#names + 1] = name
    numbers[#numbers + 1] = number
    labels[name] = label
end
check.equal(labels.packed, "packed", "pb.fields gives every value, past a missing default")
check.equal(labels.item, "repeated", "pb.fields label of a repeated group")
local oneofs = {}
for name, _, _, _, _, oneof, index in pb.fields("kiln.test.Everything") do
    if oneof then
        oneofs[#oneofs + 1] = name .. " in " .. oneof .. " " .. index
    end
end
check.list(oneofs, { "text in choice 0", "number in choice 0", "nested in choice 0" }, "oneof members")
check.list(numbers, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 15 }, "pb.fields in field-number order")
check.equal(names[10], "extra", "pb.fields names")
check.raises("type 'kiln.legacy.Nope' does not exist", pb.fields, "kiln.legacy.Nope")

-- pb.enum maps both ways.
local enumCases = {
    { "kiln.test.Color", "BLUE", -3 }, { "kiln.test.Color", -3, "BLUE" }, { ".kiln.legacy.Mode", 2, "FAST" },
    { "kiln.test.Color", "PURPLE", nil }, { "kiln.test.Color", 5, nil }, { "kiln.test.Color", 1.5, nil },
    { "kiln.test.Nope", 1, nil }, { "kiln.test.Scalars", 1, nil },
}
for _, case in ipairs(enumCases) do
    check.equal(pb.enum(case[1], case[2]), case[3], "pb.enum " .. case[1] .. " " .. tostring(case[2]))
end

-- pb.defaults: built from the schema, replaceable per type, and used by decoding.
same(pb.defaults("kiln.legacy.Legacy"),
    { count = 777, on = true, label = "foo", ratio = 0.125, mode = "FAST", big = -9007199254740993, id = 0,
      plain_u64 = 0 }, "proto2 defaults")
same(pb.defaults("kiln.test.Everything"), { last = 0 }, "no lists, messages or oneof members")
check.equal(pb.defaults("kiln.test.Scalars"), pb.defaults("kiln.test.Scalars"), "defaults table made once")
local mine = { i32 = 42 }
pb.defaults("kiln.test.Scalars", mine)
check.equal(pb.defaults("kiln.test.Scalars"), mine, "replaced")
same(pb.decode("kiln.test.Scalars", ""), { i32 = 42 }, "decoding uses the replacement")
check.equal(pb.defaults("kiln.test.Scalars", nil), mine, "returns the table it replaces")
check.equal(pb.defaults("kiln.test.Scalars").i32, 0, "back to the schema's defaults")
pb.option("enum_as_value")
check.equal(pb.defaults("kiln.legacy.Legacy").mode, 2, "defaults follow enum_as_value")
pb.option("int64_as_string")
check.equal(pb.defaults("kiln.legacy.Legacy").big, "#-9007199254740993", "defaults follow int64_as_string")
fixture.reset()

-- pb.clear(type) removes one type, pb.clear() all of them; a later load brings them back.
pb.clear("kiln.common.Point")
check.equal(pb.type("kiln.common.Point"), nil, "removed type")
check.raises("type 'kiln.common.Point' does not exist", pb.encode, "kiln.common.Point", {})
check.equal(pb.decode("kiln.test.Everything", pb.encode("kiln.test.Everything", { origin = { x = 1 } })).origin.x, 1,
    "fields of a removed type still work")
assert(pb.load(fixture.descriptors))
check.equal(pb.type("kiln.common.Point"), ".kiln.common.Point", "load restores a removed type")
local iterator = pb.types()
pb.clear()
check.equal(pb.type("kiln.test.Everything"), nil, "clear drops everything")
check.truthy(iterator() ~= nil, "an iterator keeps its list across clear")
check.raises("does not exist", pb.decode, "kiln.test.Everything", "")
local none = 0
for _ in pb.types() do
    none = none + 1
end
check.equal(none, 0, "no types after clear")
fixture.reset()
check.equal(pb.type("kiln.test.Everything"), ".kiln.test.Everything", "load after clear")
