-- UI graphics, the animation player and tweens from scripts: clamped values, rich-text runs,
-- a clip forward and reversed with its finished callbacks in order, the nothing-to-drive case,
-- and tweens on unscaled time with delay, easing, completion and kill.
local check = require("check")

local function object(name)
    return SceneObject(name, RectTransform)
end

-- Graphics.
local image = object("Icon"):AddComponent(Image)
image.type = Image.Type.Filled
image.fillMethod = Image.FillMethod.Horizontal
image.fillAmount = 1.5
check.equal(image.fillAmount, 1, "fill amount clamped")
image.fillOrigin = 1
check.raises("fill origin 2", function() image.fillOrigin = 2 end)

local bar = object("Bar"):AddComponent(Scrollbar)
bar.size = -1
bar.value = 0.7
check.equal(bar.size, 0, "scrollbar size clamped")
check.equal(bar.value, 0.699999988079071, "scrollbar value")

local label = object("Label"):AddComponent(Text)
label.text = "Win <color=#ffcc00><b>500</b></color> <u>coins</u>"
label.fontSize = 24
local runs = label:GetRuns()
check.equal(#runs, 3, "runs")
check.equal(runs[1].text, "Win ", "plain run")
check.equal(runs[2].text, "500", "styled run")
check.truthy(runs[2].bold, "bold")
check.equal(runs[2].color.g, 0.800000011920929, "colour of the run")
check.equal(runs[3].text, " <u>coins</u>", "unknown tag kept")
check.equal(runs[3].size, 24, "the text's size")

-- The animation player: a window that slides in and fades.
Time.timeScale = 0  -- players and tweens run on unscaled time
local window = object("Window")
local player = window:AddComponent(UIAnimationPlayer)
player.clips = [=[[
  {"name": "Open",
   "position": [{"time": 0, "value": {"x": -200, "y": 0, "z": 0}, "ease": "OutQuad"},
                {"time": 0.5, "value": {"x": 0, "y": 0, "z": 0}}],
   "alpha": [{"time": 0, "value": 0}, {"time": 0.5, "value": 1}]}
]]=]
check.list(player.clipNames, {"Open"}, "clip names")
check.equal(player:GetClipLength("Open"), 0.5, "clip length")
check.raises("a list of clips expected", function() player.clips = "{}" end)

local calls = {}
local function note(text)
    return function() calls[#calls + 1] = text end
end
player:AddOnFinished(note("hook"))
player:Play("Open", UIAnimationPlayer.Direction.Forward)
player:AddOnFinished(note("callback"))  -- added while playing
kiln.frame(1, 0.25)
check.equal(window.transform.localPosition.x, -50, "half way along OutQuad")
local group = window:GetComponent(CanvasGroup)
check.equal(group.alpha, 0.5, "group alpha")
check.equal(#calls, 0, "nothing finished yet")
kiln.frame(1, 0.25)
check.list(calls, {"hook", "callback"}, "finished callbacks in order")

calls = {}
player:ClearOnFinished()
player:AddOnFinished(note("closed"))
player.direction = UIAnimationPlayer.Direction.Reverse
player:Play()
kiln.frame(2, 0.25)
check.equal(window.transform.localPosition.x, -200, "reversed back to the start")
check.equal(group.alpha, 0, "faded out")
check.list(calls, {"closed"}, "reverse callback")

calls = {}
player:Play("NoSuchClip")
check.list(calls, {"closed"}, "nothing to drive: callbacks at once")

-- Tweens.
local mask = object("UIMask"):AddComponent(Image)
local done = 0
local tween = Tweens.Fade(mask, 0, 0.4):From(0.9):SetDelay(0.1):SetEase(Ease.Linear)
    :OnComplete(function() done = done + 1 end)
check.equal(mask.color.a, 0.8999999761581421, "From sets the start at once")
kiln.frame(1, 0.1)
kiln.frame(1, 0.2)
check.truthy(math.abs(mask.color.a - 0.45) < 1e-6, "half way after the delay")
kiln.frame(1, 0.2)
check.equal(mask.color.a, 0, "end value")
check.equal(done, 1, "completed once")
check.truthy(tween.isComplete, "complete")

local moved = Tweens.LocalMove(window.transform, Vector3(10, 20, 0), 1):SetEase(Ease.OutBack)
moved:OnComplete(function() done = done + 10 end)
Tweens.Scale(window.transform, Vector3(2, 2, 2), 1)
check.equal(Tweens.Count(window.transform), 2, "two tweens on the transform")
check.equal(Tweens.Kill(window.transform), 2, "killed by target")
kiln.frame(2, 1)
check.equal(done, 1, "a killed tween calls nothing")
check.equal(window.transform.localPosition.x, -200, "a killed tween sets nothing")
Time.timeScale = 1
