-- The pb tests' shared setup: the module with the test schemas loaded (a descriptor set made
-- by protoc at build time), and a deep comparison of decoded tables.
local check = require("check")
local pb = require("pb")

local fixture = { pb = pb }

function fixture.read(path)
    local file = assert(io.open(path, "rb"))
    local bytes = file:read("a")
    file:close()
    return bytes
end

fixture.descriptors = fixture.read(assert(os.getenv("KILN_PB_DESCRIPTORS"), "KILN_PB_DESCRIPTORS"))

-- Clears the module, restores its default options and loads the test schemas.
function fixture.reset()
    pb.clear()
    for _, option in ipairs({ "enum_as_name", "int64_as_number", "auto_default_values",
        "no_encode_default_values", "no_decode_default_array" }) do
        pb.option(option)
    end
    assert(pb.load(fixture.descriptors))
end

local function describe(v)
    return type(v) == "string" and string.format("%q", v) or tostring(v)
end

-- Checks that `actual` holds exactly what `expected` does, nested tables compared by value.
function fixture.same(actual, expected, what)
    what = what or "value"
    if type(expected) ~= "table" then
        if math.type(expected) ~= math.type(actual) or actual ~= expected then
            error(string.format("%s: expected %s (%s), got %s (%s)", what, describe(expected),
                math.type(expected) or type(expected), describe(actual),
                math.type(actual) or type(actual)), 2)
        end
        return
    end
    check.equal(type(actual), "table", what)
    for k, v in pairs(expected) do
        fixture.same(actual[k], v, what .. "." .. tostring(k))
    end
    for k in pairs(actual) do
        if expected[k] == nil then
            error(string.format("%s: unexpected key %s = %s", what, tostring(k), describe(actual[k])), 2)
        end
    end
end

return fixture
