// An idle frame must not touch the heap.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <vector>

#include "allocation_counter.h"
#include "engine/engine.h"
#include "engine/http_request.h"
#include "engine/task.h"
#include "engine/time.h"

namespace {

using engine::Engine;
using engine::SceneObject;
using kiln::test::AllocationsOf;

class Idle : public engine::Behaviour {
protected:
    void Update() override {}
};

engine::Task WaitEveryFrame(int* steps) {
    for (;;) {
        co_await engine::NextFrame{};
        ++*steps;
    }
}

int* volatile g_sink = nullptr;

TEST(AllocationCounterTest, CountsAllocations) {
    EXPECT_EQ(AllocationsOf([] {
                  g_sink = new int(1);
                  delete g_sink;
              }),
              1);
    EXPECT_EQ(AllocationsOf([] {
                  g_sink = new int[3];
                  delete[] g_sink;
              }),
              1);
    EXPECT_EQ(AllocationsOf([] {}), 0);
}

TEST(IdleFrameTest, AnIdleFrameAllocatesNothing) {
    Engine::Reset();
    Engine::Configure(engine::EngineSettings{});
    SceneObject* root = SceneObject::Create("root");
    root->AddComponent<Idle>();
    SceneObject* child = SceneObject::Create("child", root);
    child->AddComponent<Idle>();
    child->AddComponent<Idle>();
    Idle* host = SceneObject::Create("other")->AddComponent<Idle>();
    int steps = 0;
    engine::TaskHandle task = host->StartTask(WaitEveryFrame(&steps));
    // A handler whose captures live on the heap: the late-frame pass must not copy it.
    int lateCalls = 0;
    Engine::AddLateFrameHandler(
        [&lateCalls, padding = std::array<char, 64>{}] { lateCalls += 1 + padding[0]; });
    // The HTTP pump has run a transfer (curl's multi handle exists) and has nothing in flight.
    const char* tmp = std::getenv("KILN_TEST_TMP");
    const std::filesystem::path file = std::filesystem::path(tmp ? tmp : "/tmp") / "idle.txt";
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "idle";
    engine::HttpRequest request = engine::HttpRequest::Get("file://" + file.string());
    request.Send();
    Engine::RunFrames(10);  // warm-up: Start, first fixed steps, containers at their size
    ASSERT_TRUE(request.IsDone());
    ASSERT_EQ(request.Text(), "idle");

    constexpr int FRAMES = 120;  // spans frames with and without fixed steps
    std::vector<long> perFrame;
    perFrame.reserve(FRAMES);
    for (int i = 0; i < FRAMES; ++i) {
        perFrame.push_back(AllocationsOf([] { Engine::Frame(); }));
    }
    EXPECT_EQ(perFrame, std::vector<long>(FRAMES, 0));
    EXPECT_EQ(steps, 10 + FRAMES);
    EXPECT_EQ(lateCalls, 10 + FRAMES);
    EXPECT_TRUE(task.IsRunning());
    Engine::Reset();
}

}  // namespace
