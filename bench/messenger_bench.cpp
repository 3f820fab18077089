// The cost of the event bus against calling the listener directly. Compare the per-item times:
// ForceBroadcast is one look-up plus the call; Broadcast + Update adds the queued record.

#include <benchmark/benchmark.h>

#include "core/messenger.h"

namespace {

long counter = 0;

void Listener(int value) {
    counter += value;
}

void BM_DirectCall(benchmark::State& state) {
    Callback<int> listener(&Listener);
    benchmark::DoNotOptimize(listener);
    for (auto _ : state) {
        listener(1);
    }
    benchmark::DoNotOptimize(counter);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DirectCall);

void BM_ForceBroadcast(benchmark::State& state) {
    Messenger::eventTable.Clear();
    Messenger::AddListener<int>("SPIN_RESULT", &Listener);
    for (auto _ : state) {
        Messenger::ForceBroadcast("SPIN_RESULT", 1);
    }
    benchmark::DoNotOptimize(counter);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ForceBroadcast);

// A million queued events delivered by one Update, as a busy frame would.
void BM_BroadcastThenUpdate(benchmark::State& state) {
    const auto events = state.range(0);
    Messenger::eventTable.Clear();
    Messenger::AddListener<int>("SPIN_RESULT", &Listener);
    for (auto _ : state) {
        for (std::int64_t i = 0; i < events; ++i) {
            Messenger::Broadcast("SPIN_RESULT", 1);
        }
        Messenger::Update();
    }
    benchmark::DoNotOptimize(counter);
    state.SetItemsProcessed(state.iterations() * events);
}
BENCHMARK(BM_BroadcastThenUpdate)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
