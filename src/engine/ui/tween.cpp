/*
 * Animates one property of a component over unscaled time. The Tweens functions create a tween
 * through Start, which puts it in the list of a single runner object made on demand; the runner's
 * Update advances each active tween and then drops the finished and killed ones. Advance waits out
 * the delay, captures a start value if none was given, and writes eased values until Complete
 * writes the end value and runs the callback. Callbacks may start or kill tweens, so the loops and
 * the order of state changes allow for that.
 */
#include "engine/ui/tween.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "engine/behaviour.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/render/render_scene.h"
#include "engine/scene_object.h"
#include "engine/time.h"
#include "engine/transform.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/graphic.h"

namespace engine {
namespace {

// The update pass of every tween: the one behaviour of the kept "[Tweens]" object.
class TweenRunner : public Behaviour {
public:
    // Shared with whoever holds the pointer returned by Start, so a tween can outlive its place in
    // this list.
    std::vector<std::shared_ptr<Tween>> tweens;

protected:
    void Update() override {
        // Unscaled time keeps tweens running at normal speed while game time is slowed or paused.
        const double delta = Time::UnscaledDeltaTime();
        // By index over the tweens there were: a callback may add or kill tweens.
        const std::size_t count = tweens.size();
        // The first bound leaves tweens added during this pass for the next one; the second covers
        // a list emptied meanwhile, as OnDestroy does.
        for (std::size_t i = 0; i < count && i < tweens.size(); ++i) {
            // A copy of the pointer, since a callback that adds a tween may reallocate the list,
            // and one that empties it may drop the last other owner.
            const std::shared_ptr<Tween> tween = tweens[i];
            if (tween->IsActive()) {
                tween->Advance(delta);
            }
        }
        // Removal waits until after the loop so that indices do not shift under it.
        std::erase_if(tweens, [](const std::shared_ptr<Tween>& t) { return !t->IsActive(); });
    }
    void OnDestroy() override {
        // Empties the member first and kills from the detached list.
        for (const std::shared_ptr<Tween>& tween : std::exchange(tweens, {})) {
            tween->Kill();
        }
    }
};

ObjectRef<TweenRunner>& RunnerRef() {
    static ObjectRef<TweenRunner> runner;
    return runner;
}

TweenRunner& Runner() {
    ObjectRef<TweenRunner>& runner = RunnerRef();
    // True on first use and again once the runner has been destroyed, in which case a new one is
    // made.
    if (runner.Get() == nullptr) {
        SceneObject* object = SceneObject::Create("[Tweens]");
        Engine::KeepAcrossScenes(object);
        runner = object->AddComponent<TweenRunner>();
    }
    return *runner.Get();
}

std::shared_ptr<Tween> Start(Component* target, Tween::Property property, Vector3 end,
                             double duration) {
    if (target == nullptr) {
        throw ArgumentError("a tween needs a target");
    }
    auto tween = std::make_shared<Tween>(*target, property, end, duration);
    Runner().tweens.push_back(tween);
    return tween;
}

void CheckSeconds(double seconds, const char* what) {
    // The negated comparison also catches NaN; the second test catches infinity.
    if (!(seconds >= 0.0) || !std::isfinite(seconds)) {
        throw ArgumentError(std::string("tween ") + what + " " + std::to_string(seconds) +
                            " is not a number of seconds from 0");
    }
}

}  // namespace

Tween::Tween(Component& target, Property property, Vector3 end, double duration)
    : m_target(&target), m_property(property), m_end(end), m_duration(duration) {
    // Zero is allowed: such a tween completes on the first advance that reaches the end of its
    // delay.
    CheckSeconds(duration, "duration");
}

Tween& Tween::SetDelay(double seconds) {
    CheckSeconds(seconds, "delay");
    m_delay = seconds;
    return *this;
}

Tween& Tween::SetEase(Ease ease) {
    Evaluate(ease, 0.0f);  // refuses an unknown curve now rather than mid-run
    m_ease = ease;
    return *this;
}

// Writes the start value at once, so the target already shows it during the delay, and stops
// Advance from reading a start of its own.
Tween& Tween::From(Vector3 start) {
    m_start = start;
    m_hasStart = true;
    if (Component* target = m_target.Get(); target != nullptr && IsActive()) {
        Write(*target, start);
    }
    return *this;
}

// Holds one callback; a second call replaces the first.
Tween& Tween::OnComplete(std::function<void()> callback) {
    m_onComplete = std::move(callback);
    return *this;
}

// Leaves the target at its current value and releases the callback, with whatever it captured,
// without running it.
void Tween::Kill() {
    m_killed = true;
    m_onComplete = nullptr;
}

void Tween::Advance(double delta) {
    Component* target = m_target.Get();
    // A target that is gone ends the tween without its completion callback.
    if (target == nullptr) {
        Kill();
        return;
    }
    m_elapsed += delta;
    if (m_elapsed < m_delay) {
        return;
    }
    // Read after the delay rather than at creation, so changes made to the target while waiting
    // are where the tween starts from.
    if (!m_hasStart) {
        m_start = Read(*target);
        m_hasStart = true;
    }
    const double running = m_elapsed - m_delay;
    // This also takes a zero duration out before the division below.
    if (running >= m_duration) {
        Complete();
        return;
    }
    const float eased = Evaluate(m_ease, static_cast<float>(running / m_duration));
    // From 0 to 10, a delay of 1 and a duration of 2, an elapsed time of 2 gives a fraction of
    // 0.5; if the curve maps that to 0.5, the value is 5.
    Write(*target, m_start + (m_end - m_start) * eased);
}

void Tween::Complete() {
    if (!IsActive()) {
        return;
    }
    if (Component* target = m_target.Get()) {
        Write(*target, m_end);
    }
    // Marked complete before the callback runs, so the callback sees a finished tween.
    m_complete = true;
    // Moved out of the member first: the callback runs at most once, and a Kill from inside it
    // cannot destroy the function while it executes.
    if (auto callback = std::exchange(m_onComplete, nullptr)) {
        callback();
    }
}

Vector3 Tween::Read(const Component& target) const {
    // The casts are unchecked and rely on the property matching the target's type, which the
    // Tweens functions below ensure. Alphas travel in x, with y and z unused.
    switch (m_property) {
        case Property::GraphicAlpha:
            return Vector3(static_cast<const Graphic&>(target).color.a, 0.0f, 0.0f);
        case Property::GroupAlpha:
            return Vector3(static_cast<const CanvasGroup&>(target).GetAlpha(), 0.0f, 0.0f);
        case Property::LocalPosition:
            return static_cast<const Transform&>(target).localPosition;
        case Property::LocalScale:
            return static_cast<const Transform&>(target).localScale;
    }
    return Vector3(0.0f);
}

void Tween::Write(Component& target, Vector3 value) const {
    switch (m_property) {
        case Property::GraphicAlpha:
            static_cast<Graphic&>(target).color.a = value.x;
            // The alpha, position and scale are plain fields, so the scene has to be told of the
            // change here.
            RenderScene::MarkChanged();
            return;
        case Property::GroupAlpha:
            static_cast<CanvasGroup&>(target).SetAlpha(value.x);
            return;
        case Property::LocalPosition:
            static_cast<Transform&>(target).localPosition = value;
            RenderScene::MarkChanged();
            return;
        case Property::LocalScale:
            static_cast<Transform&>(target).localScale = value;
            RenderScene::MarkChanged();
            return;
    }
}

std::shared_ptr<Tween> Tweens::Fade(Graphic* target, float endAlpha, double duration) {
    return Start(target, Tween::Property::GraphicAlpha, Vector3(endAlpha, 0.0f, 0.0f), duration);
}

std::shared_ptr<Tween> Tweens::Fade(CanvasGroup* target, float endAlpha, double duration) {
    return Start(target, Tween::Property::GroupAlpha, Vector3(endAlpha, 0.0f, 0.0f), duration);
}

std::shared_ptr<Tween> Tweens::LocalMove(Transform* target, Vector3 end, double duration) {
    return Start(target, Tween::Property::LocalPosition, end, duration);
}

std::shared_ptr<Tween> Tweens::Scale(Transform* target, Vector3 end, double duration) {
    return Start(target, Tween::Property::LocalScale, end, duration);
}

int Tweens::Kill(const Component* target, bool complete) {
    // Looks the runner up without creating one; with no runner there is nothing to kill.
    TweenRunner* runner = RunnerRef().Get();
    if (runner == nullptr || target == nullptr) {
        return 0;
    }
    int killed = 0;
    // A copy: completion callbacks may start or kill tweens meanwhile.
    for (const std::shared_ptr<Tween>& tween : std::vector(runner->tweens)) {
        // Checked at each step, because a callback run earlier in this loop may already have ended
        // the tween.
        if (tween->IsActive() && tween->GetTarget() == target) {
            if (complete) {
                tween->Complete();
            }
            tween->Kill();
            ++killed;
        }
    }
    return killed;
}

int Tweens::KillAll() {
    TweenRunner* runner = RunnerRef().Get();
    if (runner == nullptr) {
        return 0;
    }
    int killed = 0;
    // Completion callbacks are not run, and the entries stay listed until the runner's next update
    // removes them.
    for (const std::shared_ptr<Tween>& tween : runner->tweens) {
        killed += tween->IsActive() ? 1 : 0;
        tween->Kill();
    }
    return killed;
}

int Tweens::Count(const Component* target) {
    const TweenRunner* runner = RunnerRef().Get();
    if (runner == nullptr) {
        return 0;
    }
    return static_cast<int>(
        std::count_if(runner->tweens.begin(), runner->tweens.end(), [&](const auto& tween) {
            // Ended tweens can remain in the list until the next update, so they are filtered out;
            // a null target counts the active tweens of all targets.
            return tween->IsActive() && (target == nullptr || tween->GetTarget() == target);
        }));
}

}  // namespace engine
