-- pb against protoc: messages with every field kind encoded here are read by `protoc --decode`,
-- and messages written by `protoc --encode` are decoded here.
local check = require("check")
local fixture = require("pb_fixture")
local pb = fixture.pb

local protoc = assert(os.getenv("KILN_PROTOC"), "KILN_PROTOC")
local protoDir = assert(os.getenv("KILN_PROTO_DIR"), "KILN_PROTO_DIR")

local function write(path, bytes)
    local file = assert(io.open(path, "wb"))
    file:write(bytes)
    file:close()
end

-- Runs protoc with `input` on its standard input and returns what it printed.
local function run(mode, type, file, input)
    local inPath, outPath = os.tmpname(), os.tmpname()
    write(inPath, input)
    local command = string.format("'%s' --%s=%s -I '%s' '%s' < '%s' > '%s'", protoc, mode, type,
        protoDir, file, inPath, outPath)
    local ok = os.execute(command)
    local output = fixture.read(outPath)
    os.remove(inPath)
    os.remove(outPath)
    check.truthy(ok, command)
    return output
end

local function lines(text)
    local list = {}
    for line in text:gmatch("[^\n]+") do
        list[#list + 1] = line
    end
    return list
end

fixture.reset()

-- proto3: scalars at their extremes, packed and unpacked lists, repeated messages, maps with
-- scalar, message and enum values, a oneof, explicit presence, an imported type, recursion.
local everything = {
    scalars = {
        i32 = -2147483648, i64 = math.mininteger, u32 = 4294967295, u64 = -1,
        s32 = -2147483648, s64 = math.maxinteger, f32 = 4294967295, f64 = "#18446744073709551615",
        sf32 = -1, sf64 = math.mininteger, fl = 0.5, db = -1.25e300, b = true,
        str = "caf\u{e9} \"q\"", raw = "\0\1\255", color = "BLUE",
    },
    packed_ints = { 1, -1, 300 },
    packed_s64 = { -2, "#9223372036854775807" },
    packed_doubles = { 0.25, -0.0 },
    colors = { "RED", 1, "BLUE", 9 },
    unpacked_ints = { 7, 8 },
    names = { "", "two" },
    items = { { i32 = 1 }, {}, { color = "GREEN" } },
    counts = { big = math.maxinteger },
    by_id = { [-7] = { str = "minus seven" } },
    flags = { [true] = "GREEN" },
    nested = { u64 = 5 },
    maybe = 0,
    origin = { x = 3, y = -4 },
    chain = { depth = 1, next = { depth = 2, next = {} } },
    last = 42,
}
local expected = [[
scalars {
  i32: -2147483648
  i64: -9223372036854775808
  u32: 4294967295
  u64: 18446744073709551615
  s32: -2147483648
  s64: 9223372036854775807
  f32: 4294967295
  f64: 18446744073709551615
  sf32: -1
  sf64: -9223372036854775808
  fl: 0.5
  db: -1.25e+300
  b: true
  str: "caf\303\251 \"q\""
  raw: "\000\001\377"
  color: BLUE
}
packed_ints: 1
packed_ints: -1
packed_ints: 300
packed_s64: -2
packed_s64: 9223372036854775807
packed_doubles: 0.25
packed_doubles: -0
colors: RED
colors: RED
colors: BLUE
colors: 9
unpacked_ints: 7
unpacked_ints: 8
names: ""
names: "two"
items {
  i32: 1
}
items {
}
items {
  color: GREEN
}
counts {
  key: "big"
  value: 9223372036854775807
}
by_id {
  key: -7
  value {
    str: "minus seven"
  }
}
flags {
  key: true
  value: GREEN
}
nested {
  u64: 5
}
maybe: 0
origin {
  x: 3
  y: -4
}
chain {
  depth: 1
  next {
    depth: 2
    next {
    }
  }
}
last: 42
]]
local bytes = pb.encode("kiln.test.Everything", everything)
check.list(lines(run("decode", "kiln.test.Everything", "everything.proto", bytes)), lines(expected),
    "protoc --decode of Everything")

-- proto2: groups (their fields are named in lower case, as protoc names them), declared defaults left out when unset, a closed enum.
local legacy = {
    id = 0, count = 777, mode = "SLOW", big = -9007199254740993, plain = { 1, 2 }, packed = { 3, 4 },
    extra = { a = -1, b = "x" }, item = { { v = 1 }, { v = 2 } }, plain_u64 = "#0xFFFFFFFFFFFFFFFF",
}
check.list(lines(run("decode", "kiln.legacy.Legacy", "legacy.proto", pb.encode("kiln.legacy.Legacy", legacy))), lines([[
count: 777
mode: SLOW
big: -9007199254740993
id: 0
plain: 1
plain: 2
packed: 3
packed: 4
Extra {
  a: -1
  b: "x"
}
Item {
  v: 1
}
Item {
  v: 2
}
plain_u64: 18446744073709551615
]]), "protoc --decode of Legacy")

-- The other way: protoc encodes the text form, pb decodes it back to the tables above.
local decoded = pb.decode("kiln.test.Everything", run("encode", "kiln.test.Everything", "everything.proto", expected))
check.equal(pb.encode("kiln.test.Everything", decoded), bytes, "protoc's bytes re-encode identically")
check.equal(decoded.scalars.f64, -1, "fixed64 2^64-1 as its 64 bits")
check.equal(decoded.scalars.str, "caf\u{e9} \"q\"", "UTF-8 text")
check.equal(decoded.colors[4], 9, "an unknown value of an open enum stays a number")
check.equal(decoded.by_id[-7].str, "minus seven", "map with message values")
check.equal(decoded.flags[true], "GREEN", "map with bool keys and enum values")
check.equal(decoded.nested.u64, 5, "oneof member")
check.equal(1 / decoded.packed_doubles[2], -math.huge, "negative zero")

local legacyBack = pb.decode("kiln.legacy.Legacy", run("encode", "kiln.legacy.Legacy", "legacy.proto", [[
id: 5 Extra { a: 9 } Item { v: 1 } Item { v: 2 } packed: 1 packed: 2 plain_u64: 18446744073709551615
]]))
fixture.same(legacyBack, {
    id = 5, extra = { a = 9 }, item = { { v = 1 }, { v = 2 } }, packed = { 1, 2 }, plain_u64 = -1,
}, "Legacy from protoc")
