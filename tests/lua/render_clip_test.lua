-- Render order and clipping from scripts: UIEffectDepth numbering (and its Mode enumeration), a
-- RenderSortComponent following a canvas, and a RendererClip clipping a unit below a nested
-- rectangle, as the draw order reads it.
local check = require("check")

check.equal(UIEffectDepth.Mode.Image, 0, "UIEffectDepth.Mode.Image")
check.equal(UIEffectDepth.Mode.SpriteRenderer, 1, "UIEffectDepth.Mode.SpriteRenderer")
check.equal(RenderSortType.Normal, 1, "RenderSortType.Normal")
check.equal(RenderSortType.UIEffectDepth, 4, "RenderSortType.UIEffectDepth")

local function child(name, parent, kind)
    local object = kind and SceneObject(name, kind) or SceneObject(name)
    object.transform:SetParent(parent.transform, false)
    return object
end

-- Consecutive numbering below an effect.
local effect = SceneObject("Effect")
local depth = effect:AddComponent(UIEffectDepth)
local first = child("First", effect):AddComponent(SpriteRenderer)
local second = child("Second", first.gameObject):AddComponent(SpriteRenderer)
check.equal(depth.mode, UIEffectDepth.Mode.SpriteRenderer, "default mode")
depth.order = 100
depth:SetDepth()
check.equal(first.sortingOrder, 101, "first numbered")
check.equal(second.sortingOrder, 102, "second numbered")
check.equal(depth:GetFinalOrder(), 102, "final order")
depth.same = true
depth:ClearCaches()
depth:SetDepth()
check.equal(second.sortingOrder, 100, "all the same")

-- A sprite following a window canvas one order above it.
local camera = SceneObject("Camera"):AddComponent(Camera)
local window = SceneObject("Window", RectTransform):AddComponent(Canvas)
window.renderMode = RenderMode.ScreenSpaceCamera
window.worldCamera = camera
window.sortingOrder = 10
window.gameObject:AddComponent(Graphic)
local follower = SceneObject("Follower"):AddComponent(RenderSortComponent)
follower.targetRenderType = RenderSortType.UIEffectDepth
follower:SetSortingOrder(window, 1)
child("spark", follower.gameObject):AddComponent(SpriteRenderer)
local between = SceneObject("between"):AddComponent(SpriteRenderer)
between.sortingOrder = 15
effect:SetActive(false)
kiln.frame(1)
check.list(DrawOrder.Names(), {"Window", "spark", "between"}, "just above the window")
window.sortingOrder = 20
kiln.frame(1)
check.list(DrawOrder.Names(), {"between", "Window", "spark"}, "still just above it")
check.equal(follower.gameObject:GetComponent(SortingGroup).sortingOrder, 21, "group order")

-- A unit below a nested rectangle, clipped to the intersection.
local function rect(name, parent, w, h, x, y)
    local object = parent and child(name, parent, RectTransform) or SceneObject(name, RectTransform)
    object.transform.sizeDelta = Vector2(w, h)
    object.transform.anchoredPosition = Vector2(x, y)
    return object
end
local container = rect("Container", nil, 10, 10, 0, 0)
local clip = container:AddComponent(RendererClip)
clip.mask = container.transform
check.truthy(clip.EnbaleMask, "EnbaleMask defaults to true")
local nested = rect("Nested", container, 4, 4, 3, 3)
nested:AddComponent(RenderClipRect)
local unit = child("Unit", nested):AddComponent(RenderClipUnit)
local sprite = child("sprite", child("Part", unit.gameObject)):AddComponent(SpriteRenderer)
kiln.frame(1)
check.equal(unit.Clip, clip, "the unit's container")
check.equal(#unit.Renderers, 1, "the unit's renderers")
check.equal(unit.Renderers[1], sprite, "its renderer")
check.equal(sprite.clipRect, Vector4(1, 1, 5, 5), "the intersection")
local drawn
for _, item in ipairs(DrawOrder.Get()) do
    if item.component == sprite then drawn = item end
end
check.equal(drawn.clipRect, Vector4(1, 1, 5, 5), "the draw order carries it")
unit:SetClipEnabled(false)
check.equal(sprite.clipRect, nil, "clipping off")
local block = MaterialPropertyBlock()
sprite:GetPropertyBlock(block)
check.equal(block:GetFloat("_ClipWeight"), 1, "weight written")
check.truthy(unit.Renderers[1].gameObject:GetComponent(RenderClipTag) == nil, "the tag is on Part")
check.truthy(unit.gameObject.transform:GetChild(0).gameObject:GetComponent(RenderClipTag), "Part tagged")
