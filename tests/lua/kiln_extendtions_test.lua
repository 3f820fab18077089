-- KilnExtendtions from scripts: children, placements, components added when missing, rect edges.
local check = require("check")

local root = SceneObject("ExtRoot")
root.layer = 5
root.transform.localPosition = Vector3(10, 0, 0)
root.transform.localScale = Vector3(2, 2, 2)

-- AddEmptyChild: under the parent, on its layer, at the identity placement.
local child = KilnExtendtions.AddEmptyChild(root.transform, "Child")
check.equal(child.parent, root.transform, "the new child's parent")
check.equal(child.gameObject.layer, 5, "the new child takes the parent's layer")
check.equal(child.localPosition, Vector3.zero, "local position reset")
check.equal(child.localScale, Vector3.one, "local scale reset")
check.equal(child.position, Vector3(10, 0, 0), "so it sits where the parent is")

-- FindChildIf: found by name or path when there is one; an empty name always makes a new child.
local grandchild = KilnExtendtions.AddEmptyChild(child, "Grandchild")
check.equal(KilnExtendtions.FindChildIf(root.transform, "Child/Grandchild"), grandchild, "by path")
check.equal(KilnExtendtions.FindChildIf(root, "Child"), child, "a scene object stands for its transform")
local before = root.transform.childCount
local unnamed1 = KilnExtendtions.FindChildIf(root.transform, "")
local unnamed2 = KilnExtendtions.FindChildIf(root.transform, "")
check.truthy(unnamed1 ~= unnamed2, "an empty name makes a new child each time")
check.equal(root.transform.childCount, before + 2, "two new children")
check.equal(unnamed2.gameObject.name, "", "unnamed")
local made = KilnExtendtions.FindChildIf(root.transform, "Missing")
check.equal(made.parent, root.transform, "a missing name is made")
check.equal(KilnExtendtions.GetLastChild(root.transform), made, "the last child")
check.equal(KilnExtendtions.GetLastChild(grandchild), nil, "no children: nil")

-- AddChild zeroes the local position and unit-scales; the rotation stays.
local mover = SceneObject("Mover")
mover.transform.localPosition = Vector3(1, 2, 3)
mover.transform.localRotation = Quaternion.Euler(0, 90, 0)
mover.transform.localScale = Vector3(3, 3, 3)
KilnExtendtions.AddChild(child, mover, false)
check.equal(mover.transform.parent, child, "AddChild parent")
check.equal(mover.transform.localPosition, Vector3.zero, "AddChild position")
check.equal(mover.transform.localScale, Vector3.one, "AddChild scale")
check.equal(mover.transform.localRotation, Quaternion.Euler(0, 90, 0), "AddChild keeps the rotation")

-- AddToParent: a sibling of the parent at its local position; a root parent makes a root.
KilnExtendtions.AddToParent(child, mover.transform, false)
check.equal(mover.transform.parent, root.transform, "a sibling of the parent")
check.equal(mover.transform.localPosition, child.localPosition, "at the parent's local position")
KilnExtendtions.AddToParent(root.transform, mover, false)
check.equal(mover.transform.parent, nil, "the sibling of a root is a root")
check.equal(mover.transform.localPosition, Vector3(10, 0, 0), "at the root's position")

-- Components added when missing, found when there, removed at once.
local updater = KilnExtendtions.GetComponentIf(LuaUpdater, mover)
check.equal(mover:GetComponent(LuaUpdater), updater, "added when missing")
check.equal(KilnExtendtions.GetComponentIf(LuaUpdater, mover), updater, "found the second time")
check.equal(KilnExtendtions.GetComponentIf(mover, updater), updater, "by the type of a component")
check.equal(KilnExtendtions.Must(LuaUpdater, mover.transform), updater, "Must through a transform")
check.equal(KilnExtendtions.Must(LuaUpdater, nil), nil, "Must of nil is nil")
local found = KilnExtendtions.FindChildComponentIf(LuaUpdater, root.transform, "Child/Grandchild")
check.equal(found.gameObject, grandchild.gameObject, "FindChildComponentIf on the found child")
KilnExtendtions.RemoveComponent(LuaUpdater, mover, false)
check.equal(mover:GetComponent(LuaUpdater), nil, "removed at once")
check.truthy(KilnExtendtions.IsNull(updater), "the removed component reads as null")
check.truthy(KilnExtendtions.IsNull(nil), "nil is null")
check.truthy(not KilnExtendtions.IsNull(mover), "a live object is not null")
check.truthy(not KilnExtendtions.IsNull(3), "a number is not null")
check.raises("parent", function() KilnExtendtions.AddEmptyChild(nil, "x") end)
check.raises("NoSuchType", function() KilnExtendtions.GetComponentIf("NoSuchType", mover) end)

-- Rect edges: left and bottom move offsetMin, right and top move offsetMax (as insets).
local panel = SceneObject("Panel", RectTransform)
local box = SceneObject("Box", RectTransform)
box.transform:SetParent(panel.transform, false)
panel.transform.sizeDelta = Vector2(200, 100)
box.transform.anchorMin = Vector2(0, 0)
box.transform.anchorMax = Vector2(1, 1)
box.transform.sizeDelta = Vector2.zero
local rt = box.transform
KilnExtendtions.SetLeft(rt, 5)
KilnExtendtions.SetBottom(rt, 6)
KilnExtendtions.SetRight(rt, 10)
KilnExtendtions.SetTop(rt, 20)
check.equal(rt.offsetMin, Vector2(5, 6), "left and bottom")
check.equal(rt.offsetMax, Vector2(-10, -20), "SetRight(rt, 10) stores an upper-right x offset of -10")
check.equal(rt.rect.width, 185, "the stretched width follows the insets")
KilnExtendtions.SetWidth(rt, 50)
KilnExtendtions.SetHeight(rt, 40)
check.equal(rt.rect.width, 50, "SetWidth")
check.equal(rt.rect.height, 40, "SetHeight")
check.equal(rt.anchorMin, Vector2(0, 0), "anchors kept")
check.equal(rt.anchorMax, Vector2(1, 1), "anchors kept")
