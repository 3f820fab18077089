/*
 * Turns the JSON text of a clip list into keyframe tracks and computes a track's value at a given
 * time. Reading goes down from list to clip to track to key, building a path such as
 * $[0].position[2].time for error messages. The first fault raises FormatError, so a caller gets
 * the whole list or none of it. Length and Sample rely on what reading has checked: key times are
 * finite, not negative and do not fall within a track.
 */
#include "engine/ui/ui_animation_clip.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/errors.h"
#include "engine/json.h"

namespace engine {
namespace {

// Indexed by UiAnimationClip::Track, so the order here must match that enum; otherwise one track's
// keys would load into another.
constexpr std::array<const char*, UiAnimationClip::TRACK_COUNT> TRACK_NAMES = {"position", "scale",
                                                                               "rotation", "alpha"};

[[noreturn]] void Fail(const std::string& where, const std::string& fault) {
    throw FormatError("UI animation clips: " + where + ": " + fault);
}

// The finite check also keeps NaN out of key times, where it would slip past the order test in
// ReadTrack, since comparisons with NaN are false.
float ReadNumber(const JsonNode& node, const std::string& where) {
    if (node.GetKind() != JsonNode::Kind::Number || !std::isfinite(node.AsFloat())) {
        Fail(where, "a number expected");
    }
    return node.AsFloat();
}

// A count of three with x, y and z each found leaves no room for another member, so CheckMembers
// is not needed here.
Vector3 ReadVector3(const JsonNode& node, const std::string& where) {
    if (node.GetKind() != JsonNode::Kind::Object || node.Count() != 3) {
        Fail(where, "{\"x\", \"y\", \"z\"} expected");
    }
    Vector3 value;
    for (int i = 0; i < 3; ++i) {
        const char* axis[] = {"x", "y", "z"};
        const std::optional<JsonNode> member = node.Get(axis[i]);
        if (!member) {
            Fail(where, "{\"x\", \"y\", \"z\"} expected");
        }
        value[i] = ReadNumber(*member, where + "." + axis[i]);
    }
    return value;
}

// Refuses members outside the known list, so that a misspelt optional one fails instead of being
// silently dropped.
void CheckMembers(const JsonNode& node, std::initializer_list<std::string_view> known,
                  const std::string& where) {
    for (const std::string& key : node.Keys()) {
        if (std::find(known.begin(), known.end(), key) == known.end()) {
            Fail(where, "unknown member \"" + key + "\"");
        }
    }
}

std::vector<UiAnimationKey> ReadTrack(const JsonNode& node, bool scalar, const std::string& where) {
    if (node.GetKind() != JsonNode::Kind::Array) {
        Fail(where, "a list of keys expected");
    }
    std::vector<UiAnimationKey> keys;
    for (std::size_t i = 0; i < node.Count(); ++i) {
        const std::string at = where + "[" + std::to_string(i) + "]";
        const JsonNode key = *node.At(static_cast<std::int64_t>(i));
        if (key.GetKind() != JsonNode::Kind::Object) {
            Fail(at, "a key {\"time\", \"value\"[, \"ease\"]} expected");
        }
        CheckMembers(key, {"time", "value", "ease"}, at);
        const std::optional<JsonNode> time = key.Get("time");
        const std::optional<JsonNode> value = key.Get("value");
        if (!time || !value) {
            Fail(at, "a key {\"time\", \"value\"[, \"ease\"]} expected");
        }
        UiAnimationKey made;
        made.time = ReadNumber(*time, at + ".time");
        // Equal times pass and make a step: 0, 0.5, 0.5 is accepted, while 0.5, 0.4 is refused.
        if (made.time < 0.0f || (!keys.empty() && made.time < keys.back().time)) {
            Fail(at + ".time", "times from 0 in rising order expected");
        }
        made.value = scalar ? Vector3(ReadNumber(*value, at + ".value"), 0.0f, 0.0f)
                            : ReadVector3(*value, at + ".value");
        // A value that is not a string fails in the same way as an unknown name; a key without an
        // ease keeps Linear.
        if (const std::optional<JsonNode> ease = key.Get("ease")) {
            const std::optional<Ease> named = ease->GetKind() == JsonNode::Kind::String
                                                  ? EaseByName(ease->AsString())
                                                  : std::nullopt;
            if (!named) {
                Fail(at + ".ease",
                     "the name of an easing curve expected (\"Linear\", \"OutBack\"...)");
            }
            made.ease = *named;
        }
        keys.push_back(made);
    }
    return keys;
}

}  // namespace

float UiAnimationClip::Length() const {
    float length = 0.0f;
    for (const auto& track : tracks) {
        if (!track.empty()) {
            length = std::max(length, track.back().time);
        }
    }
    return length;
}

std::optional<Vector3> UiAnimationClip::Sample(Track track, float time) const {
    const std::vector<UiAnimationKey>& keys = tracks[track];
    if (keys.empty()) {
        return std::nullopt;
    }
    // Finds the first key later than time. With keys at 0, 1, 1 and 2, time 1 gives the key at 2,
    // so the value starts from the second key at 1.
    const auto next =
        std::upper_bound(keys.begin(), keys.end(), time,
                         [](float t, const UiAnimationKey& key) { return t < key.time; });
    if (next == keys.begin()) {
        return keys.front().value;
    }
    if (next == keys.end()) {
        return keys.back().value;
    }
    // Here from.time <= time < next->time, so the divisor is above 0 even beside keys of equal
    // time. Going from 0 at 0 s to 10 at 2 s, time 0.5 passes 0.25 to the curve, and a share of
    // 0.25 gives 2.5. The share is not clamped, so a curve that exceeds 1 carries the value beyond
    // the next key.
    const UiAnimationKey& from = *(next - 1);
    const float share = Evaluate(from.ease, (time - from.time) / (next->time - from.time));
    return from.value + (next->value - from.value) * share;
}

std::vector<UiAnimationClip> ReadUiAnimationClips(std::string_view json) {
    JsonNode root = JsonNode::Parse(json);
    if (root.GetKind() != JsonNode::Kind::Array) {
        Fail("$", "a list of clips expected");
    }
    std::vector<UiAnimationClip> clips;
    for (std::size_t i = 0; i < root.Count(); ++i) {
        const std::string at = "$[" + std::to_string(i) + "]";
        const JsonNode node = *root.At(static_cast<std::int64_t>(i));
        if (node.GetKind() != JsonNode::Kind::Object) {
            Fail(at, "a clip {\"name\", tracks...} expected");
        }
        CheckMembers(node, {"name", "position", "scale", "rotation", "alpha"}, at);
        const std::optional<JsonNode> name = node.Get("name");
        if (!name || name->GetKind() != JsonNode::Kind::String || name->AsString().empty()) {
            Fail(at + ".name", "the clip's name expected");
        }
        UiAnimationClip clip;
        clip.name = name->AsString();
        // FindClip returns the first match, so a second clip of the same name could not be
        // reached.
        if (std::any_of(clips.begin(), clips.end(),
                        [&](const UiAnimationClip& c) { return c.name == clip.name; })) {
            Fail(at + ".name", "a second clip named \"" + clip.name + "\"");
        }
        // A track that is absent or an empty list stays without keys, so Sample returns none for
        // it.
        for (int t = 0; t < UiAnimationClip::TRACK_COUNT; ++t) {
            if (const std::optional<JsonNode> track = node.Get(TRACK_NAMES[t])) {
                clip.tracks[t] =
                    ReadTrack(*track, t == UiAnimationClip::Alpha, at + "." + TRACK_NAMES[t]);
            }
        }
        clips.push_back(std::move(clip));
    }
    return clips;
}

}  // namespace engine
