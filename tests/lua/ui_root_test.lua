-- The UI root and screen adaptation from scripts: UIDef.LayerDepth, the root's effect layer and
-- static operations, the landscape fix of its first frame, CameraScale at "StartAppLoading",
-- CanvasAdapter and SafeArea.
local check = require("check")

local function near(actual, expected, what)
    check.truthy(math.abs(actual - expected) < 1e-4, string.format("%s: %s near %s", what, actual, expected))
end

check.equal(UIDef.LayerDepth.MainWindow, 1, "MainWindow")
check.equal(UIDef.LayerDepth.FullScreenWindow, 2000, "FullScreenWindow")
check.equal(UIDef.LayerDepth.PopWindow, 3000, "PopWindow")
check.equal(UIDef.LayerDepth.LoadingTipView, 6000, "LoadingTipView")
check.equal(UIDef.LayerDepth.MessageBox, 8000, "MessageBox depth")
check.equal(UIDef.LayerDepth.Effect, 10000, "Effect")
check.equal(UIDef.ROOT_UI, "UIRoot", "ROOT_UI")
check.equal(UIDef.MessageBox, "MainShell/UI/Hint/MessageBox.prefab", "MessageBox title")

check.equal(UIRoot.FindUIRoot(), nil, "no root yet")
check.equal(UIRoot.Find("Window"), nil, "nothing to find")

-- The root: a canvas with a scaler; its component made last takes them.
local root = SceneObject("UIRoot", RectTransform)
root:AddComponent(Canvas)
local scaler = root:AddComponent(CanvasScaler)
local ui = root:AddComponent(UIRoot)
check.equal(UIRoot.FindUIRoot(), root.transform, "found")
check.equal(ui:GetUIScaler(), scaler, "scaler")
check.equal(ui:GetUICamera(), nil, "no camera in this root")
local effect = UIRoot.EffectLayer
check.equal(effect.gameObject.name, "Effect", "effect layer")
check.equal(effect.parent, root.transform, "under the root")
local effectCanvas = effect:GetComponent(Canvas)
check.equal(effectCanvas.sortingOrder, UIDef.LayerDepth.Effect, "above every window")
check.truthy(effectCanvas.overrideSorting, "overrides sorting")

-- Children by name, and canvases re-numbered from a depth.
local function window(name, order, parent)
    local object = SceneObject(name, RectTransform)
    object.transform:SetParent((parent or root).transform, false)
    object:AddComponent(Canvas).sortingOrder = order
    return object
end
local pop = window("Pop", 5)
local inner = window("Inner", 1, pop)
local deeper = window("Deeper", 9, inner)
check.equal(UIRoot.Find(""), nil, "empty name")
check.equal(UIRoot.Find("Pop"), pop, "direct child")
check.equal(UIRoot.Find("Inner"), nil, "not a grandchild")
check.equal(UIRoot.Find(Canvas, "Pop"), pop:GetComponent(Canvas), "generic form")
check.equal(UIRoot.Find("Canvas", "Pop"), pop:GetComponent(Canvas), "type by name")
check.equal(UIRoot.Find(CanvasScaler, "Pop"), nil, "no such component")
check.truthy(UIRoot.AdjustSortingOrder(pop, 3000), "re-numbered")
check.list({pop:GetComponent(Canvas).sortingOrder, inner:GetComponent(Canvas).sortingOrder,
            deeper:GetComponent(Canvas).sortingOrder}, {3003, 3000, 3006}, "orders")
local plain = SceneObject("Plain", RectTransform)
window("Below", 4, plain)
check.equal(UIRoot.AdjustSortingOrder(plain, 3000), false, "no canvas of its own")
check.equal(UIRoot.AdjustSortingOrder(nil, 3000), false, "nil")

-- Instances under a parent, and effects.
local prefab = SceneObject("Coin")
prefab.transform.localPosition = Vector3(1, 2, 3)
local coin = UIRoot.AddChild(pop.transform, prefab)
check.equal(coin.transform.parent, pop.transform, "under the parent")
check.equal(coin.transform.localPosition, Vector3(1, 2, 3), "local position kept")
check.equal(UIRoot.AddChild(pop, prefab).transform.parent, pop.transform, "parent as object")
check.equal(UIRoot.AddChild(nil, prefab), nil, "no parent")
check.equal(UIRoot.AddChild(pop, nil), nil, "no template")
check.equal(UIRoot.AddEffect(coin), coin, "the same object")
check.equal(coin.transform.parent, effect, "under the effect layer")
check.equal(coin.transform.localPosition, Vector3(0, 0, 0), "at its origin")
check.equal(UIRoot.AddEffect(nil), nil, "nil effect")

-- Active flags and orientation.
UIRoot.SetActive(coin, false)
check.equal(UIRoot.GetActive(coin), false, "inactive")
check.equal(UIRoot.GetActive(nil), false, "nil is not active")
check.raises("Value cannot be null", function() UIRoot.SetActive(nil, true) end)
UIRoot.SwitchOrientation(ScreenOrientation.Portrait)
check.equal(Screen.orientation, ScreenOrientation.Portrait, "switched")
kiln.frame(1)
check.equal(Screen.orientation, ScreenOrientation.LandscapeLeft, "landscape after the first frame")
check.truthy(Screen.autorotateToLandscapeRight, "either way up")
check.equal(Screen.autorotateToPortrait, false, "no portrait")

-- CameraScale widens a 5.4 camera to 7.2 on a 4:3 screen when loading starts.
check.equal(CameraScale.DesignWidth, 19.2, "DesignWidth")
check.equal(CameraScale.DesignHeigt, 10.8, "DesignHeigt")
near(CameraScale.WidenedHalfHeight(3, 2000, 1000), 3, "never narrower")
Screen.SetResolution(1024, 768, false)
local cameraObject = SceneObject("WorldCamera")
local camera = cameraObject:AddComponent(Camera)
camera.orthographic = true
camera.orthographicSize = 5.4
cameraObject:AddComponent(CameraScale)
Messenger.Broadcast("StartAppLoading")
near(camera.orthographicSize, 5.4, "queued")
kiln.frame(1)
near(camera.orthographicSize, 7.2, "widened")

-- The screen log and the safe area's settings.
local adapter = SceneObject("Adapter"):AddComponent(CanvasAdapter)
near(adapter.dif, 100, "dif")
check.equal(SafeArea.SimDevice.None, 0, "None")
check.equal(SafeArea.SimDevice.iPhoneX, 1, "iPhoneX")
local area = SceneObject("Area", RectTransform):AddComponent(SafeArea)
check.equal(area.Sim, SafeArea.SimDevice.iPhoneX, "Sim")
check.equal(area.isPortrait, true, "isPortrait")
