// Main-thread dispatcher throughput: 4 producer threads post 1M closures each while the main
// thread drains. Reports items/s and ns per item (wall clock, from the first post to the last
// call on the main thread).
//   Enqueue:    raw closures, drained by calling the late-frame pass directly
//   MainThread: callbacks through MainThread (each becomes a one-frame task), drained by frames
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <latch>
#include <thread>
#include <vector>

#include "core/thread_manager.h"
#include "engine/engine.h"

namespace {

constexpr int PRODUCERS = 4;
constexpr std::size_t PER_PRODUCER = 1'000'000;

template <class Post, class Drain>
void RunDispatcher(benchmark::State& state, Post post, Drain drain) {
    const std::size_t total = PRODUCERS * PER_PRODUCER;
    for (auto _ : state) {
        engine::Engine::Reset();
        ThreadManager* manager = ThreadManager::Instance();
        std::size_t calls = 0;
        std::latch go(PRODUCERS + 1);
        std::vector<std::thread> producers;
        for (int p = 0; p < PRODUCERS; ++p) {
            producers.emplace_back([&] {
                go.arrive_and_wait();
                for (std::size_t i = 0; i < PER_PRODUCER; ++i) {
                    post(*manager, calls);
                }
            });
        }
        go.arrive_and_wait();
        const auto start = std::chrono::steady_clock::now();
        while (calls < total) {
            drain(*manager);
        }
        const std::chrono::duration<double, std::nano> elapsed =
            std::chrono::steady_clock::now() - start;
        for (auto& t : producers) {
            t.join();
        }
        state.SetIterationTime(elapsed.count() * 1e-9);
        state.counters["ns_per_item"] = elapsed.count() / static_cast<double>(total);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * total));
    engine::Engine::Reset();
}

void BM_DispatcherEnqueue(benchmark::State& state) {
    RunDispatcher(
        state, [](ThreadManager& m, std::size_t& calls) { m.Enqueue([&calls] { ++calls; }); },
        [](ThreadManager& m) { m.LateFramePass(); });
}

void BM_DispatcherMainThread(benchmark::State& state) {
    RunDispatcher(
        state,
        [](ThreadManager& m, std::size_t& calls) {
            m.MainThread(Callback<>([&calls] { ++calls; }));
        },
        [](ThreadManager&) { engine::Engine::Frame(); });
}

BENCHMARK(BM_DispatcherEnqueue)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DispatcherMainThread)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
