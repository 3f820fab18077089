#pragma once
// UI animation clips: named sets of keyframed tracks of a scene object's local position, local
// scale, local rotation (Euler angles in degrees) and alpha (of its CanvasGroup). A track holds
// keys in time order; between two keys the value moves from one to the next along the first
// key's easing curve, before the first key it is the first value and after the last key the
// last. A clip lasts until its last key.
//
// Stored in templates as a JSON list (ui_animation_player.h), read by ReadUiAnimationClips.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math.h"
#include "engine/ui/ease.h"

namespace engine {

struct UiAnimationKey {
    float time = 0.0f;
    Vector3 value{0.0f};  // alpha keys use x
    Ease ease = Ease::Linear;
};

struct UiAnimationClip {
    enum Track { Position = 0, Scale = 1, Rotation = 2, Alpha = 3 };
    static constexpr int TRACK_COUNT = 4;

    std::string name;
    std::array<std::vector<UiAnimationKey>, TRACK_COUNT> tracks;

    // The time of the last key of any track (0 for a clip without keys).
    float Length() const;
    bool HasTrack(Track track) const { return !tracks[track].empty(); }
    // The value of a track at `time`; none when the track has no keys.
    std::optional<Vector3> Sample(Track track, float time) const;
};

// The clips of `json`, a JSON list; anything malformed raises FormatError naming the element.
std::vector<UiAnimationClip> ReadUiAnimationClips(std::string_view json);

}  // namespace engine
