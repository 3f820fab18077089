// The cost of the event bus against calling the listener directly. BM_QueuedVsDirect times, in
// each iteration, a million direct calls of the listener and a million Broadcast calls delivered
// by one Update, as a busy frame would: the counter "bus/direct" is the ratio of the two.
// BM_ForceVsDirect does the same for ForceBroadcast (one look-up plus the call).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "core/messenger.h"

namespace {

constexpr std::int64_t kEvents = 1'000'000;

long counter = 0;

void Listener(int value) {
    counter += value;
}

template <class F>
double Seconds(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <class Bus>
void CompareWithDirect(benchmark::State& state, Bus bus) {
    Messenger::eventTable.Clear();
    Messenger::AddListener<int>("SPIN_RESULT", &Listener);
    Callback<int> listener(&Listener);
    benchmark::DoNotOptimize(listener);
    double direct = 0;
    double viaBus = 0;
    for (auto _ : state) {
        direct += Seconds([&] {
            for (std::int64_t i = 0; i < kEvents; ++i) {
                listener(1);
            }
        });
        const double once = Seconds(bus);
        viaBus += once;
        state.SetIterationTime(once);
    }
    benchmark::DoNotOptimize(counter);
    const double calls = static_cast<double>(state.iterations() * kEvents);
    state.counters["direct_ns"] = direct / calls * 1e9;
    state.counters["bus_ns"] = viaBus / calls * 1e9;
    state.counters["bus/direct"] = viaBus / direct;
    state.SetItemsProcessed(state.iterations() * kEvents);
    Messenger::eventTable.Clear();
}

void BM_QueuedVsDirect(benchmark::State& state) {
    CompareWithDirect(state, [] {
        for (std::int64_t i = 0; i < kEvents; ++i) {
            Messenger::Broadcast("SPIN_RESULT", 1);
        }
        Messenger::Update();
    });
}
BENCHMARK(BM_QueuedVsDirect)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ForceVsDirect(benchmark::State& state) {
    CompareWithDirect(state, [] {
        for (std::int64_t i = 0; i < kEvents; ++i) {
            Messenger::ForceBroadcast("SPIN_RESULT", 1);
        }
    });
}
BENCHMARK(BM_ForceVsDirect)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
