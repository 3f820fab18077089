#pragma once
// Engine: the frame loop, the scenes and object lifetimes. One engine per process, used from the
// main thread. Each frame runs, in this order: fixed steps (FixedUpdate), Start of new
// behaviours, Update, the HTTP pump (HttpClient::Pump: transfers move on, finished requests
// complete), task resumption, LateUpdate, the late-frame handlers, end-of-frame waits, deferred
// destruction.
//
// Headless mode drives every frame with the same delta, so runs are deterministic; otherwise
// the delta is the measured wall-clock time. Run() paces frames to the target frame rate when
// `paced` is set.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/scene_object.h"
#include "engine/task_scheduler.h"

namespace engine {

struct EngineSettings {
    bool headless = true;
    double frameDelta = 1.0 / 60.0;  // delta of every headless frame
    bool paced = false;              // Run() sleeps to keep the target frame rate
    int targetFrameRate = 60;
};

class Engine {
public:
    static void Configure(const EngineSettings& settings);
    static const EngineSettings& Settings();

    // One frame: headless with the configured delta, otherwise with the measured one.
    static void Frame();
    static void Frame(double unscaledDelta);
    static void RunFrames(int count);
    // Runs frames until Quit; returns the exit code given to Quit.
    static int Run();
    static void Quit(int exitCode = 0);
    static bool IsQuitRequested();

    // Destroys every object (kept ones too), ends all tasks and HTTP transfers (without their
    // handlers) and resets time: a fresh engine.
    static void Reset();

    // Scenes: loading a scene destroys the roots of the active one, except the kept ones.
    static void LoadScene(std::string name);
    static const std::string& GetActiveSceneName();
    static std::vector<SceneObject*> GetRootObjects();
    // Keeps the root of `object` across scene changes.
    static void KeepAcrossScenes(SceneObject* object);

    // The first live component of type T (or derived) in the loaded scenes, or null.
    template <class T>
    static T* FindObjectOfType() {
        return dynamic_cast<T*>(
            FindComponent([](Component* c) { return dynamic_cast<T*>(c) != nullptr; }));
    }

    // Destroys at the end of the frame; a scene object takes its children and components along.
    static void Destroy(Object* object);
    static void DestroyImmediate(Object* object);
    // A deep copy of `original` (children and components), named "<name>(Clone)". Stored
    // reference fields of the copied components that point into `original` point into the copy.
    static SceneObject* Instantiate(const SceneObject& original, SceneObject* parent = nullptr);

    // Application events for every live behaviour: the program ends, gains or loses focus,
    // pauses or resumes.
    static void SendApplicationQuit();
    static void SendApplicationFocus(bool hasFocus);
    static void SendApplicationPause(bool paused);

    // Handlers run once per frame after all updates (the late-frame pass), in the order added.
    static std::uint64_t AddLateFrameHandler(std::function<void()> handler);
    static void RemoveLateFrameHandler(std::uint64_t id);

    static TaskScheduler& Tasks();

private:
    static Component* FindComponent(bool (*match)(Component*));
};

}  // namespace engine
