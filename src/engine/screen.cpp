/*
 * Holds the one screen state of the program, answers queries about it and tells listeners when it
 * changes. Current fills the state from the build settings on first use. Most setters check their
 * arguments and then edit through Change, which compares what listeners can observe before and
 * after and calls Notify on a difference. The safe area is stored as insets for the upright device
 * and turned to the shown orientation whenever it is read, so turning the screen needs no update
 * of the insets.
 */
#include "engine/screen.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "engine/build_settings.h"
#include "engine/caught_errors.h"
#include "engine/errors.h"
#include "engine/log.h"

namespace engine {
namespace {

// Insets in the order the edges meet going counter-clockwise: top, left, bottom, right. Turning
// the device a quarter counter-clockwise moves each edge one place on.
using Insets = std::array<float, 4>;
constexpr int TOP = 0, LEFT = 1, BOTTOM = 2, RIGHT = 3;

// Width and height follow the shown orientation and are swapped by Show, while uprightInsets stays
// the same through turns.
struct State {
    bool loaded = false;
    int width = 0;  // as the screen shows now
    int height = 0;
    float dpi = 0.0f;
    Insets uprightInsets{};  // for the device held in portrait
    ScreenOrientation shown = ScreenOrientation::Portrait;
    ScreenOrientation device = ScreenOrientation::Portrait;
    bool autoRotates = false;
    bool fullScreen = true;
    int sleepTimeout = static_cast<int>(SleepTimeout::SystemSetting);
    std::array<bool, 4> autorotate{true, true, true, true};  // by fixed orientation
};

// Ids count up from 1 and are not reused, so an old id cannot remove a newer listener. The map is
// sorted by id, which makes listeners run in the order they were added.
struct Listeners {
    std::map<std::uint64_t, std::function<void()>> byId;
    std::uint64_t nextId = 1;
};

// May return a state that is not loaded yet; other code goes through Current.
State& RawState() {
    static State state;
    return state;
}

Listeners& TheListeners() {
    static Listeners listeners;
    return listeners;
}

// Relies on the four fixed orientations being consecutive. The autorotate array is indexed by
// their value minus 1, so a value must pass this test before it is used as an index.
bool IsFixed(ScreenOrientation o) {
    return o >= ScreenOrientation::Portrait && o <= ScreenOrientation::LandscapeRight;
}

ScreenOrientation RequireFixed(ScreenOrientation o) {
    if (!IsFixed(o)) {
        throw ArgumentError("screen orientation " + std::to_string(static_cast<int>(o)) +
                            " is not Portrait, PortraitUpsideDown, LandscapeLeft or "
                            "LandscapeRight");
    }
    return o;
}

bool IsPortrait(ScreenOrientation o) {
    return o == ScreenOrientation::Portrait || o == ScreenOrientation::PortraitUpsideDown;
}

// Quarter turns counter-clockwise from portrait.
int QuarterTurns(ScreenOrientation o) {
    switch (o) {
        case ScreenOrientation::LandscapeLeft:
            return 1;
        case ScreenOrientation::PortraitUpsideDown:
            return 2;
        case ScreenOrientation::LandscapeRight:
            return 3;
        default:
            return 0;
    }
}

// Each shown edge takes the inset of the upright edge that turned into its place. In LandscapeLeft
// (one turn) LEFT, 1, reads index (1 + 4 - 1) % 4 = 0, so an upright top inset of 90 shows on the
// left. Adding 4 keeps the index from going negative.
Insets ShownInsets(const Insets& upright, ScreenOrientation shown) {
    Insets insets{};
    for (int edge = 0; edge < 4; ++edge) {
        insets[edge] = upright[(edge + 4 - QuarterTurns(shown)) % 4];
    }
    return insets;
}

// The inverse of ShownInsets: in LandscapeLeft, TOP reads index 1, so 90 shown on the left is
// stored as 90 at the top.
Insets UprightInsets(const Insets& shownInsets, ScreenOrientation shown) {
    Insets insets{};
    for (int edge = 0; edge < 4; ++edge) {
        insets[edge] = shownInsets[(edge + QuarterTurns(shown)) % 4];
    }
    return insets;
}

// The match is exact and case-sensitive, and AutoRotation is not accepted as a starting
// orientation.
ScreenOrientation OrientationNamed(const std::string& key) {
    static const std::pair<const char*, ScreenOrientation> NAMES[] = {
        {"Portrait", ScreenOrientation::Portrait},
        {"PortraitUpsideDown", ScreenOrientation::PortraitUpsideDown},
        {"LandscapeLeft", ScreenOrientation::LandscapeLeft},
        {"LandscapeRight", ScreenOrientation::LandscapeRight}};
    const std::string name = BuildSettings::GetString(key);
    for (const auto& [text, orientation] : NAMES) {
        if (name == text) {
            return orientation;
        }
    }
    throw FormatError("build setting \"" + key + "\" is \"" + name +
                      "\"; give Portrait, PortraitUpsideDown, LandscapeLeft or LandscapeRight");
}

[[noreturn]] void BadSetting(const std::string& key, const std::string& expected) {
    throw FormatError("build setting \"" + key + "\" must be " + expected);
}

int PositiveSetting(const std::string& key) {
    const int value = BuildSettings::GetInt(key);
    if (value <= 0) {
        BadSetting(key, "positive");
    }
    return value;
}

constexpr const char* SLEEP_TIMEOUTS = "seconds, -1 (NeverSleep) or -2 (SystemSetting)";

bool IsSleepTimeout(int seconds) {
    // Zero is accepted as a number of seconds; of the negative values just the two named ones
    // pass.
    return seconds >= 0 || seconds == static_cast<int>(SleepTimeout::NeverSleep) ||
           seconds == static_cast<int>(SleepTimeout::SystemSetting);
}

// Builds a separate State and raises FormatError on a bad setting, so a failed read leaves the
// stored state as it was.
State FromSettings() {
    State state;
    state.loaded = true;
    state.width = PositiveSetting("screen.width");
    state.height = PositiveSetting("screen.height");
    state.dpi = static_cast<float>(BuildSettings::GetNumber("screen.dpi"));
    // Written as a negated comparison so that NaN is refused too; isfinite then refuses infinity.
    if (!(state.dpi > 0) || !std::isfinite(state.dpi)) {
        BadSetting("screen.dpi", "a positive number");
    }
    // The device starts out held the way the screen shows, and autoRotates stays false until
    // SetOrientation asks for it.
    state.shown = state.device = OrientationNamed("screen.orientation");
    Insets insets{};
    const std::pair<int, const char*> EDGES[] = {
        {TOP, "top"}, {LEFT, "left"}, {BOTTOM, "bottom"}, {RIGHT, "right"}};
    for (const auto& [edge, name] : EDGES) {
        const std::string key = std::string("screen.safeAreaInsets.") + name;
        insets[edge] = static_cast<float>(BuildSettings::GetNumber(key));
        if (!(insets[edge] >= 0) || !std::isfinite(insets[edge])) {
            BadSetting(key, "a number of pixels, 0 or more");
        }
    }
    // The settings give size and insets for the starting orientation, so they are compared before
    // the insets are turned upright.
    if (insets[LEFT] + insets[RIGHT] > state.width || insets[TOP] + insets[BOTTOM] > state.height) {
        BadSetting("screen.safeAreaInsets", "insets that fit the screen's width and height");
    }
    // Needs state.shown, which is set above.
    state.uprightInsets = UprightInsets(insets, state.shown);
    state.fullScreen = BuildSettings::GetBool("screen.fullScreen");
    state.sleepTimeout = BuildSettings::GetInt("screen.sleepTimeout");
    if (!IsSleepTimeout(state.sleepTimeout)) {
        BadSetting("screen.sleepTimeout", SLEEP_TIMEOUTS);
    }
    const std::pair<ScreenOrientation, const char*> PERMISSIONS[] = {
        {ScreenOrientation::Portrait, "screen.autorotateToPortrait"},
        {ScreenOrientation::PortraitUpsideDown, "screen.autorotateToPortraitUpsideDown"},
        {ScreenOrientation::LandscapeLeft, "screen.autorotateToLandscapeLeft"},
        {ScreenOrientation::LandscapeRight, "screen.autorotateToLandscapeRight"}};
    for (const auto& [orientation, key] : PERMISSIONS) {
        state.autorotate[static_cast<int>(orientation) - 1] = BuildSettings::GetBool(key);
    }
    return state;
}

State& Current() {
    State& state = RawState();
    if (!state.loaded) {
        // If FromSettings raises, `loaded` stays false and the next call reads the settings again.
        state = FromSettings();
    }
    return state;
}

Rect SafeAreaOf(const State& state) {
    const Insets insets = ShownInsets(state.uprightInsets, state.shown);
    const float width = static_cast<float>(state.width);
    const float height = static_cast<float>(state.height);
    // A smaller resolution may leave less room than the insets: they shrink to fit.
    const float left = std::min(insets[LEFT], width);
    // Left and bottom take their room first. At width 100 with insets 80 and 50, left is 80 and
    // right shrinks to 20, giving width 0 and not a negative one.
    const float right = std::min(insets[RIGHT], width - left);
    const float bottom = std::min(insets[BOTTOM], height);
    const float top = std::min(insets[TOP], height - bottom);
    return Rect{left, bottom, width - left - right, height - bottom - top};
}

// What listeners are told about.
struct Observed {
    int width;
    int height;
    float dpi;
    Rect safeArea;
    ScreenOrientation shown;
    bool operator==(const Observed&) const = default;
};

// Full screen, auto-rotation, device orientation and sleep time-out are left out, so a change to
// those alone tells nobody.
Observed Observe(const State& state) {
    return {state.width, state.height, state.dpi, SafeAreaOf(state), state.shown};
}

void Notify() {
    Listeners& listeners = TheListeners();
    // The ids are copied first because a listener may add or remove listeners while it runs, which
    // could upset a loop over the map. One added during this round is not called in it.
    std::vector<std::uint64_t> ids;
    for (const auto& [id, listener] : listeners.byId) {
        ids.push_back(id);
    }
    for (const std::uint64_t id : ids) {
        const auto found = listeners.byId.find(id);
        if (found == listeners.byId.end()) {
            continue;  // removed by an earlier listener
        }
        // A copy: the listener may remove itself while it runs.
        const std::function<void()> listener = found->second;
        // A listener that raises a std::exception is logged and the rest still run, so the setter
        // that caused the change returns normally.
        try {
            listener();
        } catch (const std::exception& e) {
            CaughtErrors::RecordCurrent();
            Log::Exception("screen change listener: {0}", e.what());
        }
    }
}

// Runs `change` on the state and tells the listeners when what they observe changed.
template <class F>
void Change(F&& change) {
    State& state = Current();
    // A copy of the values, taken before `change` edits the state in place.
    const Observed before = Observe(state);
    change(state);
    // Compares the end result, so several edits in one `change` give one notification and setting
    // an equal value gives none. Listeners run after the edit is complete and read the new state.
    if (Observe(state) != before) {
        Notify();
    }
}

void Show(State& state, ScreenOrientation orientation) {
    // Size swaps only between portrait and landscape: 1080x1920 in Portrait becomes 1920x1080 in
    // LandscapeLeft. Turning upside down keeps the size but still moves the insets.
    if (IsPortrait(orientation) != IsPortrait(state.shown)) {
        std::swap(state.width, state.height);
    }
    state.shown = orientation;
}

// Under auto-rotation the screen turns to the device when that is allowed.
void FollowDevice(State& state) {
    // When the device's orientation is not allowed, the screen stays as it is.
    if (state.autoRotates && state.autorotate[static_cast<int>(state.device) - 1]) {
        Show(state, state.device);
    }
}

}  // namespace

int Screen::Width() {
    return Current().width;
}
int Screen::Height() {
    return Current().height;
}
float Screen::Dpi() {
    return Current().dpi;
}
Rect Screen::SafeArea() {
    return SafeAreaOf(Current());
}
ScreenOrientation Screen::Orientation() {
    return Current().shown;
}
bool Screen::AutoRotates() {
    return Current().autoRotates;
}
bool Screen::FullScreen() {
    return Current().fullScreen;
}
int Screen::SleepTimeoutSeconds() {
    return Current().sleepTimeout;
}
ScreenOrientation Screen::DeviceOrientation() {
    return Current().device;
}
bool Screen::AutorotateTo(ScreenOrientation orientation) {
    // RequireFixed runs first, since AutoRotation has no slot in the array.
    return Current().autorotate[static_cast<int>(RequireFixed(orientation)) - 1];
}

void Screen::SetResolution(int width, int height, bool fullScreen) {
    if (width <= 0 || height <= 0) {
        throw ArgumentError("screen resolution " + std::to_string(width) + "x" +
                            std::to_string(height) + " is not positive");
    }
    // The size is meant for the orientation now shown, which does not change even if width and
    // height trade places. The stored insets are kept as well; SafeAreaOf fits them to the new
    // size.
    Change([&](State& state) {
        state.width = width;
        state.height = height;
        state.fullScreen = fullScreen;
    });
}

void Screen::SetDpi(float dpi) {
    if (!(dpi > 0) || !std::isfinite(dpi)) {
        throw ArgumentError("screen density " + std::to_string(dpi) + " is not positive");
    }
    Change([&](State& state) { state.dpi = dpi; });
}

void Screen::SetSafeArea(const Rect& area) {
    const State& current = Current();
    const float width = static_cast<float>(current.width);
    const float height = static_cast<float>(current.height);
    // Tested separately because NaN makes each of the range comparisons below false and would pass
    // them.
    const bool finite = std::isfinite(area.x) && std::isfinite(area.y) &&
                        std::isfinite(area.width) && std::isfinite(area.height);
    if (!finite || area.x < 0 || area.y < 0 || area.width < 0 || area.height < 0 ||
        area.xMax() > width || area.yMax() > height) {
        throw ArgumentError(
            fmt::format("safe area ({0}, {1}, {2}, {3}) is not inside the {4}x{5} "
                        "screen",
                        area.x, area.y, area.width, area.height, current.width, current.height));
    }
    Change([&](State& state) {
        Insets insets{};
        // The area's y runs from the bottom. On a screen 2000 high, an area with y 100 and height
        // 1800 ends at 1900, so top and bottom are both 100.
        insets[TOP] = height - area.yMax();
        insets[LEFT] = area.x;
        insets[BOTTOM] = area.y;
        insets[RIGHT] = width - area.xMax();
        // Stored upright, so the area moves with the device when the screen turns later.
        state.uprightInsets = UprightInsets(insets, state.shown);
    });
}

void Screen::SetOrientation(ScreenOrientation orientation) {
    if (orientation == ScreenOrientation::AutoRotation) {
        Change([](State& state) {
            // Set before FollowDevice, which does nothing without it; the screen may turn at once.
            state.autoRotates = true;
            FollowDevice(state);
        });
        return;
    }
    RequireFixed(orientation);
    Change([&](State& state) {
        // The device orientation is still recorded while the screen is fixed, ready for a return
        // to auto-rotation.
        state.autoRotates = false;
        Show(state, orientation);
    });
}

void Screen::SetAutorotateTo(ScreenOrientation orientation, bool allowed) {
    RequireFixed(orientation);
    Change([&](State& state) {
        state.autorotate[static_cast<int>(orientation) - 1] = allowed;
        // Allowing the orientation the device is already in turns the screen at once. Forbidding
        // the one shown does not turn it back.
        FollowDevice(state);
    });
}

void Screen::SetDeviceOrientation(ScreenOrientation orientation) {
    RequireFixed(orientation);
    Change([&](State& state) {
        // Recorded even when the screen may not follow, so a later permission can act on it.
        state.device = orientation;
        FollowDevice(state);
    });
}

void Screen::SetSleepTimeout(int seconds) {
    if (!IsSleepTimeout(seconds)) {
        throw ArgumentError("sleep time-out " + std::to_string(seconds) + " is not " +
                            SLEEP_TIMEOUTS);
    }
    // Written without Change, because the time-out is not among the observed values.
    Current().sleepTimeout = seconds;
}

std::uint64_t Screen::AddChangeListener(std::function<void()> listener) {
    // An empty function is refused here, as calling it in Notify would raise.
    if (!listener) {
        throw ArgumentNullError("listener");
    }
    Listeners& listeners = TheListeners();
    const std::uint64_t id = listeners.nextId++;
    listeners.byId.emplace(id, std::move(listener));
    return id;
}

void Screen::RemoveChangeListener(std::uint64_t id) {
    // An unknown id is ignored. Calling this from a listener is allowed for, since Notify looks up
    // each id again before its call.
    TheListeners().byId.erase(id);
}

void Screen::Reset() {
    // Read before Change, so a bad setting raises with the current state untouched. Listeners stay
    // registered and hear of the reset if an observed value differs.
    State fresh = FromSettings();
    Change([&](State& state) { state = std::move(fresh); });
}

}  // namespace engine
