-- Optimize.ObjectOperation from scripts: objects named by their pool ids.
local check = require("check")
local pools = Optimize.ObjectPools.Instance
local op = Optimize.ObjectOperation.Instance

check.equal(Optimize.ObjectOperation.Instance, op, "one instance")
pools:RegisterType(SpriteRenderer)
pools:RegisterType(SortingGroup)
pools:RegisterType(SceneObject)
pools:RegisterType(Transform)

local icon = SceneObject("Icon")
icon.transform.localPosition = Vector3(1, 2, 0)
local renderer = icon:AddComponent(SpriteRenderer)
local group = SceneObject("Group"):AddComponent(SortingGroup)
local node = SceneObject("Node")
node.transform.localPosition = Vector3(10, 0, 0)
local dynamic = SceneObject("Dynamic")
dynamic:SetActive(false)

local rendererId = pools:RegisterObject(SpriteRenderer, renderer)
local groupId = pools:RegisterObject(SortingGroup, group)
local dynamicId = pools:RegisterObject(SceneObject, dynamic)
local nodeId = pools:RegisterObject(Transform, node.transform)
local missing = 4242

-- Sprite icons: an id that is no sprite shows none, and the position still moves.
check.equal(op:SetRendererSpriteIcon(rendererId, missing, Vector3(3, 4, 5)), true, "icon at")
check.equal(renderer.sprite, nil, "no sprite")
check.equal(icon.transform.localPosition, Vector3(3, 4, 5), "moved")
check.equal(op:SetRendererSpriteIcon(rendererId, missing), true, "icon")
check.equal(icon.transform.localPosition, Vector3(0, 0, 0), "at zero")
check.equal(op:SetRendererSpriteIcon(missing, missing), false, "no renderer")
check.equal(op:SetRendererSpriteIcon(groupId, missing), false, "a group is no renderer")

check.equal(op:SetRendererEnabled(rendererId, false), true, "disable")
check.equal(renderer.enabled, false, "disabled")
check.equal(op:SetRendererEnabled(rendererId, true), true, "enable")
check.equal(op:SetRendererEnabled(missing, false), false, "no renderer to enable")
check.equal(renderer.enabled, true, "still enabled")

icon.transform.localPosition = Vector3(1, 2, 0)
check.equal(op:RemoveRendererSpriteIcon(rendererId), true, "remove")
check.equal(icon.transform.localPosition, Vector3(0, 0, 0), "removed to zero")
check.equal(op:RemoveRendererSpriteIcon(missing), false, "nothing to remove")

check.equal(op:SetSortingGroup(groupId, 12), true, "group")
check.equal(group.sortingOrder, 12, "group order")
check.equal(op:SetSortingGroup(rendererId, 99), false, "a renderer is no group")
check.equal(group.sortingOrder, 12, "group order kept")

-- A dynamic icon takes the renderer's place under the node.
icon.transform.localPosition = Vector3(1, 2, 0)
check.equal(op:GetDynamicIcon(rendererId, dynamicId, missing), false, "no node")
check.equal(dynamic.activeSelf, false, "untouched")
check.equal(op:GetDynamicIcon(rendererId, dynamicId, nodeId), true, "dynamic icon")
check.equal(dynamic.transform.parent, node.transform, "under the node")
check.equal(dynamic.transform.localPosition, Vector3(1, 2, 0), "at the renderer's place")
check.equal(dynamic.activeSelf, true, "shown")
check.equal(renderer.enabled, false, "renderer off")

-- Destroyed objects resolve to nothing.
Object.DestroyImmediate(group.gameObject)
check.equal(op:SetSortingGroup(groupId, 1), false, "destroyed group")
