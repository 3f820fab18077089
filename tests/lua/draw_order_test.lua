-- The draw order from scripts: canvases swapping places, graphics in hierarchy order, a sorting
-- group, the cache, camera conversions and property blocks reading back.
local check = require("check")

Screen.SetResolution(1920, 1080, false)

local function canvas(name, order)
    local object = SceneObject(name, RectTransform)
    local c = object:AddComponent(Canvas)
    c.sortingOrder = order
    return c
end

local function graphic(name, parent)
    local object = SceneObject(name, RectTransform)
    object.transform:SetParent(parent.transform, false)
    object:AddComponent(Graphic)
    return object
end

local a = canvas("A", 1)
local b = canvas("B", 2)
graphic("a1", a.gameObject)
local a2 = graphic("a2", a.gameObject)
graphic("b1", b.gameObject)
check.list(DrawOrder.Names(), {"a1", "a2", "b1"}, "by sorting order")
a.sortingOrder, b.sortingOrder = 2, 1
check.list(DrawOrder.Names(), {"b1", "a1", "a2"}, "swapped")
a2.transform:SetAsFirstSibling()
check.list(DrawOrder.Names(), {"b1", "a2", "a1"}, "sibling order")

local computed = DrawOrder.computeCount
DrawOrder.Get()
check.equal(DrawOrder.computeCount, computed, "nothing changed")
local item = DrawOrder.Get()[2]
check.equal(item.kind, DrawItem.Kind.Graphic, "kind")
check.equal(item.canvas, a, "canvas of the item")
check.equal(item.sortingOrder, 2, "order of the item")

-- World renderers under a camera, one inside a sorting group, one clipped.
local camera = SceneObject("Camera"):AddComponent(Camera)
camera.orthographic = true
camera.transform.position = Vector3(0, 0, -10)
local group = SceneObject("Group"):AddComponent(SortingGroup)
group.sortingOrder = 5
local inside = SceneObject("inside"):AddComponent(SpriteRenderer)
inside.transform:SetParent(group.transform, false)
inside.sortingOrder = 100
local free = SceneObject("free"):AddComponent(SpriteRenderer)
free.sortingOrder = 6
check.list(DrawOrder.Names(), {"inside", "free", "b1", "a2", "a1"}, "renderers, then overlays")

local block = MaterialPropertyBlock()
free:GetPropertyBlock(block)
block:SetVector("_RendererClipRect", Vector4(0, 0, 2, 1))
block:SetFloat(MaterialPropertyBlock.PropertyToID("_ClipWeight"), 0)
block:SetColor("_Tint", Color(1, 0, 0, 1))
free:SetPropertyBlock(block)
local read = MaterialPropertyBlock()
free:GetPropertyBlock(read)
check.equal(read:GetColor("_Tint"), Color(1, 0, 0, 1), "colour read back")
check.equal(read:GetFloat("_ClipWeight"), 0, "float read back")
check.equal(DrawOrder.Get()[2].clipRect, Vector4(0, 0, 2, 1), "clip rectangle in the list")
check.equal(DrawOrder.Get()[1].sortingGroup, group, "group of the item")

local screen = camera:WorldToScreenPoint(Vector3(0, 5, 0))
check.truthy((screen - Vector3(960, 1080, 10)).magnitude < 1e-3, "world to screen")
local ray = camera:ScreenPointToRay(Vector3(960, 540, 0))
check.truthy((ray.direction - Vector3(0, 0, 1)).magnitude < 1e-5, "ray direction")
check.raises("no sorting layer", function() free.sortingLayerName = "Nowhere" end)
