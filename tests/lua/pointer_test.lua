-- Pointer and key injection from scripts: a button under a pop-up is not clicked, the pop-up's
-- own button is; nothing with the event system off; listeners added and removed; an input
-- field typed into.
local check = require("check")

local events = SceneObject("EventSystem"):AddComponent(EventSystem)

local function canvas(name, order)
    local object = SceneObject(name, RectTransform)
    object.transform.sizeDelta = Vector2(800, 600)
    object.transform.anchoredPosition = Vector2(400, 300)
    object:AddComponent(Canvas).sortingOrder = order
    object:AddComponent(GraphicRaycaster)
    return object
end

-- A raycast-target graphic over [x, x + w] x [y, y + h] on the screen.
local function graphic(name, parent, x, y, w, h)
    local object = SceneObject(name, RectTransform)
    object.transform:SetParent(parent.transform, false)
    local rect = object.transform
    rect.anchorMin, rect.anchorMax, rect.pivot = Vector2(0, 0), Vector2(0, 0), Vector2(0, 0)
    rect.sizeDelta = Vector2(w, h)
    rect.anchoredPosition = Vector2(x, y)
    object:AddComponent(Graphic)
    return object
end

local function click(x, y)
    kiln.pointer(x, y, "down")
    return kiln.pointer(x, y, "up")
end

local window = canvas("Window", 0)
local under = graphic("Under", window, 100, 100, 200, 100):AddComponent(Button)
local popup = canvas("Popup", 10)
local mask = graphic("Mask", popup, 0, 0, 800, 600)
local close = graphic("Close", mask, 500, 500, 50, 50):AddComponent(Button)
local clicks = {}
local function onUnder() clicks[#clicks + 1] = "under" end
under.onClick:AddListener(onUnder)
close.onClick:AddListener(function() clicks[#clicks + 1] = "close" end)

check.equal(click(150, 150), true, "an event system takes the pointer")
check.list(clicks, {}, "the pop-up's mask covers the button")
click(520, 520)
check.list(clicks, {"close"}, "the pop-up's button")

events.enabled = false
check.equal(click(520, 520), false, "no event system live")
check.list(clicks, {"close"}, "nothing clicked with the event system off")
events.enabled = true

popup:SetActive(false)
click(150, 150)
check.list(clicks, {"close", "under"}, "the pop-up closed")
under.onClick:RemoveListener(onUnder)
click(150, 150)
under.onClick:Invoke()
check.list(clicks, {"close", "under"}, "listener removed")
check.equal(under.onClick.persistentEventCount, 0, "no stored listeners")

local field = graphic("Field", window, 0, 0, 200, 40):AddComponent(InputField)
field.characterLimit = 3
local submitted
field.onSubmit:AddListener(function(text) submitted = text end)
click(10, 10)
check.equal(field.isFocused, true, "selected by a press")
kiln.key("text", "abcd")
kiln.key("backspace")
kiln.key("return")
check.equal(field.text, "ab", "typed, cut and erased")
check.equal(submitted, "ab", "submitted")

-- A destroyed control's event refuses calls.
local onClick = under.onClick
Object.DestroyImmediate(under.gameObject)
check.equal(pcall(onClick.Invoke, onClick), false, "event of a destroyed button")
print("pointer_test passed")
