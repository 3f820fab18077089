-- A tiny assertion helper for the script tests run by `kiln lua`.
local check = {}

local function fail(message, level)
    error(message, (level or 1) + 2)
end

function check.equal(actual, expected, what)
    if actual ~= expected then
        fail(string.format("%s: expected %s, got %s", what or "value", tostring(expected), tostring(actual)))
    end
end

function check.truthy(value, what)
    if not value then
        fail((what or "condition") .. " is not true")
    end
end

-- Calls fn and checks that it raises an error whose text contains `part`.
function check.raises(part, fn, ...)
    local ok, message = pcall(fn, ...)
    if ok then
        fail("expected an error containing '" .. part .. "'")
    end
    if not tostring(message):find(part, 1, true) then
        fail("expected an error containing '" .. part .. "', got: " .. tostring(message))
    end
end

-- Checks two lists element by element.
function check.list(actual, expected, what)
    check.equal(#actual, #expected, (what or "list") .. " length")
    for i = 1, #expected do
        check.equal(actual[i], expected[i], (what or "list") .. "[" .. i .. "]")
    end
end

-- Runs frames until `done()` holds, at most `frames` (300 by default); whether it came to hold.
function check.framesUntil(done, frames)
    for _ = 1, frames or 300 do
        if done() then return true end
        kiln.frame(1)
    end
    return done()
end

return check
