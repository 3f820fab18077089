-- The runtime's generator from scripts: seeding repeats the draws, ranges hold.
local check = require("check")

local function draws()
    Random.InitState(42)
    local values = {}
    for _ = 1, 20 do
        values[#values + 1] = Random.Range(0, 100)
        values[#values + 1] = Random.Range(0.0, 1.0)
        values[#values + 1] = Random.value
    end
    -- An unseeded Util generator takes its seed from the runtime's generator.
    values[#values + 1] = Util.MakeRandom():Next()
    return values
end
check.list(draws(), draws(), "seeded draws")

-- Integers when both bounds are Lua integers, floats otherwise.
Random.InitState(7)
local cases = {
    -- min, max, integer result, lowest, highest
    {0, 3, true, 0, 2},
    {5, 5, true, 5, 5},
    {4, 1, true, 2, 4},      -- reversed: (max, min]
    {0, 3.0, false, 0, 3},
    {1.5, 1.5, false, 1.5, 1.5},
    {2.0, -2.0, false, -2, 2},
}
for _, case in ipairs(cases) do
    local seen = {}
    for _ = 1, 200 do
        local value = Random.Range(case[1], case[2])
        check.equal(math.type(value) == "integer", case[3], "kind of Range(" .. case[1] .. ", " ..
            case[2] .. ")")
        check.truthy(value >= case[4] and value <= case[5],
            "Range(" .. case[1] .. ", " .. case[2] .. ") gave " .. value)
        seen[value] = true
    end
    if case[3] then
        for v = case[4], case[5] do
            check.truthy(seen[v], "Range(" .. case[1] .. ", " .. case[2] .. ") reaches " .. v)
        end
    end
end
local value = Random.value
check.truthy(value >= 0 and value <= 1, "value in [0, 1]")
check.raises("takes two numbers", Random.Range, "a", 1)
check.raises("beyond the range of an int", Random.Range, 0, 1 << 40)
check.raises("finite", Random.Range, 0, math.huge)
