-- Transforms and rect transforms from scripts: placement through parents, SetParent both ways,
-- sibling order, Find, the rect layout; and that the values read are copies.
local check = require("check")

local function near(actual, expected, what)
    check.truthy((actual - expected).magnitude < 1e-3,
        string.format("%s: expected %s, got %s", what, tostring(expected), tostring(actual)))
end

local function make(name, parent)
    local t = SceneObject(name).transform
    if parent then
        t:SetParent(parent, false)
    end
    return t
end

-- World placement through a turned and scaled parent (the C++ tests hold the same numbers).
local a = make("a")
a.localPosition = Vector3(1, 0, 0)
a.localRotation = Quaternion.Euler(0, 0, 90)
a.localScale = Vector3(2, 2, 2)
local b = make("b", a)
b.localPosition = Vector3(1, 0, 0)
b.localScale = Vector3(1, 3, 1)
local c = make("c", b)
c.localPosition = Vector3(0, 1, 0)

local placement = {
    {"b position", b.position, Vector3(1, 2, 0)},
    {"c position", c.position, Vector3(-5, 2, 0)},
    {"c eulerAngles", c.eulerAngles, Vector3(0, 0, 90)},
    {"c lossyScale", c.lossyScale, Vector3(2, 6, 2)},
    {"c TransformPoint", c:TransformPoint(Vector3(1, 0, 0)), Vector3(-5, 4, 0)},
    {"c InverseTransformPoint", c:InverseTransformPoint(Vector3(-5, 4, 0)), Vector3(1, 0, 0)},
    {"c TransformDirection", c:TransformDirection(Vector3.right), Vector3.up},
    {"c TransformVector", c:TransformVector(Vector3.up), Vector3(-6, 0, 0)},
    {"c right", c.right, Vector3.up},
}
for _, case in ipairs(placement) do
    near(case[2], case[3], case[1])
end
check.equal(c.root, a, "root")
check.equal(c.parent, b, "parent")
check.truthy(c.rotation == Quaternion.Euler(0, 0, 90), "world rotation")

-- A value read is the script's own copy: changing it leaves the transform alone.
local p = c.localPosition
p.x = 100
near(c.localPosition, Vector3(0, 1, 0), "localPosition after changing a copy")

-- Setting world values converts them to local ones.
c.position = Vector3(1, 2, 0)
near(c.localPosition, Vector3.zero, "local after setting the world position")
c.eulerAngles = Vector3(0, 0, 180)
near(c.localEulerAngles, Vector3(0, 0, 90), "local angles after setting the world ones")

-- SetParent with one argument (and the parent property) keeps the world placement; with false
-- the local one.
local parent = make("parent")
parent.localPosition = Vector3(10, 0, 0)
parent.localRotation = Quaternion.Euler(0, 90, 0)
parent.localScale = Vector3(2, 2, 2)
local reparent = {
    {"one argument", function(t) t:SetParent(parent) end, Vector3(2, 0, 0), Vector3(10, 0, -4)},
    {"true", function(t) t:SetParent(parent, true) end, Vector3(2, 0, 0), Vector3(10, 0, -4)},
    {"property", function(t) t.parent = parent end, Vector3(2, 0, 0), Vector3(10, 0, -4)},
    {"false", function(t) t:SetParent(parent, false) end, Vector3(10, 0, -4), Vector3(2, 0, -20)},
}
for _, case in ipairs(reparent) do
    local t = make("moved")
    t.localPosition = Vector3(10, 0, -4)
    case[2](t)
    check.equal(t.parent, parent, case[1] .. ": parent")
    near(t.localPosition, case[3], case[1] .. ": localPosition")
    near(t.position, case[4], case[1] .. ": position")
end
check.raises("cannot become a child", function() parent:SetParent(parent:GetChild(0)) end)
check.equal(parent.childCount, 4, "childCount")
check.raises("out of range", function() parent:GetChild(4) end)

-- Sibling order and Find.
local list = make("list")
for _, name in ipairs({"a", "b", "c"}) do
    make(name, list)
end
local function order()
    local names = {}
    for i = 0, list.childCount - 1 do
        names[#names + 1] = list:GetChild(i).gameObject.name
    end
    return table.concat(names)
end
local moves = {
    {function() list:Find("c"):SetAsFirstSibling() end, "cab"},
    {function() list:Find("c"):SetAsLastSibling() end, "abc"},
    {function() list:Find("a"):SetSiblingIndex(1) end, "bac"},
    {function() list:Find("c"):SetSiblingIndex(-1) end, "cba"},
}
for i, move in ipairs(moves) do
    move[1]()
    check.equal(order(), move[2], "order after move " .. i)
end
check.equal(list:Find("b"):GetSiblingIndex(), 1, "sibling index")
make("deep", list:Find("b"))
check.equal(list:Find("b/deep").gameObject.name, "deep", "Find by path")
check.equal(list:Find("deep"), nil, "Find looks at children only")
check.equal(list:Find("b/none"), nil, "Find of a missing path")

-- Translate, Rotate, LookAt.
local mover = make("mover")
mover:Rotate(0, 90, 0)
mover:Translate(Vector3.forward)
near(mover.position, Vector3(1, 0, 0), "Translate along the own forward")
mover:Translate(Vector3(0, 0, 1), Space.World)
near(mover.position, Vector3(1, 0, 1), "Translate in world space")
mover:LookAt(Vector3(1, 0, -5))
near(mover.forward, Vector3.back, "LookAt a point")
mover.position = Vector3(1, 5, 0)
mover:LookAt(a)
near(mover.forward, Vector3.down, "LookAt a transform")

-- Rect transforms: an 800 x 600 canvas and a panel stretched over it.
local canvas = SceneObject("canvas", RectTransform).transform
check.truthy(canvas.sizeDelta == Vector2(100, 100), "a new rect is 100 x 100")
canvas.sizeDelta = Vector2(800, 600)
local panelObject = SceneObject("panel", RectTransform)
local panel = panelObject.transform
panel:SetParent(canvas, false)
panel.anchorMin = Vector2(0, 0)
panel.anchorMax = Vector2(1, 1)
panel.pivot = Vector2(0, 0)
panel.sizeDelta = Vector2(-20, -20)
panel.anchoredPosition = Vector2(10, 10)
local r = panel.rect
check.equal(r.width, 780, "rect width")
check.equal(r.height, 580, "rect height")
near(panel.localPosition, Vector3(-390, -290, 0), "panel localPosition")
check.truthy(panel.offsetMin == Vector2(10, 10), "offsetMin")
check.truthy(panel.offsetMax == Vector2(-10, -10), "offsetMax")

canvas.sizeDelta = Vector2(1000, 600)
check.equal(panel.rect.width, 980, "a stretched child follows its parent's size")
near(panel.localPosition, Vector3(-490, -290, 0), "and keeps its anchored position")

panel.offsetMin = Vector2(30, 40)
panel.offsetMax = Vector2(-50, -60)
check.truthy(panel.offsetMin == Vector2(30, 40), "offsetMin round trip")
check.truthy(panel.sizeDelta == Vector2(-80, -100), "sizeDelta from offsets")

panel:SetSizeWithCurrentAnchors(RectTransform.Axis.Horizontal, 300)
check.equal(panel.rect.width, 300, "SetSizeWithCurrentAnchors")
check.truthy(panel.sizeDelta == Vector2(-700, -100), "sizeDelta after SetSizeWithCurrentAnchors")
check.raises("axis", function() panel:SetSizeWithCurrentAnchors(5, 1) end)

panel:SetInsetAndSizeFromParentEdge(RectTransform.Edge.Top, 5, 20)
local corners = panel:GetWorldCorners()
check.equal(#corners, 4, "four corners")
check.equal(corners[2].y, 295, "top edge inset from the parent's top")
check.equal(corners[1].y, 275, "bottom edge")
local filled = {}
panel:GetLocalCorners(filled)
near(filled[3], Vector3(panel.rect.xMax, panel.rect.yMax, 0), "corners filled into a table")

check.raises("AddComponent", function() return SceneObject("x", SceneObject) end)
print("transform_test: ok")
