-- pb.encode and pb.decode: every scalar kind at its edges, exact wire bytes, presence, oneofs,
-- maps, the decoding options, and errors for malformed bytes and wrong values.
local check = require("check")
local fixture = require("pb_fixture")
local pb = fixture.pb
local same = fixture.same

local function hex(text)
    return (text:gsub("%s", ""):gsub("..", function(byte) return string.char(tonumber(byte, 16)) end))
end

fixture.reset()

-- Round trips of each scalar kind at its edges; a value listed as a pair comes back as the
-- second (64-bit values beyond Lua's integers come back as their 64 bits).
local scalarCases = {
    i32 = { 0, 1, -1, math.tointeger(2 ^ 31 - 1), -2147483648 },
    i64 = { math.maxinteger, math.mininteger, { "#-5", -5 }, { 3.0, 3 } },
    u32 = { 4294967295, { -1, 4294967295 } },
    u64 = { -1, { "#18446744073709551615", -1 }, { "#0x8000000000000000", math.mininteger }, { 2 ^ 63, math.mininteger } },
    s32 = { -2147483648, 2147483647, -1 },
    s64 = { math.mininteger, math.maxinteger, -1 },
    f32 = { 4294967295, 1 },
    f64 = { -1, math.maxinteger },
    sf32 = { -2147483648, 2147483647 },
    sf64 = { math.mininteger, math.maxinteger },
    fl = { 0.5, -1.5, math.huge, -math.huge, { 1e300, math.huge }, { 3, 3.0 }, { "2.5", 2.5 } },
    db = { math.pi, -0.1, 2 ^ -1074, math.huge, { 7, 7.0 } },
    b = { true },
    str = { "x", "with\0nul", "caf\u{e9}", "\255 not UTF-8", { 12, "12" } },
    raw = { "\0\1\2\255" },
    color = { "RED", "BLUE", { 2, "GREEN" }, { -3, "BLUE" }, 77 },
}
for field, values in pairs(scalarCases) do
    for _, case in ipairs(values) do
        local input, output = case, case
        if type(case) == "table" then
            input, output = case[1], case[2]
        end
        local bytes = pb.encode("kiln.test.Scalars", { [field] = input })
        local what = field .. " = " .. tostring(input)
        same(pb.decode("kiln.test.Scalars", bytes)[field], output, what)
    end
end

-- Exact wire bytes, checked by hand against the encoding rules.
local wireCases = {
    { "kiln.test.Scalars", { i32 = -1 }, "08 FFFFFFFFFFFFFFFFFF01" },
    { "kiln.test.Scalars", { s32 = -1, s64 = 1 }, "28 01 30 02" },
    { "kiln.test.Scalars", { f32 = 1, fl = 1.0 }, "3D 01000000 5D 0000803F" },
    { "kiln.test.Scalars", { u32 = 300, color = "BLUE" }, "18 AC02 80 01 FDFFFFFFFFFFFFFFFF01" },
    { "kiln.test.Everything", { packed_ints = { 1, 2, 300 }, unpacked_ints = { 1, 2 } }, "12 04 01 02 AC 02 30 01 30 02" },
    { "kiln.test.Everything", { packed_ints = {} }, "" },
    { "kiln.test.Everything", { counts = { a = 1 } }, "4A 05 0A 01 61 10 01" },
    -- map entries sorted by key: text byte-wise, integers by value
    { "kiln.test.Everything", { counts = { b = 2, a = 1, [""] = 0 } }, "4A 04 0A 00 10 00 4A 05 0A 01 61 10 01 4A 05 0A 01 62 10 02" },
    { "kiln.test.Everything", { by_id = { [2] = {}, [-1] = {}, [0] = {} } },
      "52 0D 08 FFFFFFFFFFFFFFFFFF01 12 00 52 04 08 00 12 00 52 04 08 02 12 00" },
    { "kiln.test.Everything", { flags = { [true] = 1, [false] = 2 } }, "5A 04 08 00 10 02 5A 04 08 01 10 01" },
    { "kiln.test.Everything", { last = 1 }, "F9FFFFFF0F 0100000000000000" },
    { "kiln.legacy.Legacy", { id = 1, extra = { a = 2 } }, "38 01 53 58 02 54" },
}
for _, case in ipairs(wireCases) do
    local type, message, wire = case[1], case[2], case[3]
    check.equal(pb.tohex(pb.encode(type, message)), pb.tohex(hex(wire)), "wire bytes of " .. type)
end

-- proto3 fields without presence leave out zero values; explicit presence keeps them.
check.equal(pb.encode("kiln.test.Scalars", { i32 = 0, str = "", b = false, color = "COLOR_UNSET", fl = 0.0 }),
    "", "zero values are not encoded")
check.equal(pb.tohex(pb.encode("kiln.test.Everything", { maybe = 0, number = 0 })), "68 00 78 00",
    "optional and oneof members are encoded even when zero")
check.equal(pb.tohex(pb.encode("kiln.test.Scalars", { fl = -0.0 })), "5D 00 00 00 80", "-0.0 is not zero")
check.equal(pb.tohex(pb.encode("kiln.legacy.Legacy", { id = 0, count = 0 })), "08 00 38 00",
    "proto2 optional fields are encoded when set")
pb.option("encode_default_values")
check.equal(pb.tohex(pb.encode("kiln.common.Point", { x = 0, y = 0 })), "08 00 10 00", "encode_default_values")
pb.option("no_encode_default_values")

-- Keys that are not fields are ignored; so is a metatable (fields are read raw).
check.equal(pb.encode("kiln.common.Point", setmetatable({ x = 1, z = 9, [1] = 2 }, { __index = { y = 5 } })),
    hex("08 01"), "unknown keys and __index")

-- Decoding: unknown fields of every wire type are skipped; the last scalar wins; repeated
-- occurrences of a message merge; a oneof keeps its last member.
same(pb.decode("kiln.common.Point", hex("08 01 18 05 21 0102030405060708 2A 02 AABB 35 01020304 3B 08 01 3C 08 02")),
    { x = 2, y = 0 }, "unknown fields skipped")
same(pb.decode("kiln.test.Everything", hex("82 01 02 08 01 82 01 02 10 02")).origin, { x = 1, y = 2 },
    "message occurrences merge")
local choice = pb.decode("kiln.test.Everything", hex("62 01 61 68 05"))
check.equal(choice.text, nil, "earlier oneof member dropped")
check.equal(choice.number, 5, "last oneof member kept")
same(pb.decode("kiln.test.Everything", hex("10 01 12 02 02 03 10 04")).packed_ints, { 1, 2, 3, 4 },
    "packed and unpacked occurrences of one list")
same(pb.decode("kiln.test.Everything", hex("52 02 08 05 52 00")).by_id[0].i32, 0,
    "map entry without a key gets the default key; without a value an empty message")
same(pb.decode("kiln.test.Everything", hex("4A 05 0A 01 61 10 01 4A 05 0A 01 61 10 02")).counts, { a = 2 },
    "duplicate map keys: the last wins")
local kinds = pb.decode("kiln.legacy.Legacy", hex("28 07 6B 70 01 6C 6B 70 02 6C"))
check.equal(kinds.mode, 7, "unknown value of a closed enum stays a number")
same(kinds.item, { { v = 1 }, { v = 2 } }, "repeated group")

-- Decoding into a given table fills it: scalars replaced, lists appended.
local into = { x = 7, keep = "me", packed_ints = { 9 } }
check.equal(pb.decode("kiln.test.Everything", hex("10 01"), into), into, "returns the given table")
same(into.packed_ints, { 9, 1 }, "lists appended")
check.equal(into.keep, "me", "other keys kept")

-- Defaults on decoding: proto3 gets zero values by default, proto2 does not.
local zeroScalars = { i32 = 0, i64 = 0, u32 = 0, u64 = 0, s32 = 0, s64 = 0, f32 = 0, f64 = 0, sf32 = 0,
    sf64 = 0, fl = 0.0, db = 0.0, b = false, str = "", raw = "", color = "COLOR_UNSET" }
same(pb.decode("kiln.test.Scalars", ""), zeroScalars, "proto3 defaults")
same(pb.decode("kiln.test.Everything", "").packed_ints, {}, "proto3 lists default to empty tables")
check.equal(pb.decode("kiln.test.Everything", "").origin, nil, "message fields stay nil")
check.equal(pb.decode("kiln.test.Everything", "").maybe, nil, "explicit presence stays nil")
same(pb.decode("kiln.legacy.Legacy", ""), {}, "proto2: nothing added")
pb.option("use_default_values")
same(pb.decode("kiln.legacy.Legacy", hex("08 05")),
    { count = 5, on = true, label = "foo", ratio = 0.125, mode = "FAST", big = -9007199254740993, id = 0,
      plain_u64 = 0, plain = {}, packed = {}, item = {} }, "use_default_values on proto2")
pb.option("no_default_values")
same(pb.decode("kiln.test.Scalars", hex("08 01")), { i32 = 1 }, "no_default_values")
pb.option("decode_default_array")
same(pb.decode("kiln.legacy.Legacy", ""), { plain = {}, packed = {}, item = {} }, "decode_default_array")
pb.option("use_default_metatable")
local viaMeta = pb.decode("kiln.legacy.Legacy", hex("08 05"))
check.equal(rawget(viaMeta, "label"), nil, "defaults not copied")
check.equal(viaMeta.label, "foo", "defaults through the metatable")
check.equal(viaMeta.count, 5, "decoded values first")
fixture.reset()

-- enum and 64-bit options.
local bigs = pb.encode("kiln.test.Scalars", { i64 = math.mininteger, u64 = -1, s64 = 5, color = "GREEN" })
local optionCases = {
    { "int64_as_string", { i64 = "#-9223372036854775808", u64 = "#18446744073709551615", s64 = 5 } },
    { "int64_as_hexstring", { i64 = "#-0x8000000000000000", u64 = "#0xffffffffffffffff", s64 = 5 } },
    { "int64_as_number", { i64 = math.mininteger, u64 = -1, s64 = 5 } },
}
for _, case in ipairs(optionCases) do
    pb.option(case[1])
    local t = pb.decode("kiln.test.Scalars", bigs)
    for k, v in pairs(case[2]) do
        same(t[k], v, case[1] .. " " .. k)
    end
    check.equal(pb.encode("kiln.test.Scalars", t), bigs, case[1] .. " values encode back")
end
pb.option("enum_as_value")
check.equal(pb.decode("kiln.test.Scalars", bigs).color, 2, "enum_as_value")
check.equal(pb.decode("kiln.test.Scalars", "").color, 0, "enum_as_value applies to defaults")
pb.option("enum_as_name")
check.equal(pb.decode("kiln.test.Scalars", bigs).color, "GREEN", "enum_as_name")
check.raises("unsupported option 'enable_hooks'", pb.option, "enable_hooks")

-- Wrong Lua values raise errors that name the field.
local loop = {}
loop.next = loop
local encodeErrors = {
    { "kiln.test.Scalars", { i32 = "seven" }, "field 'i32' of '.kiln.test.Scalars': integer expected, got string" },
    { "kiln.test.Scalars", { i32 = 1.5 }, "integer expected, got number" },
    { "kiln.test.Scalars", { i32 = 2 ^ 32 }, "integer out of range for int32" },
    { "kiln.test.Scalars", { u32 = -2147483649 }, "integer out of range for uint32" },
    { "kiln.test.Scalars", { i64 = 2 ^ 64 }, "integer expected" },
    { "kiln.test.Scalars", { i64 = "#12x" }, "integer expected, got string" },
    { "kiln.test.Scalars", { u64 = "#-0x8000000000000001" }, "integer expected, got string" },
    { "kiln.test.Scalars", { i64 = "#99999999999999999999" }, "integer expected, got string" },
    { "kiln.test.Scalars", { b = 1 }, "boolean expected, got number" },
    { "kiln.test.Scalars", { db = {} }, "number expected, got table" },
    { "kiln.test.Scalars", { str = true }, "string expected, got boolean" },
    { "kiln.test.Scalars", { color = "PURPLE" }, "no value 'PURPLE' in enum '.kiln.test.Color'" },
    { "kiln.test.Scalars", { color = 2 ^ 31 }, "integer out of range for enum" },
    { "kiln.test.Everything", { scalars = 5 }, "field 'scalars' of '.kiln.test.Everything': table expected, got number" },
    { "kiln.test.Everything", { packed_ints = 5 }, "table expected, got number" },
    { "kiln.test.Everything", { packed_ints = { 1, "x" } }, "integer expected, got string" },
    { "kiln.test.Everything", { items = { 1 } }, "table expected, got number" },
    { "kiln.test.Everything", { by_id = { x = {} } }, "field 'key'" },
    { "kiln.test.Everything", { counts = { a = {} } }, "field 'value'" },
    { "kiln.test.Everything.Inner", loop, "nested deeper than 100 levels" },
}
for _, case in ipairs(encodeErrors) do
    check.raises(case[3], pb.encode, case[1], case[2])
end
check.raises("type 'NoSuch' does not exist", pb.encode, "NoSuch", {})
check.raises("bad argument #2", pb.encode, "kiln.common.Point", "x")
check.raises("type 'NoSuch' does not exist", pb.decode, "NoSuch", "")

-- Malformed bytes raise errors with the offset.
-- Inner.next nested n levels deep: each level a tag byte and a one- or two-byte length.
local function chain(n)
    local bytes = ""
    for _ = 1, n do
        local len = #bytes
        bytes = "\18" .. (len < 128 and string.char(len) or string.char(len % 128 + 128, len // 128)) .. bytes
    end
    return bytes
end
local decodeErrors = {
    { "kiln.common.Point", "08", "truncated varint at offset 1" },
    { "kiln.common.Point", "08 FFFFFFFFFFFFFFFFFFFF01", "varint longer than 10 bytes" },
    { "kiln.common.Point", "12 05 01", "length past the end of the data at offset 2" },
    { "kiln.common.Point", "0D 0102", "truncated fixed-width value" },
    { "kiln.common.Point", "0E", "invalid wire type" },
    { "kiln.common.Point", "0F", "invalid wire type" },
    { "kiln.common.Point", "00", "invalid field number at offset 1" },
    { "kiln.common.Point", "0C", "unexpected end-group tag" },
    { "kiln.common.Point", "1B 08 01", "unterminated group" },
    { "kiln.common.Point", "1B 24", "unexpected end-group tag" },
    { "kiln.legacy.Legacy", "53 08 01", "unterminated group" },
    { "kiln.test.Everything", "12 03 01 02", "length past the end" },
    { "kiln.test.Everything", "12 01 80", "truncated varint" },
    { "kiln.test.Everything", "22 03 000000", "truncated fixed-width value" },
    { "kiln.test.Everything", "4A 02 0A 05", "length past the end" },
}
for _, case in ipairs(decodeErrors) do
    check.raises(case[3], pb.decode, case[1], hex(case[2]))
end
check.raises("messages nested too deeply", pb.decode, "kiln.test.Everything.Inner", chain(101))
local depth, t = 0, pb.decode("kiln.test.Everything.Inner", chain(100))
while t.next do
    depth, t = depth + 1, t.next
end
check.equal(depth, 100, "nesting up to the limit decodes")
check.raises("bad argument #2", pb.decode, "kiln.common.Point", {})
