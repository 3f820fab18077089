#pragma once
// Tweens: a value of a component moved from a start to an end over a duration, on unscaled
// time (time scale 0 does not stop them). Each frame a live tween advances by the frame's
// unscaled delta: it waits out its delay, then takes its start value (the value then, or the
// one given by From), then sets start + (end - start) × ease(elapsed / duration); at the end it
// sets the end value and calls its completion callback once. A killed tween sets and calls
// nothing more; a tween whose target is destroyed ends without its callback.
//
//   Tweens::Fade(image, 0.0f, 0.4)->SetDelay(0.1).SetEase(Ease::OutBack).OnComplete(done);
//   Tweens::Kill(image);  // every tween of the image
//
// The tweens run in the update pass of one kept scene object, "[Tweens]", made on first use;
// Engine::Reset ends them with it. Main thread only.

#include <functional>
#include <memory>

#include "engine/math.h"
#include "engine/object.h"
#include "engine/ui/ease.h"

namespace engine {

class CanvasGroup;
class Component;
class Graphic;
class Transform;

class Tween : public std::enable_shared_from_this<Tween> {
public:
    // What a tween moves: a graphic's colour alpha, a canvas group's alpha, or a transform's
    // local position or scale.
    enum class Property { GraphicAlpha, GroupAlpha, LocalPosition, LocalScale };

    Tween(Component& target, Property property, Vector3 end, double duration);

    // Seconds of unscaled time before the tween starts (negative: ArgumentError).
    Tween& SetDelay(double seconds);
    Tween& SetEase(Ease ease);
    // Starts from `start` rather than the value when the delay ends, and sets it now.
    Tween& From(Vector3 start);
    Tween& From(float start) { return From(Vector3(start, 0.0f, 0.0f)); }
    // Called once when the tween reaches its end (replaces an earlier one).
    Tween& OnComplete(std::function<void()> callback);
    void Kill();

    bool IsActive() const { return !m_killed && !m_complete; }
    bool IsComplete() const { return m_complete; }
    double GetDuration() const { return m_duration; }
    double GetDelay() const { return m_delay; }
    double GetElapsed() const { return m_elapsed; }
    Ease GetEase() const { return m_ease; }
    Property GetProperty() const { return m_property; }
    // The target, or null once destroyed.
    Component* GetTarget() const { return m_target.Get(); }

    // Advances by `delta` seconds (what the tweens' update pass calls).
    void Advance(double delta);
    // Sets the end value and completes (calling the callback) now.
    void Complete();

private:
    Vector3 Read(const Component& target) const;
    void Write(Component& target, Vector3 value) const;

    ObjectRef<Component> m_target;
    Property m_property;
    Vector3 m_start{0.0f};
    Vector3 m_end;
    double m_duration;
    double m_delay = 0.0;
    double m_elapsed = 0.0;
    Ease m_ease = Ease::OutQuad;
    bool m_hasStart = false;
    bool m_killed = false;
    bool m_complete = false;
    std::function<void()> m_onComplete;
};

class Tweens {
public:
    // A tween of `target` towards `end` over `duration` seconds (negative: ArgumentError),
    // running from the next frame on.
    // A null target raises ArgumentError.
    static std::shared_ptr<Tween> Fade(Graphic* target, float endAlpha, double duration);
    static std::shared_ptr<Tween> Fade(CanvasGroup* target, float endAlpha, double duration);
    static std::shared_ptr<Tween> LocalMove(Transform* target, Vector3 end, double duration);
    static std::shared_ptr<Tween> Scale(Transform* target, Vector3 end, double duration);
    // Kills every live tween of `target` (completing each first when `complete`); returns how
    // many there were (0 for null).
    static int Kill(const Component* target, bool complete = false);
    static int KillAll();
    // The live tweens of `target` (of all targets for null).
    static int Count(const Component* target = nullptr);
};

}  // namespace engine
