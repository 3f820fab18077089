#pragma once
// UIAnimationPlayer: plays one of its named clips (ui_animation_clip.h) on its own scene object,
// forward (from time 0 to the clip's end) or reversed (from the end back to 0), advancing by the
// unscaled delta of each frame while it is enabled and active. Position, scale and rotation
// keys set the object's local values; alpha keys set the alpha of the object's CanvasGroup
// (added when a clip with alpha keys plays), which applies to every graphic below it.
//
// When the clip ends, the finished callbacks run in the order they were added. Play enables the
// player; when it has nothing to drive (no clip of that name, a clip of length 0, or an object
// not active in the hierarchy) the clip's end pose is set and the callbacks run at once, inside
// Play. The list stays until cleared: a callback may clear it (the callbacks after it in this
// run are skipped) or add to it (the new ones run from the next end on).
//
// Templates store the clips as the field "clips", a JSON list (see docs/templates.md).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/behaviour.h"
#include "engine/type_registry.h"
#include "engine/ui/ui_animation_clip.h"

namespace engine {

class UIAnimationPlayer : public Copyable<UIAnimationPlayer, Behaviour> {
public:
    enum class Direction { Forward = 0, Reverse = 1 };

    // The clip and the direction Play uses.
    std::string clipName;
    Direction direction = Direction::Forward;

    UIAnimationPlayer() = default;
    // A copy has the clips, clip name and direction, not the callbacks or the playing state.
    UIAnimationPlayer(const UIAnimationPlayer& other);

    // The clips as JSON text; a malformed list raises FormatError and keeps the old clips.
    JsonText GetClips() const { return {m_clipsText}; }
    void SetClips(const JsonText& json);
    // The clip named `name`, or null.
    const UiAnimationClip* FindClip(const std::string& name) const;
    std::vector<std::string> GetClipNames() const;

    // Plays `clipName` in `direction` from the start of that direction.
    void Play();
    void Play(const std::string& clip, Direction playDirection);
    // Stops where it is; no callback runs.
    void Stop();
    bool IsPlaying() const { return m_playing; }
    // The playing clip's current time (seconds from its start).
    float GetTime() const { return m_time; }

    void AddOnFinished(std::function<void()> callback);
    void ClearOnFinished();
    int GetOnFinishedCount() const { return static_cast<int>(m_onFinished.size()); }

protected:
    void Update() override;

private:
    void Apply(const UiAnimationClip& clip, float time);
    void Finish();

    std::shared_ptr<const std::vector<UiAnimationClip>> m_clips =
        std::make_shared<std::vector<UiAnimationClip>>();
    std::string m_clipsText = "[]";
    const UiAnimationClip* m_playingClip = nullptr;
    Direction m_playingDirection = Direction::Forward;
    float m_time = 0.0f;
    bool m_playing = false;
    std::vector<std::function<void()>> m_onFinished;
    std::uint64_t m_clears = 0;  // counts ClearOnFinished calls, to stop a run mid-way
};

}  // namespace engine
