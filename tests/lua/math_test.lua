-- Math values from scripts: operators, constants, helpers, and value semantics.
local check = require("check")

local function near(actual, expected, what)
    check.truthy(math.abs(actual - expected) < 1e-4,
        string.format("%s: expected %s, got %s", what, tostring(expected), tostring(actual)))
end

-- Vector arithmetic and helpers: each case an expression and its expected value (== on
-- vectors is equality within float rounding).
local v = Vector3(1, 2, 3)
local vectorCases = {
    {"add", v + Vector3(1, 1, 1), Vector3(2, 3, 4)},
    {"sub", v - Vector3.one, Vector3(0, 1, 2)},
    {"scale right", v * 2, Vector3(2, 4, 6)},
    {"scale left", 2 * v, Vector3(2, 4, 6)},
    {"divide", v / 2, Vector3(0.5, 1, 1.5)},
    {"negate", -v, Vector3(-1, -2, -3)},
    {"cross", Vector3.Cross(Vector3.right, Vector3.up), Vector3.forward},
    {"lerp clamps", Vector3.Lerp(Vector3.zero, Vector3.one, 2), Vector3.one},
    {"lerp unclamped", Vector3.LerpUnclamped(Vector3.zero, Vector3.one, 2), Vector3(2, 2, 2)},
    {"normalize", Vector3.Normalize(Vector3(0, 3, 4)), Vector3(0, 0.6, 0.8)},
    {"normalize zero", Vector3.zero.normalized, Vector3.zero},
    {"two-argument constructor", Vector3(1, 2), Vector3(1, 2, 0)},
    {"default constructor", Vector3(), Vector3.zero},
    {"move towards", Vector3.MoveTowards(Vector3.zero, Vector3(10, 0, 0), 3), Vector3(3, 0, 0)},
    {"clamp magnitude", Vector3.ClampMagnitude(Vector3(0, 10, 0), 2), Vector3(0, 2, 0)},
    {"project", Vector3.Project(Vector3(1, 1, 0), Vector3.right), Vector3.right},
    {"vector2 add", Vector2(1, 2) + Vector2.one, Vector2(2, 3)},
    {"vector2 perpendicular", Vector2.Perpendicular(Vector2.right), Vector2.up},
    {"vector4 scale", Vector4(1, 2, 3, 4) * 0.5, Vector4(0.5, 1, 1.5, 2)},
    {"vector2int add", Vector2Int(1, 2) + Vector2Int.one, Vector2Int(2, 3)},
    {"vector2int scale", Vector2Int(1, 2) * 3, Vector2Int(3, 6)},
}
for _, case in ipairs(vectorCases) do
    check.equal(case[2], case[3], case[1])
end

local scalarCases = {
    {"magnitude", Vector3(0, 3, 4).magnitude, 5},
    {"sqrMagnitude", Vector3(0, 3, 4).sqrMagnitude, 25},
    {"distance", Vector3.Distance(Vector3.zero, Vector3(0, 3, 4)), 5},
    {"dot", Vector3.Dot(v, Vector3.one), 6},
    {"angle", Vector3.Angle(Vector3.right, Vector3.up), 90},
    {"angle to zero", Vector3.Angle(Vector3.zero, Vector3.up), 0},
    {"vector2 magnitude", Vector2(3, 4).magnitude, 5},
    {"vector2int magnitude", Vector2Int(3, 4).magnitude, 5},
    {"vector2int sqrMagnitude", Vector2Int(3, 4).sqrMagnitude, 25},
}
for _, case in ipairs(scalarCases) do
    near(case[2], case[3], case[1])
end

check.equal(tostring(Vector3(1, 2.5, -3)), "(1.00, 2.50, -3.00)", "Vector3 text")
check.equal(tostring(Vector2Int(4, -1)), "(4, -1)", "Vector2Int text")
check.equal(tostring(Color.red), "RGBA(1.000, 0.000, 0.000, 1.000)", "Color text")
check.truthy(Vector3(1, 2, 3) ~= Vector3(1, 2, 3.01), "vectors that differ are unequal")
check.truthy(Vector3(1, 2, 3) == Vector3(1, 2, 3 + 1e-7), "equality allows float rounding")
check.raises("Vector3", function() return v + 1 end)
check.raises("Vector3", function() return Vector3.Dot(v, "x") end)

-- Rotations: angles in degrees, about Z, then X, then Y.
local rotationCases = {
    {"yaw turns forward to right", Quaternion.Euler(0, 90, 0) * Vector3.forward, Vector3.right},
    {"pitch turns forward down", Quaternion.Euler(90, 0, 0) * Vector3.forward, Vector3.down},
    {"roll turns right to up", Quaternion.Euler(0, 0, 90) * Vector3.right, Vector3.up},
    {"z before x", Quaternion.Euler(90, 0, 90) * Vector3.right, Vector3.forward},
    {"euler from a vector", Quaternion.Euler(Vector3(0, 90, 0)) * Vector3.forward, Vector3.right},
    {"angle axis", Quaternion.AngleAxis(90, Vector3.up) * Vector3.forward, Vector3.right},
    {"look rotation", Quaternion.LookRotation(Vector3.right) * Vector3.forward, Vector3.right},
    {"look rotation keeps up", Quaternion.LookRotation(Vector3.right, Vector3.up) * Vector3.up, Vector3.up},
    {"from-to", Quaternion.FromToRotation(Vector3.up, Vector3.right) * Vector3.up, Vector3.right},
    {"from-to opposite", Quaternion.FromToRotation(Vector3.up, Vector3.down) * Vector3.up, Vector3.down},
    {"inverse", Quaternion.Inverse(Quaternion.Euler(0, 90, 0)) * Vector3.right, Vector3.forward},
    {"product applies right first",
        (Quaternion.Euler(0, 90, 0) * Quaternion.Euler(90, 0, 0)) * Vector3.forward, Vector3.down},
}
for _, case in ipairs(rotationCases) do
    check.equal(case[2], case[3], case[1])
end
check.equal(Quaternion.Slerp(Quaternion.identity, Quaternion.Euler(0, 90, 0), 0.5),
    Quaternion.Euler(0, 45, 0), "slerp halfway")
check.equal(Quaternion.Slerp(Quaternion.identity, Quaternion.Euler(0, 90, 0), 3),
    Quaternion.Euler(0, 90, 0), "slerp clamps")
near(Quaternion.Angle(Quaternion.identity, Quaternion.Euler(0, 90, 0)), 90, "quaternion angle")
local euler = Quaternion.Euler(30, 45, 60).eulerAngles
near(euler.x, 30, "euler x")
near(euler.y, 45, "euler y")
near(euler.z, 60, "euler z")
near(Quaternion.Euler(0, -90, 0).eulerAngles.y, 270, "euler angles wrap to [0, 360)")
local q = Quaternion.identity
q.eulerAngles = Vector3(0, 90, 0)
check.equal(q * Vector3.forward, Vector3.right, "setting eulerAngles")
check.equal(Quaternion(0, 0, 0, 1), Quaternion.identity, "x, y, z, w constructor order")

-- Colours and rectangles.
check.equal(Color(1, 0, 0), Color.red, "three-channel colour is opaque")
check.equal(Color().a, 0, "the default colour is clear")
check.equal(Color.white * 0.5, Color(0.5, 0.5, 0.5, 0.5), "colour scale")
check.equal(Color.red + Color.blue, Color(1, 0, 1, 2), "colour sum")
check.equal(Color.Lerp(Color.black, Color.white, 0.5), Color(0.5, 0.5, 0.5, 1), "colour lerp")
local r = Rect(1, 2, 10, 20)
check.equal(r.xMax, 11, "xMax")
check.equal(r.center, Vector2(6, 12), "center")
check.truthy(r:Contains(Vector2(1, 2)), "a rect holds its lower-left corner")
check.truthy(not r:Contains(Vector2(11, 2)), "a rect excludes its right edge")
check.truthy(r:Overlaps(Rect(10, 21, 5, 5)), "overlap")
check.truthy(not r:Overlaps(Rect(11, 2, 5, 5)), "touching rects do not overlap")
r.xMin = 5
check.equal(r, Rect(5, 2, 6, 20), "moving xMin keeps xMax")
check.equal(Rect.MinMaxRect(1, 2, 4, 6), Rect(1, 2, 3, 4), "MinMaxRect")

-- Values: every result and every constant is a copy of its own.
local a = Vector3(1, 2, 3)
local b = a + Vector3.zero
b.x = 9
check.equal(a.x, 1, "a result is a new value")
local zero = Vector3.zero
zero.x = 5
check.equal(Vector3.zero.x, 0, "a constant cannot be changed through a copy")
local n = Vector3(0, 3, 4)
n:Normalize()
check.equal(n, Vector3(0, 0.6, 0.8), "Normalize changes the value it is called on")
check.raises("not a member", function() a.w = 1 end)
