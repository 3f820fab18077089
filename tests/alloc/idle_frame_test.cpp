// An idle frame must not touch the heap. This binary replaces the global allocation functions
// with counting ones, so it holds only tests that measure allocations.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <vector>

#include "engine/engine.h"
#include "engine/http_request.h"
#include "engine/task.h"
#include "engine/time.h"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

void* Allocate(std::size_t size, std::size_t alignment = 0) {
    if (g_counting.load(std::memory_order_relaxed)) {
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    }
    size = size == 0 ? 1 : size;
    void* memory = nullptr;
    if (alignment > alignof(std::max_align_t)) {
        if (posix_memalign(&memory, alignment, size) != 0) {
            memory = nullptr;
        }
    } else {
        memory = std::malloc(size);
    }
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

void* AllocateNoThrow(std::size_t size, std::size_t alignment = 0) noexcept {
    try {
        return Allocate(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void* operator new(std::size_t size, std::align_val_t align) {
    return Allocate(size, static_cast<std::size_t>(align));
}
void* operator new[](std::size_t size, std::align_val_t align) {
    return Allocate(size, static_cast<std::size_t>(align));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return AllocateNoThrow(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return AllocateNoThrow(size);
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return AllocateNoThrow(size, static_cast<std::size_t>(align));
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return AllocateNoThrow(size, static_cast<std::size_t>(align));
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(memory);
}

namespace {

using engine::Engine;
using engine::SceneObject;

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

// Heap allocations made by `f`.
template <class F>
long AllocationsOf(F&& f) {
    const long before = g_allocations.load();
    g_counting = true;
    f();
    g_counting = false;
    return g_allocations.load() - before;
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
