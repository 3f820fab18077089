#include "heartbeat_demo.h"

#include "command_parser.h"
#include "core/global.h"
#include "core/messenger.h"
#include "engine/behaviour.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/scene_object.h"
#include "engine/time.h"
#include "main_loop.h"

namespace kiln::app {
namespace {

constexpr const char* HeartbeatEvent = "Heartbeat";

class Heartbeat : public engine::Behaviour {
public:
    int beats = 3;

protected:
    void Start() override { StartTask(Beat()); }

private:
    engine::Task Beat() {
        for (int beat = 1; beat <= beats; ++beat) {
            co_await engine::Seconds{1.0};
            Messenger::Broadcast(HeartbeatEvent, beat);
        }
        co_await engine::NextFrame{};  // the last beat is delivered first
        engine::Engine::Quit(0);
    }
};

int RunHeartbeatDemo(int beats) {
    engine::EngineSettings settings;
    settings.headless = true;
    settings.paced = true;
    settings.targetFrameRate = Global::FRAMERATE;
    settings.frameDelta = 1.0 / Global::FRAMERATE;
    engine::Engine::Configure(settings);

    Messenger::AddListener<int>(HeartbeatEvent, Callback<int>([](int beat) {
                                    engine::Log::Info("heartbeat {0} at frame {1}", beat,
                                                      engine::Time::FrameCount());
                                }));
    StartMainLoop();
    engine::SceneObject::Create("KilnDemo")->AddComponent<Heartbeat>()->beats = beats;
    engine::Log::Info("Kiln demo: {0} heartbeats, one per second", beats);
    const int exitCode = engine::Engine::Run();
    engine::Log::Info("Kiln demo finished");
    return exitCode;
}

}  // namespace

int DemoCommand(const CommandArgs& args) {
    CommandParser parser("run");
    int beats = 3;
    parser.add_option("--beats", beats, "Heartbeats before the demo ends")
        ->check(CLI::Range(1, 3600))
        ->capture_default_str();
    if (const auto exitCode = parser.Parse(args)) {
        return *exitCode;
    }
    return RunHeartbeatDemo(beats);
}

}  // namespace kiln::app
