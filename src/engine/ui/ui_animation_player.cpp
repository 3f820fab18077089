/*
 * Drives a scene object's transform and group alpha from a sampled clip, one step per Update. Play
 * looks the clip up and sets the first pose, Update moves the time and applies the new pose, and
 * Finish sets the end pose, stops and runs the callbacks. The playing clip is a bare pointer into
 * the shared clip list, so playing has to stop before that list is replaced.
 */
#include "engine/ui/ui_animation_player.h"

#include <algorithm>
#include <utility>

#include "engine/render/render_scene.h"
#include "engine/scene_object.h"
#include "engine/time.h"
#include "engine/transform.h"
#include "engine/ui/canvas_group.h"

namespace engine {

// The copy shares the clip list instead of duplicating it; this works because the list is const
// and SetClips swaps the pointer, leaving the other player's clips as they were.
UIAnimationPlayer::UIAnimationPlayer(const UIAnimationPlayer& other)
    : Copyable(other),
      clipName(other.clipName),
      direction(other.direction),
      m_clips(other.m_clips),
      m_clipsText(other.m_clipsText) {}

void UIAnimationPlayer::SetClips(const JsonText& json) {
    // Parsed before anything changes, because a malformed list throws here. Stop then clears the
    // pointer into the old list, which the assignment below may free.
    auto clips =
        std::make_shared<const std::vector<UiAnimationClip>>(ReadUiAnimationClips(json.text));
    Stop();
    m_clips = std::move(clips);
    m_clipsText = json.text;
}

const UiAnimationClip* UIAnimationPlayer::FindClip(const std::string& name) const {
    const auto found = std::find_if(m_clips->begin(), m_clips->end(),
                                    [&](const UiAnimationClip& clip) { return clip.name == name; });
    return found != m_clips->end() ? &*found : nullptr;
}

std::vector<std::string> UIAnimationPlayer::GetClipNames() const {
    std::vector<std::string> names;
    for (const UiAnimationClip& clip : *m_clips) {
        names.push_back(clip.name);
    }
    return names;
}

// Overwrites the public fields, so a later Play without arguments repeats this clip and direction.
void UIAnimationPlayer::Play(const std::string& clip, Direction playDirection) {
    clipName = clip;
    direction = playDirection;
    Play();
}

void UIAnimationPlayer::Play() {
    SetEnabled(true);
    m_playingClip = FindClip(clipName);
    // Held apart from direction, so changing that field during play has no effect until the next
    // Play.
    m_playingDirection = direction;
    const float length = m_playingClip != nullptr ? m_playingClip->Length() : 0.0f;
    m_time = m_playingDirection == Direction::Forward ? 0.0f : length;
    m_playing = true;
    // Must come before the pose is set, since Apply skips alpha when the object has no group.
    if (m_playingClip != nullptr && m_playingClip->HasTrack(UiAnimationClip::Alpha) &&
        GetComponent<CanvasGroup>() == nullptr) {
        GetSceneObject()->AddComponent<CanvasGroup>();
    }
    const bool active = GetSceneObject()->GetActiveInHierarchy();
    if (m_playingClip == nullptr || length <= 0.0f || !active) {
        // Jumps to the far end: a reversed 2 s clip on an inactive object goes from time 2 to 0.
        m_time = m_playingDirection == Direction::Forward ? length : 0.0f;
        Finish();
        return;
    }
    Apply(*m_playingClip, m_time);
}

void UIAnimationPlayer::Stop() {
    m_playing = false;
    m_playingClip = nullptr;
}

void UIAnimationPlayer::AddOnFinished(std::function<void()> callback) {
    if (callback) {
        m_onFinished.push_back(std::move(callback));
    }
}

void UIAnimationPlayer::ClearOnFinished() {
    m_onFinished.clear();
    ++m_clears;
}

void UIAnimationPlayer::Update() {
    if (!m_playing) {
        return;
    }
    // The clip is not null here: Play finishes at once when none was found, which clears
    // m_playing.
    const float length = m_playingClip->Length();
    const auto delta = static_cast<float>(Time::UnscaledDeltaTime());
    const bool forward = m_playingDirection == Direction::Forward;
    // Clamping lands exactly on the end, which the equality test below needs: length 1, time 0.9
    // and delta 0.25 give 1, not 1.15.
    m_time = forward ? std::min(length, m_time + delta) : std::max(0.0f, m_time - delta);
    Apply(*m_playingClip, m_time);
    if (m_time == (forward ? length : 0.0f)) {
        Finish();
    }
}

void UIAnimationPlayer::Apply(const UiAnimationClip& clip, float time) {
    Transform* transform = GetTransform();
    if (const auto position = clip.Sample(UiAnimationClip::Position, time)) {
        transform->localPosition = *position;
    }
    if (const auto scale = clip.Sample(UiAnimationClip::Scale, time)) {
        transform->localScale = *scale;
    }
    if (const auto rotation = clip.Sample(UiAnimationClip::Rotation, time)) {
        transform->SetLocalEulerAngles(*rotation);
    }
    if (const auto alpha = clip.Sample(UiAnimationClip::Alpha, time)) {
        if (CanvasGroup* group = GetComponent<CanvasGroup>()) {
            group->SetAlpha(alpha->x);
        }
    }
    RenderScene::MarkChanged();
}

void UIAnimationPlayer::Finish() {
    if (m_playingClip != nullptr) {
        Apply(*m_playingClip, m_time);
    }
    // Stops before the callbacks run, so a callback can call Play and the new clip keeps playing.
    Stop();
    // By index over the callbacks there were: added ones wait for the next end, and a clear
    // stops this run. The running callback is held by a copy, so a clear cannot free it.
    const std::uint64_t clears = m_clears;
    const std::size_t count = m_onFinished.size();
    for (std::size_t i = 0; i < count && m_clears == clears; ++i) {
        const std::function<void()> callback = m_onFinished[i];
        callback();
    }
}

}  // namespace engine
