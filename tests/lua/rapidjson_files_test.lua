-- The "rapidjson" module's files: dump writes what encode gives, load reads what decode reads.
local check = require("check")
local rapidjson = require("rapidjson")

local function read(path)
    local file = assert(io.open(path, "rb"))
    local text = file:read("a")
    file:close()
    return text
end
local function write(path, text)
    local file = assert(io.open(path, "wb"))
    file:write(text)
    file:close()
end

local path = os.tmpname()
local value = {spins = {1, 2, 3}, bet = 0.5, free = rapidjson.array(), name = "é"}

for _, options in ipairs({{sort_keys = true}, {pretty = true, sort_keys = true}}) do
    check.equal(rapidjson.dump(value, path, options), true, "dump")
    check.equal(read(path), rapidjson.encode(value, options), "dump writes the encoded text")
    local back = rapidjson.load(path)
    check.equal(rapidjson.encode(back, {sort_keys = true}), rapidjson.encode(value, {sort_keys = true}),
        "load reads it back")
end

-- A byte order mark is skipped; scalars are documents too.
write(path, "\xEF\xBB\xBF[1]")
check.equal(rapidjson.load(path)[1], 1, "byte order mark")
write(path, "  2.5 ")
check.equal(rapidjson.load(path), 2.5, "a scalar file")

-- Malformed files name the file and the position.
write(path, '{\n  "a": [1, 2\n}')
local result, message = rapidjson.load(path)
check.equal(result, nil, "malformed file")
check.truthy(message:find(path .. ": Missing a comma or ']' after an array element at line 3, column 1", 1, true),
    message)

-- A value that cannot be encoded leaves the file as it was.
write(path, "kept")
result, message = rapidjson.dump({print}, path)
check.equal(result, false, "dump of a function")
check.truthy(message:find("cannot encode a function", 1, true), message)
check.equal(read(path), "kept", "file untouched")
os.remove(path)

result, message = rapidjson.load(path)
check.equal(result, nil, "missing file")
check.truthy(message:find("cannot open " .. path, 1, true), message)
result, message = rapidjson.dump({}, path .. "/no/such/dir.json")
check.equal(result, false, "unwritable path")
check.truthy(message:find("cannot open", 1, true), message)

check.raises("bad argument #1", rapidjson.load)
check.raises("bad argument #2", rapidjson.dump, {})
check.raises("table expected", rapidjson.dump, {}, path, true)
