-- Screen and Application.targetFrameRate from scripts, starting from the development settings.
local check = require("check")

check.equal(Screen.width, 1920, "width from the settings")
check.equal(Screen.height, 1080, "height from the settings")
check.equal(Screen.dpi, 160, "dpi from the settings")
check.equal(Screen.orientation, ScreenOrientation.LandscapeLeft, "orientation from the settings")
check.equal(Screen.safeArea, Rect(0, 0, 1920, 1080), "the whole screen is safe")
check.equal(Screen.sleepTimeout, SleepTimeout.SystemSetting, "sleep time-out from the settings")
check.equal(ScreenOrientation.AutoRotation, 5, "the enumeration's values")

-- A new resolution; turning to portrait swaps width and height.
Screen.SetResolution(1280, 720, false)
check.equal(Screen.fullScreen, false, "windowed")
Screen.orientation = ScreenOrientation.Portrait
check.equal(Screen.width, 720, "portrait width")
check.equal(Screen.height, 1280, "portrait height")
check.equal(Screen.safeArea.height, 1280, "the safe area turns too")

-- The UI root's start: landscape only, then auto-rotation; the screen turns back to landscape
-- only when the device does, and the device still stands in landscape left.
Screen.autorotateToPortrait = false
Screen.autorotateToPortraitUpsideDown = false
Screen.autorotateToLandscapeLeft = true
Screen.autorotateToLandscapeRight = true
Screen.orientation = ScreenOrientation.LandscapeLeft
Screen.orientation = ScreenOrientation.AutoRotation
check.equal(Screen.orientation, ScreenOrientation.LandscapeLeft, "auto-rotation reads the shown one")
check.equal(Screen.autorotateToPortrait, false, "portrait forbidden")
check.equal(Screen.autorotateToLandscapeRight, true, "landscape right allowed")
check.equal(Screen.width, 1280, "landscape again")

Screen.sleepTimeout = SleepTimeout.NeverSleep
check.equal(Screen.sleepTimeout, -1, "never sleep")
Screen.sleepTimeout = 90
check.equal(Screen.sleepTimeout, 90, "seconds")

Application.targetFrameRate = 30
check.equal(Application.targetFrameRate, 30, "frame rate set at run time")
kiln.frame(1)
check.equal(Application.targetFrameRate, 30, "and kept")

-- Refused values raise and change nothing.
check.raises("not positive", function() Screen.SetResolution(0, 720, true) end)
check.raises("not positive", function() Application.targetFrameRate = 0 end)
check.raises("is not Portrait", function() Screen.orientation = 9 end)
check.raises("sleep time-out", function() Screen.sleepTimeout = -7 end)
check.equal(Screen.width, 1280, "width unchanged")
check.equal(Application.targetFrameRate, 30, "frame rate unchanged")
