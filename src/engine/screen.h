#pragma once
// Screen: the device's screen as the runtime sees it: its size in pixels, pixel density, safe
// area (the part no notch or rounded corner covers), orientation with the auto-rotation
// permissions, full-screen mode and sleep time-out. The values start from the build settings
// ("screen.*": size, safe-area insets and the other values, all for the configured orientation)
// when first read; the program, a window backend and tests set them. Main thread.
//
// Turning the screen between portrait and landscape swaps width and height, and the safe area
// turns with the device: its insets are kept for the device's upright (portrait) position.
// Change listeners hear every change of size, density, safe area or orientation.

#include <cstdint>
#include <functional>

#include "engine/math.h"

namespace engine {

enum class ScreenOrientation {
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeLeft = 3,   // turned counter-clockwise from portrait
    LandscapeRight = 4,  // turned clockwise from portrait
    AutoRotation = 5,    // follows the device within the allowed orientations
};

// Sleep time-outs with a meaning of their own; others are seconds.
enum class SleepTimeout {
    NeverSleep = -1,
    SystemSetting = -2,
};

class Screen {
public:
    static int Width();
    static int Height();
    static float Dpi();
    // In pixels, from the bottom-left corner of the screen.
    static Rect SafeArea();
    // The orientation the screen shows (never AutoRotation).
    static ScreenOrientation Orientation();
    // Whether the screen follows the device: the orientation was set to AutoRotation.
    static bool AutoRotates();
    static bool FullScreen();
    static int SleepTimeoutSeconds();

    // Width and height must be positive (else ArgumentError).
    static void SetResolution(int width, int height, bool fullScreen);
    // A positive density, else ArgumentError.
    static void SetDpi(float dpi);
    // A rectangle inside the screen, else ArgumentError.
    static void SetSafeArea(const Rect& area);
    // A fixed orientation turns the screen to it and ends auto-rotation; AutoRotation turns it
    // to the device's orientation when that is allowed. Other values raise ArgumentError.
    static void SetOrientation(ScreenOrientation orientation);
    // The auto-rotation permission of one of the four fixed orientations (else ArgumentError).
    // Taking the permission of the orientation shown keeps the screen there.
    static bool AutorotateTo(ScreenOrientation orientation);
    static void SetAutorotateTo(ScreenOrientation orientation, bool allowed);
    // The device was turned (a window backend, tests): under auto-rotation the screen follows
    // when the orientation is allowed. A fixed orientation, else ArgumentError.
    static void SetDeviceOrientation(ScreenOrientation orientation);
    static ScreenOrientation DeviceOrientation();
    // Seconds, or a SleepTimeout value; other negative values raise ArgumentError.
    static void SetSleepTimeout(int seconds);

    // `listener` is called after each change; returns the id that removes it. Listeners may
    // add and remove listeners; one that throws is logged and the others still run.
    static std::uint64_t AddChangeListener(std::function<void()> listener);
    static void RemoveChangeListener(std::uint64_t id);

    // Back to the build settings' values (tests), telling the listeners when anything changed.
    static void Reset();
};

}  // namespace engine
