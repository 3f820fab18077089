// Game timer step cost with many registered timers: the time of one step (the Time column), and
// the heap allocations a steady-state tick makes (expected: none). IntervalWaiting is the case of
// a step in which nothing is due: its cost should not grow with the number of waiting timers;
// WaitingAndDue adds 1,000 timers due at every step to the waiting ones.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "core/game_timer.h"
#include "engine/engine.h"

namespace {
std::size_t g_allocations = 0;
}  // namespace

// Counts every allocation of this program, so a tick can be checked for allocating.
void* operator new(std::size_t size) {
    ++g_allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
// GCC pairs the inlined malloc of operator new with the free below and warns of a mismatch,
// though both replacements belong together.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace {

constexpr double kFrameDelta = 1.0 / 60.0;

enum class Kind { IntervalDue, IntervalWaiting, EnterFrame, WaitingAndDue };

constexpr std::size_t kDueAmongWaiting = 1000;

void BM_GameTimerStep(benchmark::State& state, Kind kind) {
    const auto nodes = static_cast<std::size_t>(state.range(0));
    engine::Engine::Reset();
    GameTimer* timer = GameTimer::Instance();
    timer->ClearAllEvents();
    timer->Start();
    std::uint64_t calls = 0;
    const Callback<engine::Value> count = [&calls](const engine::Value&) { ++calls; };
    const std::size_t allocationsBeforeRegistering = g_allocations;
    for (std::size_t i = 0; i < nodes; ++i) {
        switch (kind) {
            case Kind::IntervalDue:  // due at every step, runs for ever
                timer->RegisterTimerEvent(0.0, count, 0, engine::Value(static_cast<int>(i)));
                break;
            case Kind::IntervalWaiting:  // never due: the cost of looking at a node
                timer->RegisterTimerEvent(1e9, count, 0, engine::Value(static_cast<int>(i)));
                break;
            case Kind::EnterFrame:
                timer->RegisterTimerEvent(0.0, GameTimer::METHOD_ENTERFRAME, count, 0,
                                          engine::Value(static_cast<int>(i)));
                break;
            case Kind::WaitingAndDue:  // spread evenly among the waiting ones
                timer->RegisterTimerEvent(i % (nodes / kDueAmongWaiting) == 0 ? 0.0 : 1e9, count, 0,
                                          engine::Value(static_cast<int>(i)));
                break;
        }
    }
    if (g_allocations == allocationsBeforeRegistering) {
        state.SkipWithError("allocation counting is not active");
        return;
    }
    // Warm up: the first steps may grow internal lists.
    for (int i = 0; i < 3; ++i) {
        engine::Engine::Frame(kFrameDelta);
        timer->Update();
    }
    std::size_t allocations = 0;
    const std::uint64_t callsBefore = calls;
    for (auto _ : state) {
        state.PauseTiming();
        engine::Engine::Frame(kFrameDelta);
        state.ResumeTiming();
        const std::size_t before = g_allocations;
        timer->Update();
        allocations += g_allocations - before;
    }
    benchmark::DoNotOptimize(calls);
    const auto processed = static_cast<double>(state.iterations()) * static_cast<double>(nodes);
    state.SetItemsProcessed(static_cast<std::int64_t>(processed));
    state.counters["per_node"] =
        benchmark::Counter(processed, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["calls_per_step"] =
        static_cast<double>(calls - callsBefore) / static_cast<double>(state.iterations());
    state.counters["allocs_per_step"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
    if (allocations != 0) {
        state.SkipWithError("a steady-state tick allocated");
    }
    timer->ClearAllEvents();
    timer->Stop();
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_CAPTURE(BM_GameTimerStep, IntervalWaiting, Kind::IntervalWaiting)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_GameTimerStep, WaitingAndDue, Kind::WaitingAndDue)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_GameTimerStep, IntervalDue, Kind::IntervalDue)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_GameTimerStep, EnterFrame, Kind::EnterFrame)->Apply(Sizes);

}  // namespace
