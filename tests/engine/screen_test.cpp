// Screen: values from the build settings, turning with the device (size and safe area), the
// auto-rotation permissions, change listeners, refused input; the application's frame rate.
#include "engine/screen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/application.h"
#include "engine/build_settings.h"
#include "engine/caught_errors.h"
#include "engine/engine.h"
#include "support/test_log.h"

namespace {

using engine::BuildSettings;
using engine::Rect;
using engine::Screen;
using engine::ScreenOrientation;
using O = ScreenOrientation;

// A settings text whose "screen" object has these members, each a JSON value text.
std::string ScreenSettings(const std::map<std::string, std::string>& overrides = {}) {
    // Values are pasted in as raw JSON, so strings bring their own quotes and a test can put in a
    // value of the wrong type.
    std::map<std::string, std::string> members = {
        {"width", "2000"},
        {"height", "1000"},
        {"dpi", "440.5"},
        {"orientation", "\"LandscapeLeft\""},
        {"safeAreaInsets", R"({"left": 80, "bottom": 30, "right": 0, "top": 0})"},
        {"fullScreen", "false"},
        {"sleepTimeout", "-1"},
        {"autorotateToPortrait", "true"},
        {"autorotateToPortraitUpsideDown", "false"},
        {"autorotateToLandscapeLeft", "true"},
        {"autorotateToLandscapeRight", "true"},
    };
    for (const auto& [key, value] : overrides) {
        members[key] = value;
    }
    std::string text = R"({"screen": {)";
    for (const auto& [key, value] : members) {
        // The text ends in an opening brace only before the first member, so that one gets no
        // comma. The result starts {"screen": {"autorotateToLandscapeLeft": true,
        // "autorotateToLandscapeRight": true and so on, in the map's key order.
        text += (text.back() == '{' ? "\"" : ", \"") + key + "\": " + value;
    }
    return text + "}}";
}

class ScreenTest : public ::testing::Test {
protected:
    // The order matters: the settings must be loaded before Reset reads them, and the listener is
    // added last so that this first change is not counted and each test starts with 0 changes.
    void SetUp() override {
        BuildSettings::LoadText(ScreenSettings(), "screen.json");
        Screen::Reset();
        listener = Screen::AddChangeListener([this] { ++changes; });
    }
    // The listener holds a pointer to this fixture and a Reset that changes the screen calls
    // listeners, so it is removed first. Taking the caught errors empties the record for the next
    // test.
    void TearDown() override {
        Screen::RemoveChangeListener(listener);
        BuildSettings::Clear();
        Screen::Reset();
        engine::CaughtErrors::Take();
    }

    std::uint64_t listener = 0;
    int changes = 0;
};

TEST_F(ScreenTest, StartsFromTheBuildSettings) {
    EXPECT_EQ(Screen::Width(), 2000);
    EXPECT_EQ(Screen::Height(), 1000);
    EXPECT_FLOAT_EQ(Screen::Dpi(), 440.5f);
    // The rectangle is measured from the bottom left corner: x = 80, y = 30, width 2000 - 80 - 0 =
    // 1920, height 1000 - 30 - 0 = 970.
    EXPECT_EQ(Screen::SafeArea(), (Rect{80, 30, 1920, 970}));
    EXPECT_EQ(Screen::Orientation(), O::LandscapeLeft);
    EXPECT_EQ(Screen::DeviceOrientation(), O::LandscapeLeft);
    EXPECT_FALSE(Screen::AutoRotates());
    EXPECT_FALSE(Screen::FullScreen());
    EXPECT_EQ(Screen::SleepTimeoutSeconds(), static_cast<int>(engine::SleepTimeout::NeverSleep));
    EXPECT_TRUE(Screen::AutorotateTo(O::Portrait));
    EXPECT_FALSE(Screen::AutorotateTo(O::PortraitUpsideDown));
    EXPECT_TRUE(Screen::AutorotateTo(O::LandscapeLeft));
    EXPECT_TRUE(Screen::AutorotateTo(O::LandscapeRight));

    // The repository's defaults: a full-HD landscape screen without insets.
    BuildSettings::Clear();
    Screen::Reset();
    // Size, density and safe area are all read anew, yet listeners hear one change for the whole
    // Reset.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(Screen::Width(), 1920);
    EXPECT_EQ(Screen::Height(), 1080);
    EXPECT_EQ(Screen::SafeArea(), (Rect{0, 0, 1920, 1080}));
    EXPECT_EQ(Screen::Orientation(), O::LandscapeLeft);
    EXPECT_EQ(Screen::SleepTimeoutSeconds(), static_cast<int>(engine::SleepTimeout::SystemSetting));
}

TEST_F(ScreenTest, BadSettingsNameTheKey) {
    // Each row breaks one member of otherwise good settings, and the key is the path the error
    // must name. Insets of 1500 and 501 are each fine but together exceed the width of 2000, so
    // the error names the whole object and not one side.
    const struct {
        const char* member;
        const char* value;
        const char* key;
    } cases[] = {
        {"width", "0", "screen.width"},
        {"height", "-5", "screen.height"},
        {"width", "12.5", "screen.width"},
        {"dpi", "0", "screen.dpi"},
        {"dpi", "\"high\"", "screen.dpi"},
        {"orientation", "\"AutoRotation\"", "screen.orientation"},
        {"orientation", "\"Sideways\"", "screen.orientation"},
        {"safeAreaInsets", R"({"left": -1, "bottom": 0, "right": 0, "top": 0})",
         "screen.safeAreaInsets.left"},
        {"safeAreaInsets", R"({"left": 0, "bottom": 0, "right": 0})", "screen.safeAreaInsets.top"},
        {"safeAreaInsets", R"({"left": 1500, "bottom": 0, "right": 501, "top": 0})",
         "screen.safeAreaInsets"},
        {"sleepTimeout", "-3", "screen.sleepTimeout"},
        {"fullScreen", "1", "screen.fullScreen"},
        {"autorotateToLandscapeRight", "null", "screen.autorotateToLandscapeRight"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.member) + " = " + c.value);
        // The load stands outside the try block because the text is valid JSON: the bad value is
        // expected to be refused only when Reset reads it.
        BuildSettings::LoadText(ScreenSettings({{c.member, c.value}}), "screen.json");
        try {
            Screen::Reset();
            ADD_FAILURE() << "no error";
        } catch (const engine::Error& e) {
            // The quotes are part of the search, so an error about "screen.safeAreaInsets.left"
            // would not pass for one about "screen.safeAreaInsets".
            EXPECT_NE(std::string(e.what()).find(std::string("\"") + c.key + "\""),
                      std::string::npos)
                << e.what();
        }
        // A refused Reset must not apply part of the settings, so the values from SetUp are still
        // there and no listener is called.
        EXPECT_EQ(Screen::Width(), 2000) << "the screen is unchanged";
    }
    EXPECT_EQ(changes, 0);
}

// The device starts in landscape left with a notch on the left (80 px) and a bar below (30 px);
// the insets turn with it.
TEST_F(ScreenTest, TurningSwapsTheSizeAndTurnsTheSafeArea) {
    // In portrait the left notch moves to the top and the bottom bar to the left: x = 30, width
    // 1000 - 30 = 970, height 2000 - 80 = 1920. In landscape right the notch is on the right and
    // the bar on top, so the origin is 0, 0.
    const struct {
        ScreenOrientation orientation;
        int width;
        int height;
        Rect safeArea;
    } cases[] = {
        {O::Portrait, 1000, 2000, {30, 0, 970, 1920}},
        {O::LandscapeRight, 2000, 1000, {0, 0, 1920, 970}},
        {O::PortraitUpsideDown, 1000, 2000, {0, 80, 970, 1920}},
        {O::LandscapeLeft, 2000, 1000, {80, 30, 1920, 970}},
        {O::LandscapeLeft, 2000, 1000, {80, 30, 1920, 970}},  // no turn: no change
    };
    int expectedChanges = 0;
    ScreenOrientation before = Screen::Orientation();
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.orientation));
        Screen::SetOrientation(c.orientation);
        // The comparison adds 1 for a real turn and 0 for a repeated orientation, so the five rows
        // end at 4 changes.
        expectedChanges += c.orientation != before;
        before = c.orientation;
        EXPECT_EQ(Screen::Orientation(), c.orientation);
        EXPECT_EQ(Screen::Width(), c.width);
        EXPECT_EQ(Screen::Height(), c.height);
        EXPECT_EQ(Screen::SafeArea(), c.safeArea);
        EXPECT_EQ(changes, expectedChanges);
    }
}

TEST_F(ScreenTest, ASafeAreaSetInOneOrientationTurnsWithTheDevice) {
    Screen::SetOrientation(O::Portrait);
    // The top inset is what the rectangle leaves over: 2000 - 34 - 1900 = 66. Turned to landscape
    // left, the 66 lies on the left and the 34 on the right, which gives x = 66 and width 1900.
    Screen::SetSafeArea(Rect{0, 34, 1000, 1900});  // notch on top 66, bar below 34
    EXPECT_EQ(Screen::SafeArea(), (Rect{0, 34, 1000, 1900}));
    Screen::SetOrientation(O::LandscapeLeft);
    EXPECT_EQ(Screen::SafeArea(), (Rect{66, 0, 1900, 1000}));
    Screen::SetOrientation(O::LandscapeRight);
    EXPECT_EQ(Screen::SafeArea(), (Rect{34, 0, 1900, 1000}));
    // The safe area set by hand counts as one change, next to the three turns.
    EXPECT_EQ(changes, 4);
}

TEST_F(ScreenTest, AResolutionKeepsTheInsetsShrunkToFit) {
    Screen::SetResolution(1200, 600, true);
    EXPECT_TRUE(Screen::FullScreen());
    // The insets are kept in pixels and not scaled: 1200 - 80 = 1120 and 600 - 30 = 570.
    EXPECT_EQ(Screen::SafeArea(), (Rect{80, 30, 1120, 570}));
    Screen::SetResolution(50, 20, true);
    // The left inset of 80 is cut to the width of 50 and the bottom one of 30 to the height of 20,
    // which leaves an empty area at the far corner and no negative size.
    EXPECT_EQ(Screen::SafeArea(), (Rect{50, 20, 0, 0}));
    Screen::SetResolution(50, 20, false);  // only the mode changes: nothing listeners observe
    EXPECT_FALSE(Screen::FullScreen());
    EXPECT_EQ(changes, 2);
}

TEST_F(ScreenTest, AutoRotationFollowsTheDeviceWithinThePermissions) {
    // The steps share one screen and build on each other, so their order matters. Allowing an
    // orientation turns the screen at once if the device is already held that way, while
    // forbidding the one shown leaves it until the device turns to an allowed one.
    const struct {
        const char* step;
        std::function<void()> act;
        ScreenOrientation shown;
        bool autoRotates;
    } steps[] = {
        {"device turned, fixed orientation", [] { Screen::SetDeviceOrientation(O::Portrait); },
         O::LandscapeLeft, false},
        {"auto-rotation follows it", [] { Screen::SetOrientation(O::AutoRotation); }, O::Portrait,
         true},
        {"to a forbidden orientation", [] { Screen::SetDeviceOrientation(O::PortraitUpsideDown); },
         O::Portrait, true},
        {"that orientation allowed", [] { Screen::SetAutorotateTo(O::PortraitUpsideDown, true); },
         O::PortraitUpsideDown, true},
        {"the shown one forbidden", [] { Screen::SetAutorotateTo(O::PortraitUpsideDown, false); },
         O::PortraitUpsideDown, true},
        {"to an allowed one", [] { Screen::SetDeviceOrientation(O::LandscapeRight); },
         O::LandscapeRight, true},
        {"fixed again", [] { Screen::SetOrientation(O::LandscapeLeft); }, O::LandscapeLeft, false},
        {"device turned back", [] { Screen::SetDeviceOrientation(O::Portrait); }, O::LandscapeLeft,
         false},
        // The UI root's start: landscape only, then auto-rotation with the device in portrait.
        {"portrait forbidden", [] { Screen::SetAutorotateTo(O::Portrait, false); },
         O::LandscapeLeft, false},
        {"auto-rotation stays in landscape", [] { Screen::SetOrientation(O::AutoRotation); },
         O::LandscapeLeft, true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        s.act();
        EXPECT_EQ(Screen::Orientation(), s.shown);
        EXPECT_EQ(Screen::AutoRotates(), s.autoRotates);
        // The size must follow the orientation shown, not the one the device is held in.
        EXPECT_EQ(Screen::Width() > Screen::Height(),
                  s.shown == O::LandscapeLeft || s.shown == O::LandscapeRight);
    }
    // Only changes of the shown orientation count: to portrait, upside down, landscape right and
    // landscape left. Permissions and device turns that leave the picture alone are not reported.
    EXPECT_EQ(changes, 4);
    EXPECT_FALSE(Screen::AutorotateTo(O::Portrait));
    EXPECT_FALSE(Screen::AutorotateTo(O::PortraitUpsideDown));
}

TEST_F(ScreenTest, DensityChangesAreHeard) {
    Screen::SetDpi(326.0f);
    // Setting the same density again is not a change, hence the count of 1.
    Screen::SetDpi(326.0f);
    EXPECT_FLOAT_EQ(Screen::Dpi(), 326.0f);
    EXPECT_EQ(changes, 1);
}

TEST_F(ScreenTest, SleepTimeoutTakesSecondsAndTheTwoNamedValues) {
    // Zero and up are seconds, while -1 and -2 are the named values. The refused -3 in the next
    // test marks the lower limit.
    for (const int seconds : {0, 30, -1, -2}) {
        Screen::SetSleepTimeout(seconds);
        EXPECT_EQ(Screen::SleepTimeoutSeconds(), seconds);
    }
    EXPECT_EQ(changes, 0) << "not a change of the screen's geometry";
}

TEST_F(ScreenTest, RefusedInputChangesNothing) {
    // Every call must throw before it touches any state, because the checks after the loop compare
    // with the values from SetUp.
    const struct {
        const char* what;
        std::function<void()> act;
    } cases[] = {
        {"zero width", [] { Screen::SetResolution(0, 600, true); }},
        {"negative height", [] { Screen::SetResolution(800, -1, true); }},
        {"zero density", [] { Screen::SetDpi(0.0f); }},
        {"NaN density", [] { Screen::SetDpi(std::nanf("")); }},
        {"safe area past the right",
         [] {
             // The size alone would fit, but x + width = 2001 passes the right edge at 2000.
             Screen::SetSafeArea(Rect{1, 0, 2000, 1000});
         }},
        {"safe area past the top",
         [] {
             Screen::SetSafeArea(Rect{0, 0, 2000, 1001});
         }},
        {"negative safe area",
         [] {
             Screen::SetSafeArea(Rect{-1, 0, 10, 10});
         }},
        {"negative safe width",
         [] {
             Screen::SetSafeArea(Rect{10, 0, -5, 10});
         }},
        {"NaN safe area",
         [] {
             // NaN makes every ordered comparison false, so a check written only as "less than 0"
             // or "greater than the width" would let it through.
             Screen::SetSafeArea(Rect{std::nanf(""), 0, 10, 10});
         }},
        {"orientation 0", [] { Screen::SetOrientation(static_cast<O>(0)); }},
        {"orientation 6", [] { Screen::SetOrientation(static_cast<O>(6)); }},
        {"device auto-rotating", [] { Screen::SetDeviceOrientation(O::AutoRotation); }},
        {"permission of AutoRotation", [] { Screen::SetAutorotateTo(O::AutoRotation, true); }},
        {"read permission of AutoRotation", [] { Screen::AutorotateTo(O::AutoRotation); }},
        {"sleep time-out -3", [] { Screen::SetSleepTimeout(-3); }},
        {"no listener", [] { Screen::AddChangeListener(nullptr); }},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(c.act(), engine::ArgumentError) << c.what;
    }
    EXPECT_EQ(Screen::Width(), 2000);
    EXPECT_EQ(Screen::Height(), 1000);
    EXPECT_FLOAT_EQ(Screen::Dpi(), 440.5f);
    EXPECT_EQ(Screen::SafeArea(), (Rect{80, 30, 1920, 970}));
    EXPECT_EQ(Screen::Orientation(), O::LandscapeLeft);
    EXPECT_EQ(Screen::SleepTimeoutSeconds(), -1);
    EXPECT_EQ(changes, 0);
}

TEST_F(ScreenTest, ListenersMayChangeTheListAndAThrowingOneStopsNoOther) {
    std::vector<std::string> heard;
    std::uint64_t self = 0;
    std::uint64_t added = 0;
    // The id is captured by reference because it is assigned only once AddChangeListener returns,
    // which is after the lambda is made but before it first runs.
    self = Screen::AddChangeListener([&] {
        heard.push_back("once");
        Screen::RemoveChangeListener(self);
        added = Screen::AddChangeListener([&] { heard.push_back("added"); });
    });
    // Registered between the other two, so "last" is heard only if the notification goes on after
    // the exception.
    const std::uint64_t throwing =
        Screen::AddChangeListener([] { throw std::runtime_error("listener broke"); });
    const std::uint64_t last = Screen::AddChangeListener([&] { heard.push_back("last"); });

    // Cleared so that the message found below must come from this notification.
    kiln::test::TestLog().Clear();
    Screen::SetResolution(800, 600, true);
    EXPECT_EQ(heard, (std::vector<std::string>{"once", "last"})) << "added ones wait for the next";
    EXPECT_TRUE(kiln::test::TestLog().Contains("listener broke"));
    // The exception does not reach the caller of SetResolution: it is logged and counted once
    // among the caught errors.
    EXPECT_EQ(engine::CaughtErrors::Take().count, 1u);

    heard.clear();
    Screen::RemoveChangeListener(throwing);
    Screen::SetResolution(600, 800, true);
    // The first listener removed itself, so it is silent now, and the one it added takes its turn
    // at the end.
    EXPECT_EQ(heard, (std::vector<std::string>{"last", "added"}));
    EXPECT_EQ(changes, 2);
    // These listeners refer to the local vector, and the Reset in TearDown notifies again after it
    // is gone, so they must be removed here.
    Screen::RemoveChangeListener(last);
    Screen::RemoveChangeListener(added);
}

TEST(ApplicationFrameRateTest, IsTheEngineSetting) {
    // The engine settings are shared by the whole process, so a copy is kept and put back at the
    // end.
    const engine::EngineSettings saved = engine::Engine::Settings();
    engine::Application::SetTargetFrameRate(30);
    EXPECT_EQ(engine::Engine::Settings().targetFrameRate, 30);
    engine::EngineSettings settings = saved;
    // The first half writes through Application and reads the engine; this half goes the other
    // way, which shows that both use one value.
    settings.targetFrameRate = 45;
    engine::Engine::Configure(settings);
    EXPECT_EQ(engine::Application::TargetFrameRate(), 45);
    for (const int rate : {0, -1}) {
        EXPECT_THROW(engine::Application::SetTargetFrameRate(rate), engine::ArgumentError) << rate;
    }
    // The refused rates of 0 and -1 must leave the earlier 45 in place.
    EXPECT_EQ(engine::Application::TargetFrameRate(), 45);
    engine::Engine::Configure(saved);
}

}  // namespace
