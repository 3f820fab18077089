#include "engine/engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <unordered_map>

#include "engine/caught_errors.h"
#include "engine/http_request.h"
#include "engine/lifecycle.h"
#include "engine/log.h"
#include "engine/time.h"
#include "engine/type_registry.h"

namespace engine {

namespace {

using Clock = std::chrono::steady_clock;

// At most this much scaled time is caught up in fixed steps per frame, so one long frame
// cannot start a spiral of ever longer frames.
constexpr double MAX_FIXED_CATCH_UP = 1.0 / 3.0;

struct LateFrameHandler {
    std::uint64_t id;
    std::function<void()> handler;
    bool removed = false;
};

struct EngineState {
    EngineSettings settings;
    std::string sceneName = "Main";
    TaskScheduler tasks;
    std::vector<LateFrameHandler> lateFrameHandlers;
    std::uint64_t nextHandlerId = 1;
    std::vector<std::weak_ptr<Object>> destroyQueue;
    double fixedAccumulator = 0;
    bool quitRequested = false;
    int exitCode = 0;
    bool hasLastFrame = false;
    Clock::time_point lastFrame;
};

EngineState& State() {
    static EngineState state;
    return state;
}

void RunLateFrameHandlers() {
    auto& handlers = State().lateFrameHandlers;
    // By index: a handler may add or remove handlers, itself too. The running one is moved out
    // of the list meanwhile, so neither can destroy or move it under its own feet.
    for (std::size_t i = 0; i < handlers.size(); ++i) {
        if (handlers[i].removed) {
            continue;
        }
        std::function<void()> handler = std::move(handlers[i].handler);
        try {
            handler();
        } catch (const std::exception& e) {
            CaughtErrors::RecordCurrent();
            Log::Exception("{0}", e.what());
        }
        if (!handlers[i].removed) {
            handlers[i].handler = std::move(handler);
        }
    }
    std::erase_if(handlers, [](const LateFrameHandler& h) { return h.removed; });
}

void RunFixedSteps() {
    EngineState& state = State();
    const double step = Time::FixedDeltaTime();
    state.fixedAccumulator =
        std::min(state.fixedAccumulator + Time::DeltaTime(), std::max(MAX_FIXED_CATCH_UP, step));
    while (state.fixedAccumulator >= step) {
        state.fixedAccumulator -= step;
        Time::BeginFixedStep();
        Lifecycle::FixedUpdateAll();
        Time::EndFixedStep();
    }
}

// A destruction refused meanwhile (a component that another added since requires) is logged;
// the rest of the queue still goes.
void DestroyQueued() {
    auto& queue = State().destroyQueue;
    for (std::size_t i = 0; i < queue.size(); ++i) {
        if (std::shared_ptr<Object> object = queue[i].lock()) {
            try {
                Lifecycle::DestroyNow(*object);
            } catch (const std::exception& e) {
                Log::Error("cannot destroy {0}: {1}", object->GetName(), e.what());
            }
        }
    }
    queue.clear();
}

// The copy of each scene object, transform and component of a copied tree, by original.
using Copies = std::unordered_map<const Object*, Object*>;

// Copies `source`'s state, components and children into the fresh object `copy`.
void CopyTree(const SceneObject& source, SceneObject& copy, Copies& copies) {
    copy.SetLayer(source.GetLayer());
    copy.SetActive(source.GetActiveSelf());
    source.GetTransform()->CopyPlacementTo(copy);
    copies[&source] = &copy;
    copies[source.GetTransform()] = copy.GetTransform();
    for (const auto& component : source.GetAllComponents()) {
        if (component.get() != source.GetTransform() && !component->IsDestroyed()) {
            std::shared_ptr<Component> clone = component->Clone();
            copies[component.get()] = clone.get();
            // Attach through the public path so ownership and lookup stay in one place.
            copy.AttachCopy(std::move(clone));
        }
    }
    for (const auto& child : source.GetChildren()) {
        if (!child->IsDestroyed()) {
            CopyTree(*child, *SceneObject::Create(child->GetName(), &copy), copies);
        }
    }
}

// A copied component's stored reference fields (those the type registry knows) that point into
// the original tree point to the copies instead, as engines remap them; others stay.
void RemapReferences(const Copies& copies) {
    for (const auto& [original, copied] : copies) {
        auto* component = dynamic_cast<Component*>(copied);
        const TypeInfo* type = component ? FindType(typeid(*component)) : nullptr;
        for (const TypeInfo* owner = type; owner != nullptr; owner = owner->base) {
            for (const FieldInfo& field : owner->Fields()) {
                if (field.reference == nullptr) {
                    continue;
                }
                void* self = type->CastTo(dynamic_cast<void*>(component), *owner);
                const auto target = copies.find(ObjectOf(field.get(self)));
                if (target != copies.end()) {
                    field.set(self, Value(target->second->shared_from_this()));
                }
            }
        }
    }
}

}  // namespace

void Engine::Configure(const EngineSettings& settings) {
    if (settings.frameDelta <= 0 || settings.targetFrameRate <= 0) {
        throw ArgumentError("frame delta and target frame rate must be positive");
    }
    State().settings = settings;
}

const EngineSettings& Engine::Settings() {
    return State().settings;
}

void Engine::Frame() {
    EngineState& state = State();
    if (state.settings.headless) {
        Frame(state.settings.frameDelta);
        return;
    }
    const Clock::time_point now = Clock::now();
    const double delta = state.hasLastFrame
                             ? std::chrono::duration<double>(now - state.lastFrame).count()
                             : 1.0 / state.settings.targetFrameRate;
    state.lastFrame = now;
    state.hasLastFrame = true;
    Frame(delta);
}

void Engine::Frame(double unscaledDelta) {
    if (!(unscaledDelta >= 0) || !std::isfinite(unscaledDelta)) {
        throw ArgumentError("frame delta must be a finite, non-negative number");
    }
    Time::BeginFrame(unscaledDelta);
    RunFixedSteps();
    Lifecycle::StartPending();
    Lifecycle::UpdateAll();
    HttpClient::Pump();
    State().tasks.ResumeFrameTasks();
    Lifecycle::LateUpdateAll();
    RunLateFrameHandlers();
    State().tasks.ResumeEndOfFrameTasks();
    DestroyQueued();
}

void Engine::RunFrames(int count) {
    for (int i = 0; i < count && !State().quitRequested; ++i) {
        Frame();
    }
}

int Engine::Run() {
    EngineState& state = State();
    state.quitRequested = false;
    Clock::time_point next = Clock::now();
    while (!state.quitRequested) {
        Frame();
        if (state.settings.paced) {
            next += std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(1.0 / state.settings.targetFrameRate));
            const Clock::time_point now = Clock::now();
            if (next < now) {
                next = now;  // behind: do not try to catch up with a burst of frames
            }
            std::this_thread::sleep_until(next);
        }
    }
    return state.exitCode;
}

void Engine::SendApplicationQuit() {
    Lifecycle::SendApplicationQuit();
}
void Engine::SendApplicationFocus(bool hasFocus) {
    Lifecycle::SendApplicationFocus(hasFocus);
}
void Engine::SendApplicationPause(bool paused) {
    Lifecycle::SendApplicationPause(paused);
}

void Engine::Quit(int exitCode) {
    State().quitRequested = true;
    State().exitCode = exitCode;
}

bool Engine::IsQuitRequested() {
    return State().quitRequested;
}

void Engine::Reset() {
    EngineState& state = State();
    Lifecycle::Clear();
    state.tasks.Clear();
    HttpClient::Reset();
    state.lateFrameHandlers.clear();
    state.destroyQueue.clear();
    state.fixedAccumulator = 0;
    state.quitRequested = false;
    state.exitCode = 0;
    state.hasLastFrame = false;
    state.sceneName = "Main";
    Time::Reset();
}

void Engine::LoadScene(std::string name) {
    auto& roots = Lifecycle::Roots(false);
    while (!roots.empty()) {
        std::shared_ptr<SceneObject> root = roots.back();
        Lifecycle::DestroyNow(*root);
        if (!roots.empty() && roots.back() == root) {
            roots.pop_back();
        }
    }
    State().sceneName = std::move(name);
}

const std::string& Engine::GetActiveSceneName() {
    return State().sceneName;
}

std::vector<SceneObject*> Engine::GetRootObjects() {
    std::vector<SceneObject*> result;
    for (bool kept : {false, true}) {
        for (const auto& root : Lifecycle::Roots(kept)) {
            result.push_back(root.get());
        }
    }
    return result;
}

void Engine::KeepAcrossScenes(SceneObject* object) {
    if (object == nullptr || object->IsDestroyed()) {
        return;
    }
    SceneObject* root = object;
    while (root->GetParent() != nullptr) {
        root = root->GetParent();
    }
    if (root->m_kept) {
        return;
    }
    auto& roots = Lifecycle::Roots(false);
    auto it = std::find_if(roots.begin(), roots.end(),
                           [&](const auto& entry) { return entry.get() == root; });
    std::shared_ptr<SceneObject> owned = std::move(*it);
    roots.erase(it);
    root->m_kept = true;
    Lifecycle::Roots(true).push_back(std::move(owned));
}

Component* Engine::FindComponent(bool (*match)(Component*)) {
    struct Finder {
        bool (*match)(Component*);
        Component* Find(const SceneObject& object) const {
            for (const auto& component : object.GetAllComponents()) {
                if (!component->IsDestroyed() && match(component.get())) {
                    return component.get();
                }
            }
            for (const auto& child : object.GetChildren()) {
                if (Component* found = Find(*child)) {
                    return found;
                }
            }
            return nullptr;
        }
    };
    const Finder finder{match};
    for (bool kept : {false, true}) {
        for (const auto& root : Lifecycle::Roots(kept)) {
            if (Component* found = finder.Find(*root)) {
                return found;
            }
        }
    }
    return nullptr;
}

void Engine::Destroy(Object* object) {
    if (object != nullptr && !object->IsDestroyed()) {
        // A component that may not go alone is refused now, not at the end of the frame.
        if (auto* component = dynamic_cast<Component*>(object);
            component && component->GetSceneObject()) {
            component->GetSceneObject()->CheckRemovable(*component);
        }
        State().destroyQueue.push_back(object->weak_from_this());
    }
}

void Engine::DestroyImmediate(Object* object) {
    if (object != nullptr) {
        Lifecycle::DestroyNow(*object);
    }
}

SceneObject* Engine::Instantiate(const SceneObject& original, SceneObject* parent) {
    if (original.IsDestroyed()) {
        throw ObjectDestroyedError("object destroyed");
    }
    SceneObject* copy = SceneObject::Create(original.GetName(), parent);
    Lifecycle::Suspend();
    try {
        Copies copies;
        CopyTree(original, *copy, copies);
        RemapReferences(copies);
    } catch (...) {
        Lifecycle::Resume();
        // No half-made copy stays behind; none of its behaviours has woken.
        Lifecycle::DestroyNow(*copy);
        throw;
    }
    Lifecycle::Resume();
    copy->SetName(original.GetName() + "(Clone)");
    Lifecycle::RefreshTree(*copy);
    return copy;
}

std::uint64_t Engine::AddLateFrameHandler(std::function<void()> handler) {
    EngineState& state = State();
    const std::uint64_t id = state.nextHandlerId++;
    const bool empty = !handler;
    state.lateFrameHandlers.push_back({id, std::move(handler), empty});
    return id;
}

void Engine::RemoveLateFrameHandler(std::uint64_t id) {
    for (auto& entry : State().lateFrameHandlers) {
        if (entry.id == id) {
            entry.handler = nullptr;  // dropped after the pass; safe during it
            entry.removed = true;
        }
    }
}

TaskScheduler& Engine::Tasks() {
    return State().tasks;
}

}  // namespace engine
