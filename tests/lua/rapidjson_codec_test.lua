-- The "rapidjson" module: encode and decode, the type mapping, the options and markers, and
-- malformed input.
local check = require("check")
local rapidjson = require("rapidjson")

local encode, decode = rapidjson.encode, rapidjson.decode

-- Deep comparison that also tells integers from floats.
local function same(a, b, path)
    path = path or "value"
    if type(a) ~= "table" or type(b) ~= "table" then
        check.equal(math.type(a), math.type(b), path .. " number kind")
        check.equal(a, b, path)
        return
    end
    for k, v in pairs(a) do
        same(v, b[k], path .. "." .. tostring(k))
    end
    for k in pairs(b) do
        check.truthy(a[k] ~= nil, path .. "." .. tostring(k) .. " is missing")
    end
end

local function encodeSorted(value)
    return encode(value, {sort_keys = true})
end

check.equal(rapidjson._NAME, "rapidjson", "_NAME")
check.equal(type(rapidjson._VERSION), "string", "_VERSION")
check.equal(type(rapidjson.null), "function", "null is a function")

-- Scalars, out and back in, with the integer/float distinction kept both ways.
for _, case in ipairs({
    {true, "true"},
    {false, "false"},
    {rapidjson.null, "null"},
    {0, "0"},
    {-7, "-7"},
    {math.maxinteger, "9223372036854775807"},
    {math.mininteger, "-9223372036854775808"},
    {1.0, "1.0"},
    {-0.5, "-0.5"},
    {0.1, "0.1"},
    {1 / 3, "0.3333333333333333"},
    {1e300, "1e300"},
    {5e-324, "5e-324"},
    {2.0 ^ 63, "9223372036854776000.0"},
    {"plain", '"plain"'},
    {'q"b\\s/\n\t\1', [["q\"b\\s/\n\t\u0001"]]},
    {"a\0b", [["a\u0000b"]]},
    {"é😀", '"é😀"'},
}) do
    local value, text = case[1], case[2]
    check.equal(encode(value), text, "encode " .. text)
    local back = decode(text)
    check.equal(back, value, "decode " .. text)
    check.equal(math.type(back), math.type(value), "number kind of " .. text)
end

-- Numbers only the decoder meets.
for _, case in ipairs({
    {"1e2", 100.0},
    {"-0.0", -0.0},
    {"9223372036854775808", 2.0 ^ 63},   -- past the integers: a float
    {"-9223372036854775809", -(2.0 ^ 63)},
    {"123456789012345678901234567890", 1.2345678901234568e29},
    {"0e40", 0.0},                        -- zero stays zero whatever its exponent
    {"-0.0e300", -0.0},
    {"1e-400", 0.0},                      -- too small: rounds to zero
    {"1000000000000000000000e-330", 1e-309},
    {"1.7976931348623157e308", 1.7976931348623157e308},
    {"0.1e309", 1e308},
    {[["\u00e9\ud83d\ude00\u0000"]], "é😀\0"},
    {" \t\r\n[ ] ", nil},
}) do
    local back = decode(case[1])
    if case[2] ~= nil then
        check.equal(back, case[2], "decode " .. case[1])
        check.equal(math.type(back), math.type(case[2]), "number kind of " .. case[1])
    end
end
check.equal(1 / decode("-0.0"), -math.huge, "negative zero keeps its sign")
check.equal(decode(42), 42, "a number argument is read as its text")

-- Which tables are arrays and which are objects.
local withMeta = setmetatable({}, {__index = {inherited = 1}})
for _, case in ipairs({
    {{1, 2, 3}, "[1,2,3]"},
    {{{}, {{}}}, "[{},[{}]]"},
    {{}, "{}"},
    {{a = 1, b = {c = "d"}}, '{"a":1,"b":{"c":"d"}}'},
    {{1, 2, x = 3}, '{"1":1,"2":2,"x":3}'},     -- keys are not exactly 1..n
    {{[1] = 1, [3] = 3}, '{"1":1,"3":3}'},     -- a hole
    {{[0] = 0, 1}, '{"0":0,"1":1}'},
    {{[1.5] = true, [-2] = false}, '{"-2":false,"1.5":true}'},
    {rapidjson.array(), "[]"},
    {rapidjson.object(), "{}"},
    {rapidjson.array({1, 2, x = 3}), "[1,2]"},  -- a marked array keeps 1..#t only
    {rapidjson.object({1, 2}), '{"1":1,"2":2}'},
    {setmetatable({}, {__jsontype = "array"}), "[]"},
    {setmetatable({5}, {__jsontype = "object"}), '{"1":5}'},
    {setmetatable({5}, {__jsontype = "something else"}), "[5]"},
    {{list = rapidjson.array({rapidjson.null, 2})}, '{"list":[null,2]}'},
}) do
    check.equal(encodeSorted(case[1]), case[2], "encode " .. case[2])
end

-- empty_table_as_array turns only unmarked empty tables into arrays.
check.equal(encode({}, {empty_table_as_array = true}), "[]", "empty table as array")
check.equal(encode({a = {}, b = rapidjson.object(), c = {1}}, {empty_table_as_array = true, sort_keys = true}),
    '{"a":[],"b":{},"c":[1]}', "empty_table_as_array inside")

-- object() and array() return the table they mark; an existing metatable is kept and marked.
local t = {}
check.equal(rapidjson.array(t), t, "array() returns its table")
check.equal(rapidjson.array(withMeta), withMeta, "array() with a metatable")
check.equal(withMeta.inherited, 1, "the metatable still works")
check.equal(getmetatable(withMeta).__jsontype, "array", "the metatable is marked")
check.equal(encode(withMeta), "[]", "marked through its own metatable")
check.equal(rapidjson.object(withMeta), withMeta, "object() remarks it")
check.equal(encode(withMeta), "{}", "now an object")
check.raises("table expected", rapidjson.array, 5)
check.raises("table expected", rapidjson.object, "x")

-- sort_keys orders by bytes; number keys are sorted as their text.
check.equal(encode({b = 1, a = 2, A = 3, aa = 4, [10] = 5, [9] = 6}, {sort_keys = true}),
    '{"10":5,"9":6,"A":3,"a":2,"aa":4,"b":1}', "sorted keys")

-- pretty: four-space indentation, one member or element per line.
check.equal(encode({a = {1, 2.5}, b = rapidjson.object(), c = {d = "e"}}, {pretty = true, sort_keys = true}),
    '{\n    "a": [\n        1,\n        2.5\n    ],\n    "b": {},\n    "c": {\n        "d": "e"\n    }\n}',
    "pretty output")

-- Decoded tables carry their JSON kind, so empty arrays and objects survive a round trip.
for _, text in ipairs({
    "[]", "{}", '{"a":[],"b":{},"c":[[],{}]}', '[null,true,false,0,-1,1.5,"s",{"k":[1,{"x":null}]}]',
}) do
    check.equal(encodeSorted(decode(text)), text, "round trip of " .. text)
end
check.equal(getmetatable(decode("[]")).__jsontype, "array", "decoded array")
check.equal(getmetatable(decode("{}")).__jsontype, "object", "decoded object")
check.equal(decode("[null]")[1], rapidjson.null, "decoded null")
check.equal(decode('{"a":1,"a":2}').a, 2, "the last of duplicate keys wins")

-- Round trip of a nested value with every kind of member.
local nested = {
    name = "reels",
    count = 5,
    ratio = 0.25,
    whole = 2.0,
    enabled = true,
    off = false,
    nothing = rapidjson.null,
    reels = {{1, 2, 3}, {4, 5, 6}, {"wild", {scatter = true, pays = {10, 20.5}}}},
    empty = rapidjson.array(),
    deep = {a = {b = {c = {d = {e = {"bottom"}}}}}},
    text = "tab\t quote\" é",
}
for _, options in ipairs({{}, {pretty = true}, {sort_keys = true}, {pretty = true, sort_keys = true}}) do
    same(decode(encode(nested, options)), nested)
end

-- A generated value: wide and deep, mixed kinds.
local function build(depth, seed)
    if depth == 0 then
        local kinds = {seed, seed + 0.5, "s" .. seed, seed % 2 == 0, rapidjson.null}
        return kinds[seed % #kinds + 1]
    end
    local value = {}
    for i = 1, 4 do
        value[i] = build(depth - 1, seed * 4 + i)
    end
    if seed % 3 == 0 then
        return {list = value, key = "k" .. seed}
    end
    return value
end
local generated = build(6, 1)
same(decode(encode(generated)), generated)
local chain = {}
local inner = chain
for _ = 1, 999 do
    inner.next = {}
    inner = inner.next
end
same(decode(encode(chain)), chain)   -- 1000 tables deep: the limit

-- Values that cannot be encoded: nil and a message that says what and where.
local cycle = {}
cycle.self = cycle
local a, b = {}, {}
a.b, b.a = b, a
local tooDeep = {}
inner = tooDeep
for _ = 1, 1000 do
    inner[1] = {}
    inner = inner[1]
end
for _, case in ipairs({
    {{f = print}, "cannot encode a function at f"},
    {{a = {b = {1, 2, print}}}, "cannot encode a function at a.b[3]"},
    {{coroutine.create(print)}, "cannot encode a thread at [1]"},
    {io.stdout, "cannot encode a userdata"},
    {0 / 0, "cannot encode NaN"},
    {{x = math.huge}, "cannot encode an infinite number at x"},
    {-math.huge, "cannot encode an infinite number"},
    {{"\xff"}, "invalid UTF-8 in a string at [1]"},
    {{s = "ok\xe2\x82"}, "invalid UTF-8 in a string at s"},
    {{["\xc0\x80"] = 1}, "invalid UTF-8 in a key"},
    {{[true] = 1}, "cannot encode a key of type boolean"},
    {{[{}] = 1}, "cannot encode a key of type table"},
    {cycle, "a table contains itself"},
    {a, "a table contains itself"},
    {tooDeep, "tables nested too deep"},
}) do
    for _, options in ipairs({{}, {pretty = true}, {sort_keys = true}}) do
        local result, message = encode(case[1], options)
        check.equal(result, nil, case[2])
        check.truthy(message:find(case[2], 1, true), "'" .. message .. "' names '" .. case[2] .. "'")
    end
end
check.raises("bad argument #1", encode)
check.raises("table expected", encode, {}, "pretty")

-- Malformed text: nil and a message with line, column and byte offset.
for _, case in ipairs({
    {"", "The document is empty at line 1, column 1 (offset 0)"},
    {"[1,]", "Invalid value at line 1, column 4 (offset 3)"},
    {'{"a" 1}', "Missing a colon after a name of object member at line 1, column 6"},
    {'{"a":1,}', "Missing a name for object member at line 1, column 8"},
    {'"abc', "Missing a closing quotation mark in string at line 1, column 5"},
    {"[1] x", "The document root must not be followed by other values at line 1, column 5"},
    {"[1\n,\n2,,]", "Invalid value at line 3, column 3 (offset 7)"},
    {"NaN", "Invalid value"},
    {"Infinity", "Invalid value"},
    {"1e400", "Number too big to be stored in double"},
    {"[1, -2e999]", "Number too big to be stored in double at line 1, column 5 (offset 4)"},
    {"1.7976931348623159e308", "Number too big"},   -- rounds up past the largest double
    {"01", "must not be followed"},
    {"1.", "Miss fraction part in number"},
    {"// comment\n1", "Invalid value"},
    {'"\xff"', "Invalid encoding in string at line 1, column 2"},
    {'"\xed\xa0\x80"', "Invalid encoding in string"},     -- an encoded surrogate
    {'"\xf0', "Invalid encoding in string at line 1, column 2"},  -- cut short at the very end
    {'"@\xe2\x82', "Invalid encoding in string at line 1, column 3"},
    {'"\\x"', "Invalid escape character in string"},
    {'"\\ud800"', "The surrogate pair in string is invalid"},
    {'["\\ude00x"]', "lone surrogate escape in the string that ends at line 1, column 11"},
    {'{"\\udfff":1}', "lone surrogate escape"},
    {'"a\tb"', "Unescaped control character in string at line 1, column 3"},
    {"1\0", "unexpected NUL byte at line 1, column 2 (offset 1)"},
    {'["a\0"]', "Missing a closing quotation mark in string"},
    {string.rep("[", 1001) .. string.rep("]", 1001), "nesting too deep at line 1, column 1001"},
    {string.rep('{"a":', 100000), "nesting too deep"},
    {string.rep("[", 1000000), "nesting too deep"},
}) do
    local value, message = decode(case[1])
    check.equal(value, nil, case[2])
    check.truthy(message:find(case[2], 1, true), "'" .. message .. "' names '" .. case[2] .. "'")
end
check.truthy(decode(string.rep("[", 1000) .. string.rep("]", 1000)), "1000 levels decode")
check.raises("bad argument #1", decode)
check.raises("bad argument #1", decode, {})
