// The screen and the application's frame rate for scripts: Screen, ScreenOrientation,
// SleepTimeout and Application.targetFrameRate.
#include <lua.hpp>

#include <initializer_list>
#include <utility>

#include "engine/application.h"
#include "engine/lua_engine.h"
#include "engine/screen.h"
#include "lua/class.h"

namespace lua {
namespace {

using engine::Screen;
using engine::ScreenOrientation;

// The auto-rotation permission of `orientation` as a static property.
template <ScreenOrientation orientation>
void AddAutorotate(Class<Screen>& screen, const char* name) {
    screen.StaticProperty(
        name, [] { return Screen::AutorotateTo(orientation); },
        [](bool allowed) { Screen::SetAutorotateTo(orientation, allowed); });
}

}  // namespace

void ExportScreen(lua_State* L) {
    RegisterEnum(L, "ScreenOrientation",
                 {{"Portrait", EnumCode(ScreenOrientation::Portrait)},
                  {"PortraitUpsideDown", EnumCode(ScreenOrientation::PortraitUpsideDown)},
                  {"LandscapeLeft", EnumCode(ScreenOrientation::LandscapeLeft)},
                  {"LandscapeRight", EnumCode(ScreenOrientation::LandscapeRight)},
                  {"AutoRotation", EnumCode(ScreenOrientation::AutoRotation)}});
    RegisterEnum(L, "SleepTimeout",
                 {{"NeverSleep", EnumCode(engine::SleepTimeout::NeverSleep)},
                  {"SystemSetting", EnumCode(engine::SleepTimeout::SystemSetting)}});
    Class<Screen> screen(L, "Screen");
    screen.StaticProperty("width", &Screen::Width)
        .StaticProperty("height", &Screen::Height)
        .StaticProperty("dpi", &Screen::Dpi)
        .StaticProperty("safeArea", &Screen::SafeArea)
        // Reads the orientation shown; AutoRotation makes the screen follow the device.
        .StaticProperty("orientation", &Screen::Orientation, &Screen::SetOrientation)
        .StaticProperty("fullScreen", &Screen::FullScreen,
                        [](bool fullScreen) {
                            Screen::SetResolution(Screen::Width(), Screen::Height(), fullScreen);
                        })
        // Seconds, or a SleepTimeout value.
        .StaticProperty("sleepTimeout", &Screen::SleepTimeoutSeconds, &Screen::SetSleepTimeout)
        .StaticFunction("SetResolution", &Screen::SetResolution);
    AddAutorotate<ScreenOrientation::Portrait>(screen, "autorotateToPortrait");
    AddAutorotate<ScreenOrientation::PortraitUpsideDown>(screen, "autorotateToPortraitUpsideDown");
    AddAutorotate<ScreenOrientation::LandscapeLeft>(screen, "autorotateToLandscapeLeft");
    AddAutorotate<ScreenOrientation::LandscapeRight>(screen, "autorotateToLandscapeRight");
    Class<engine::Application>(L, "Application")
        .StaticProperty("targetFrameRate", &engine::Application::TargetFrameRate,
                        &engine::Application::SetTargetFrameRate);
}

}  // namespace lua
