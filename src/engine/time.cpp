#include "engine/time.h"

#include <chrono>

#include "engine/errors.h"

namespace engine {

namespace {
using Clock = std::chrono::steady_clock;

struct TimeState {
    double deltaTime = 0;
    double unscaledDeltaTime = 0;
    double gameTime = 0;
    double unscaledTime = 0;
    std::uint64_t frameCount = 0;
    double timeScale = 1;
    double fixedDeltaTime = 0.02;
    bool inFixedStep = false;
    Clock::time_point start = Clock::now();
};
TimeState g_time;
}  // namespace

double Time::DeltaTime() {
    return g_time.inFixedStep ? g_time.fixedDeltaTime : g_time.deltaTime;
}
double Time::UnscaledDeltaTime() {
    return g_time.unscaledDeltaTime;
}
double Time::GameTime() {
    return g_time.gameTime;
}
double Time::UnscaledTime() {
    return g_time.unscaledTime;
}
double Time::RealtimeSinceStartup() {
    return std::chrono::duration<double>(Clock::now() - g_time.start).count();
}
std::uint64_t Time::FrameCount() {
    return g_time.frameCount;
}
double Time::TimeScale() {
    return g_time.timeScale;
}
double Time::FixedDeltaTime() {
    return g_time.fixedDeltaTime;
}

void Time::SetTimeScale(double scale) {
    if (!(scale >= 0)) {
        throw ArgumentError("time scale must not be negative");
    }
    g_time.timeScale = scale;
}

void Time::SetFixedDeltaTime(double step) {
    if (!(step > 0)) {
        throw ArgumentError("fixed delta time must be positive");
    }
    g_time.fixedDeltaTime = step;
}

void Time::BeginFrame(double unscaledDelta) {
    ++g_time.frameCount;
    g_time.unscaledDeltaTime = unscaledDelta;
    g_time.deltaTime = unscaledDelta * g_time.timeScale;
    g_time.unscaledTime += unscaledDelta;
    g_time.gameTime += g_time.deltaTime;
}

void Time::BeginFixedStep() {
    g_time.inFixedStep = true;
}
void Time::EndFixedStep() {
    g_time.inFixedStep = false;
}

void Time::Reset() {
    Clock::time_point start = g_time.start;
    g_time = TimeState{};
    g_time.start = start;
}

}  // namespace engine
